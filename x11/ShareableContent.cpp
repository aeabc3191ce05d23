#include "x11/ShareableContent.h"

#include "platform/PlatformError.h"
#include "x11/ApplicationNames.h"
#include "x11/XcbReply.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qv {

namespace {

struct Connection {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;

    explicit Connection(const std::string& name) {
        int screenNumber = 0;
        conn = xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber);
        if (!conn || xcb_connection_has_error(conn)) {
            if (conn) {
                xcb_disconnect(conn);
            }
            const char* env = std::getenv("DISPLAY");
            throw PlatformError("Cannot open the X display \"" +
                                (name.empty() ? std::string(env ? env : "") : name) + "\".");
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screenNumber && it.rem; ++i) {
            xcb_screen_next(&it);
        }
        screen = it.data;
    }
    ~Connection() { xcb_disconnect(conn); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

std::string atomName(xcb_connection_t* conn, xcb_atom_t atom) {
    auto r = reply(xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, atom), nullptr));
    if (!r) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
}

xcb_atom_t internAtom(xcb_connection_t* conn, const char* name) {
    auto r = reply(xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, strlen(name), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string stringProperty(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    auto r = reply(
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 4096), nullptr));
    if (!r || xcb_get_property_value_length(r.get()) <= 0) {
        return {};
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       xcb_get_property_value_length(r.get()));
}

// The 32-bit values of a CARDINAL/ATOM/WINDOW property; empty when it is missing.
std::vector<uint32_t> cardinals(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type, uint32_t maxValues = 4096) {
    std::vector<uint32_t> values;
    if (property == XCB_ATOM_NONE) {
        return values;
    }
    auto r = reply(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, window, property, type, 0, maxValues), nullptr));
    if (!r || r->format != 32) {
        return values;
    }
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    values.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
    return values;
}

std::string windowTitle(xcb_connection_t* conn, xcb_window_t window) {
    std::string title =
        stringProperty(conn, window, internAtom(conn, "_NET_WM_NAME"), internAtom(conn, "UTF8_STRING"));
    if (title.empty()) {
        title = stringProperty(conn, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    }
    return title;
}

// What names a client window and places its decorations: its process, its application (WM_CLASS holds
// two strings, the instance and the class) and the frame the window manager draws around it.
void describeClient(xcb_connection_t* conn, xcb_window_t id, ShareableWindow& window) {
    if (const auto pid = cardinals(conn, id, internAtom(conn, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
        !pid.empty() && pid[0] != 0) {
        window.processID = pid[0];
    }
    const std::string wmClass = stringProperty(conn, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const std::string instance = wmClass.c_str();
    const std::string className =
        instance.size() < wmClass.size() ? std::string(wmClass.c_str() + instance.size() + 1) : std::string();
    window.applicationName = clientApplicationName(instance, className, window.processID);
    const auto extents = cardinals(conn, id, internAtom(conn, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
    window.outerFrame = window.frame;
    if (extents.size() == 4) {
        const double left = extents[0], right = extents[1], top = extents[2], bottom = extents[3];
        window.outerFrame = Rect(window.frame.minX() - left, window.frame.minY() - top,
                                 window.frame.width() + left + right, window.frame.height() + top + bottom);
    }
}

} // namespace

ShareableContent ShareableContent::withWindows(const std::string& xDisplayName) {
    ShareableContent content = current(xDisplayName);
    Connection c(xDisplayName);
    const xcb_window_t root = c.screen->root;
    const xcb_atom_t cardinal = XCB_ATOM_CARDINAL;
    const auto stacking =
        cardinals(c.conn, root, internAtom(c.conn, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 1 << 16);
    const auto currentDesktop = cardinals(c.conn, root, internAtom(c.conn, "_NET_CURRENT_DESKTOP"), cardinal);
    const xcb_atom_t desktopAtom = internAtom(c.conn, "_NET_WM_DESKTOP");
    const xcb_atom_t typeAtom = internAtom(c.conn, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t leftOut[] = {internAtom(c.conn, "_NET_WM_WINDOW_TYPE_DOCK"),
                                  internAtom(c.conn, "_NET_WM_WINDOW_TYPE_DESKTOP"),
                                  internAtom(c.conn, "_NET_WM_WINDOW_TYPE_NOTIFICATION")};
    for (const uint32_t id : stacking) {
        auto attributes =
            reply(xcb_get_window_attributes_reply(c.conn, xcb_get_window_attributes(c.conn, id), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const auto desktop = cardinals(c.conn, id, desktopAtom, cardinal, 1);
        if (!desktop.empty() && !currentDesktop.empty() && desktop[0] != 0xFFFFFFFFu &&
            desktop[0] != currentDesktop[0]) {
            continue;
        }
        bool excluded = false;
        for (const uint32_t type : cardinals(c.conn, id, typeAtom, XCB_ATOM_ATOM, 32)) {
            for (const xcb_atom_t out : leftOut) {
                excluded = excluded || (out != XCB_ATOM_NONE && type == out);
            }
        }
        if (excluded) {
            continue;
        }
        auto geometry = reply(xcb_get_geometry_reply(c.conn, xcb_get_geometry(c.conn, id), nullptr));
        auto translated = reply(xcb_translate_coordinates_reply(
            c.conn, xcb_translate_coordinates(c.conn, id, root, 0, 0), nullptr));
        if (!geometry || !translated) {
            continue; // gone meanwhile
        }
        ShareableWindow window;
        window.windowID = id;
        window.title = windowTitle(c.conn, id);
        window.frame = Rect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
        window.isOnScreen = true;
        describeClient(c.conn, id, window);
        content.windows.push_back(std::move(window));
    }
    return content;
}

ShareableContent ShareableContent::current(const std::string& xDisplayName) {
    Connection c(xDisplayName);
    ShareableContent content;
    const auto* randr = xcb_get_extension_data(c.conn, &xcb_randr_id);
    if (randr && randr->present) {
        auto version =
            reply(xcb_randr_query_version_reply(c.conn, xcb_randr_query_version(c.conn, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            auto monitors = reply(xcb_randr_get_monitors_reply(
                c.conn, xcb_randr_get_monitors(c.conn, c.screen->root, 1), nullptr));
            if (monitors) {
                uint32_t index = 0;
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it), ++index) {
                    const auto* m = it.data;
                    ShareableDisplay display;
                    display.displayID = index;
                    display.name = atomName(c.conn, m->name);
                    display.frame = Rect(m->x, m->y, m->width, m->height);
                    display.isPrimary = m->primary != 0;
                    content.displays.push_back(display);
                }
            }
        }
    }
    if (content.displays.empty()) {
        ShareableDisplay display;
        display.name = "screen";
        display.frame = Rect(0, 0, c.screen->width_in_pixels, c.screen->height_in_pixels);
        display.isPrimary = true;
        content.displays.push_back(display);
    }
    bool anyPrimary = false;
    for (const auto& d : content.displays) {
        anyPrimary = anyPrimary || d.isPrimary;
    }
    if (!anyPrimary) {
        content.displays.front().isPrimary = true;
    }
    return content;
}

std::optional<ShareableWindow> ShareableContent::window(uint32_t windowID, const std::string& xDisplayName) {
    Connection c(xDisplayName);
    auto geometry = reply(xcb_get_geometry_reply(c.conn, xcb_get_geometry(c.conn, windowID), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    auto translated = reply(xcb_translate_coordinates_reply(
        c.conn, xcb_translate_coordinates(c.conn, windowID, c.screen->root, 0, 0), nullptr));
    auto attributes =
        reply(xcb_get_window_attributes_reply(c.conn, xcb_get_window_attributes(c.conn, windowID), nullptr));
    ShareableWindow window;
    window.windowID = windowID;
    window.frame = Rect(translated ? translated->dst_x : geometry->x,
                        translated ? translated->dst_y : geometry->y, geometry->width, geometry->height);
    window.isOnScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    window.title = windowTitle(c.conn, windowID);
    describeClient(c.conn, windowID, window);
    return window;
}

const ShareableDisplay* ShareableContent::displayContaining(const Rect& rect) const {
    const Point centre{rect.midX(), rect.midY()};
    for (const auto& d : displays) {
        if (d.frame.contains(centre)) {
            return &d;
        }
    }
    const ShareableDisplay* best = nullptr;
    double bestArea = 0;
    for (const auto& d : displays) {
        if (auto overlap = d.frame.intersection(rect)) {
            const double area = overlap->width() * overlap->height();
            if (area > bestArea) {
                bestArea = area;
                best = &d;
            }
        }
    }
    return best ? best : (displays.empty() ? nullptr : &displays.front());
}

} // namespace qv
