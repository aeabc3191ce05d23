#pragma once

#include "x11/ShareableContent.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// What a screen capture stream shows: one display, or one window on it (then only that window's own
// pixels, even where other windows cover it).
struct ContentFilter {
    std::string xDisplayName;       // the X display; empty means $DISPLAY
    ShareableDisplay display;       // the display captured, or the one the window is on
    std::optional<uint32_t> window; // the client window's XID for a window capture

    static ContentFilter forDisplay(const ShareableDisplay& display, std::string xDisplayName = "") {
        return {std::move(xDisplayName), display, std::nullopt};
    }
    static ContentFilter forWindow(uint32_t windowID, const ShareableDisplay& display,
                                   std::string xDisplayName = "") {
        return {std::move(xDisplayName), display, windowID};
    }
};

} // namespace qv
