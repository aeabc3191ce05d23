#include "x11/ShareableContent.h"

#include "platform/PlatformError.h"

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

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* p) {
    return Reply<T>(p, &std::free);
}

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

} // namespace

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
    window.title = stringProperty(c.conn, windowID, internAtom(c.conn, "_NET_WM_NAME"),
                                  internAtom(c.conn, "UTF8_STRING"));
    if (window.title.empty()) {
        window.title = stringProperty(c.conn, windowID, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    }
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
