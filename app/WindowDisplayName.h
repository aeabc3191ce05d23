#pragma once

#include <QString>

#include <optional>

namespace qv {

// A window as its label names it: its owning application's name (none when unknown) and its title.
struct RecordedWindowName {
    std::optional<QString> owningApplicationName;
    QString title;
};

// The label of a window, for the capture target pickers and for the clip recorded from it: "Window"
// without a window; otherwise its application's name ("Window" when it has none), followed by " - " and
// the title when the title, trimmed, is not empty.
QString windowDisplayName(const std::optional<RecordedWindowName>& window);

} // namespace qv
