#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// One entry of a timeline context menu as the view shows it. An item that can be chosen carries the
// identity under which its action is registered with PreviewTimelineMenuActionTarget.
struct TimelineMenuItem {
    std::string title;
    std::string symbol;                   // name of the symbol drawn beside the title; empty for none
    std::string accessibilityDescription; // of the symbol
    bool enabled = true;
    bool separator = false;
    std::uint64_t itemID = 0;

    static TimelineMenuItem makeSeparator() {
        TimelineMenuItem item;
        item.separator = true;
        return item;
    }
};

// The one receiver of the timeline's context-menu actions. Each menu builder registers a closure for
// every item it makes under a fresh item identity; choosing the item runs the closure once and forgets
// it. Entries of items never chosen stay until their identity is registered again. GUI thread only.
class PreviewTimelineMenuActionTarget {
public:
    static PreviewTimelineMenuActionTarget& shared();

    // A new item identity, never handed out before.
    std::uint64_t makeItemID() { return ++m_lastItemID; }
    // Stores `action` for `itemID`, replacing what was stored there.
    void registerAction(std::uint64_t itemID, std::function<void()> action);
    // Runs the action of `itemID` when there is one, then forgets the entry; false when none was found.
    bool performAction(std::uint64_t itemID);
    std::size_t registeredCount() const { return m_actions.size(); }

private:
    std::unordered_map<std::uint64_t, std::function<void()>> m_actions;
    std::uint64_t m_lastItemID = 0;
};

// Makes a chosen-able item and registers its action with the shared target.
TimelineMenuItem makeTimelineMenuItem(std::string title, std::string symbol, std::string description,
                                      bool enabled, std::function<void()> action);

} // namespace qv
