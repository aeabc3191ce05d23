#pragma once

#include "model/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// Coordinates: X11 root-window pixels (origin at the top-left corner of the whole X screen, y downwards).
// On X11 a point is a pixel, so frames and capture sizes are the same numbers.

// One monitor of the X screen (a RandR monitor; the whole screen when RandR reports none).
struct ShareableDisplay {
    uint32_t displayID = 0; // the monitor's index in RandR's list
    std::string name;       // RandR's name for it ("DP-1", "screen" …)
    Rect frame;             // in root coordinates
    bool isPrimary = false;
};

// One top-level client window.
struct ShareableWindow {
    uint32_t windowID = 0; // the client window's XID
    std::string title;
    Rect frame; // of the client area, in root coordinates
    bool isOnScreen = false;
    // The application it belongs to (`clientApplicationName`): the name of its desktop entry, else
    // WM_CLASS's class or instance, else the name of its process; empty when none is known.
    std::string applicationName;
    std::optional<uint32_t> processID; // _NET_WM_PID, when the window says
    Rect outerFrame;                   // `frame` with the window manager's decorations around it
};

// What can be captured on an X display. Each call opens and closes its own connection; thread-safe.
// `xDisplayName` empty means $DISPLAY. Throws PlatformError when the display cannot be opened.
struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    // Filled by `withWindows` only: the window manager's client windows from the bottom of its stacking
    // order to the top, each mapped and on the current desktop (or on all desktops). Docks, desktops and
    // notifications are left out.
    std::vector<ShareableWindow> windows;

    static ShareableContent current(const std::string& xDisplayName = "");
    // `current` and the windows. A window manager without a stacking list gives no windows.
    static ShareableContent withWindows(const std::string& xDisplayName = "");
    // The client window `windowID`, described as `withWindows` describes it; none when it does not exist.
    static std::optional<ShareableWindow> window(uint32_t windowID, const std::string& xDisplayName = "");
    // The display whose frame holds the centre of `rect` (else the one it overlaps most, else the first).
    const ShareableDisplay* displayContaining(const Rect& rect) const;
};

} // namespace qv
