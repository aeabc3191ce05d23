#pragma once

#include "model/Geometry.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One managed top-level window that is on screen, as the window manager stacks it.
struct StackedWindow {
    uint32_t windowID = 0;           // the client window's XID
    std::optional<int32_t> ownerPID; // _NET_WM_PID; many X clients (xterm …) do not set it
    Rect frame;                      // the client area in root coordinates (what a window capture records)
    Rect outerFrame;                 // the frame with the window manager's decorations (_NET_FRAME_EXTENTS)
    std::string title;               // _NET_WM_NAME, else WM_NAME
    std::string applicationName;     // the class part of WM_CLASS ("XTerm", "Quorvane" …); empty when unset

    friend bool operator==(const StackedWindow&, const StackedWindow&) = default;
};

// The window manager's list of client windows (_NET_CLIENT_LIST_STACKING) in front-to-back order, keeping
// only windows that are mapped and have a non-empty size. Windows the manager does not list
// (override-redirect menus, our own overlays, the desktop) are never in it. Empty when no EWMH window manager
// runs or the list cannot be read. Uses the caller's connection; any thread that owns that connection.
std::vector<StackedWindow> stackedWindows(xcb_connection_t* connection, xcb_window_t root);

// The same over a connection of its own to `xDisplayName` (empty: $DISPLAY). Throws PlatformError when the
// display cannot be opened.
std::vector<StackedWindow> stackedWindows(const std::string& xDisplayName = "");

// The front-most entry of `windows` (front-to-back) whose frame holds `point` (minimum edges inside, maximum
// edges outside) and whose number `accept` admits; none when there is none. Entries refused by `accept`
// never hide the windows behind them.
template <class Accept>
const StackedWindow* windowAt(const std::vector<StackedWindow>& windows, Point point, Accept&& accept) {
    for (const auto& w : windows) {
        if (accept(w.windowID) && w.frame.contains(point)) {
            return &w;
        }
    }
    return nullptr;
}

} // namespace qv
