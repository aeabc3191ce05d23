#include "x11/WindowPlacement.h"

#include "x11/XcbEventLoop.h"

#include <thread>

namespace qv {

namespace {

// The child of the root window that holds `window` (the window manager's frame when it reparented the
// window); none when the window is gone.
std::optional<xcb_window_t> topLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_window_t current = window;
    for (int depth = 0; depth < 32; ++depth) {
        xcb::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return current;
        }
        current = tree->parent;
    }
    return current;
}

} // namespace

bool waitUntilWindowLeavesArea(uint32_t window, const Rect& area, std::chrono::milliseconds limit,
                               const std::string& displayName) {
    xcb_window_t root = 0;
    xcb_connection_t* connection = xcb::connect(displayName, root);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool gone = false;
    for (;;) {
        const auto top = topLevelOf(connection, window);
        if (!top) {
            gone = true;
            break;
        }
        xcb::Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, *top), nullptr));
        xcb::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *top), nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            gone = true;
            break;
        }
        const double border = geometry->border_width;
        const Rect frame(geometry->x, geometry->y, geometry->width + 2 * border,
                         geometry->height + 2 * border);
        const auto overlap = frame.intersection(area);
        if (!overlap || overlap->isEmpty()) {
            gone = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_disconnect(connection);
    return gone;
}

} // namespace qv
