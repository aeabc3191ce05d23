#include "editor_ui/TimelineMenu.h"

namespace qv {

PreviewTimelineMenuActionTarget& PreviewTimelineMenuActionTarget::shared() {
    // Created on first use and never released: menu items may outlive any one view.
    static auto* target = new PreviewTimelineMenuActionTarget;
    return *target;
}

void PreviewTimelineMenuActionTarget::registerAction(std::uint64_t itemID, std::function<void()> action) {
    m_actions[itemID] = std::move(action);
}

bool PreviewTimelineMenuActionTarget::performAction(std::uint64_t itemID) {
    const auto found = m_actions.find(itemID);
    if (found == m_actions.end()) {
        return false;
    }
    // Taken out before it runs: the action may build a new menu that registers further items.
    std::function<void()> action = std::move(found->second);
    m_actions.erase(found);
    if (action) {
        action();
    }
    return true;
}

TimelineMenuItem makeTimelineMenuItem(std::string title, std::string symbol, std::string description,
                                      bool enabled, std::function<void()> action) {
    auto& target = PreviewTimelineMenuActionTarget::shared();
    TimelineMenuItem item;
    item.title = std::move(title);
    item.symbol = std::move(symbol);
    item.accessibilityDescription = std::move(description);
    item.enabled = enabled;
    item.itemID = target.makeItemID();
    target.registerAction(item.itemID, std::move(action));
    return item;
}

} // namespace qv
