#include "x11/WindowList.h"

#include "x11/XcbEventLoop.h"

#include <algorithm>
#include <cstdlib>

namespace qv {

namespace {

std::vector<uint32_t> windowListProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    std::vector<uint32_t> ids;
    if (property == XCB_ATOM_NONE) {
        return ids;
    }
    xcb::Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr));
    if (!r || r->format != 32 || r->type != XCB_ATOM_WINDOW) {
        return ids;
    }
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    ids.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
    return ids;
}

} // namespace

std::vector<StackedWindow> stackedWindows(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t stacking = xcb::internAtom(c, "_NET_CLIENT_LIST_STACKING", true);
    std::vector<uint32_t> ids = windowListProperty(c, root, stacking);
    // The property lists bottom-to-top; callers walk front to back.
    std::reverse(ids.begin(), ids.end());

    const xcb_atom_t pidAtom = xcb::internAtom(c, "_NET_WM_PID", true);
    const xcb_atom_t extentsAtom = xcb::internAtom(c, "_NET_FRAME_EXTENTS", true);
    const xcb_atom_t nameAtom = xcb::internAtom(c, "_NET_WM_NAME", true);
    const xcb_atom_t utf8 = xcb::internAtom(c, "UTF8_STRING", true);

    // Ask for everything first, then read the answers: one round trip for the whole list. Errors (a window
    // that went away meanwhile) are taken with the reply, so none reaches the connection's event queue.
    struct Pending {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        xcb_get_property_cookie_t extents, pid, netName, name, wmClass;
    };
    auto property = [&](uint32_t id, xcb_atom_t atom, xcb_atom_t type, uint32_t length) {
        return xcb_get_property(c, 0, id, atom == XCB_ATOM_NONE ? xcb_atom_t(XCB_ATOM_WM_NAME) : atom, type,
                                0, length);
    };
    std::vector<Pending> pending;
    pending.reserve(ids.size());
    for (uint32_t id : ids) {
        pending.push_back({xcb_get_window_attributes(c, id), xcb_get_geometry(c, id),
                           xcb_translate_coordinates(c, id, root, 0, 0),
                           property(id, extentsAtom, XCB_ATOM_CARDINAL, 4),
                           property(id, pidAtom, XCB_ATOM_CARDINAL, 1), property(id, nameAtom, utf8, 1024),
                           property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1024),
                           property(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024)});
    }
    auto text = [](const xcb::Reply<xcb_get_property_reply_t>& r, xcb_atom_t type) {
        if (!r || r->type != type || r->format != 8 || xcb_get_property_value_length(r.get()) <= 0) {
            return std::string();
        }
        return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                           static_cast<size_t>(xcb_get_property_value_length(r.get())));
    };
    std::vector<StackedWindow> windows;
    for (size_t i = 0; i < ids.size(); ++i) {
        const Pending& p = pending[i];
        xcb_generic_error_t* error = nullptr;
        auto take = [&error](auto* reply) {
            std::free(error);
            error = nullptr;
            return reply;
        };
        xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
            take(xcb_get_window_attributes_reply(c, p.attributes, &error)));
        xcb::Reply<xcb_get_geometry_reply_t> geometry(take(xcb_get_geometry_reply(c, p.geometry, &error)));
        xcb::Reply<xcb_translate_coordinates_reply_t> position(
            take(xcb_translate_coordinates_reply(c, p.position, &error)));
        xcb::Reply<xcb_get_property_reply_t> extents(take(xcb_get_property_reply(c, p.extents, &error)));
        xcb::Reply<xcb_get_property_reply_t> pid(take(xcb_get_property_reply(c, p.pid, &error)));
        xcb::Reply<xcb_get_property_reply_t> netName(take(xcb_get_property_reply(c, p.netName, &error)));
        xcb::Reply<xcb_get_property_reply_t> name(take(xcb_get_property_reply(c, p.name, &error)));
        xcb::Reply<xcb_get_property_reply_t> wmClass(take(xcb_get_property_reply(c, p.wmClass, &error)));
        if (!attributes || !geometry || !position || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            geometry->width == 0 || geometry->height == 0) {
            continue;
        }
        StackedWindow w;
        w.windowID = ids[i];
        w.frame = Rect(position->dst_x, position->dst_y, geometry->width, geometry->height);
        w.outerFrame = w.frame;
        if (extentsAtom != XCB_ATOM_NONE && extents && extents->type == XCB_ATOM_CARDINAL &&
            extents->format == 32 && xcb_get_property_value_length(extents.get()) == 16) {
            const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
            // left, right, top, bottom
            w.outerFrame = Rect(w.frame.minX() - e[0], w.frame.minY() - e[2], w.frame.width() + e[0] + e[1],
                                w.frame.height() + e[2] + e[3]);
        }
        if (pidAtom != XCB_ATOM_NONE && pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 &&
            xcb_get_property_value_length(pid.get()) >= 4) {
            w.ownerPID = *static_cast<const int32_t*>(xcb_get_property_value(pid.get()));
        }
        if (nameAtom != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE) {
            w.title = text(netName, utf8);
        }
        if (w.title.empty()) {
            w.title = text(name, XCB_ATOM_STRING);
        }
        // WM_CLASS holds "instance\0class\0".
        const std::string classText = text(wmClass, XCB_ATOM_STRING);
        if (const auto split = classText.find('\0'); split != std::string::npos) {
            w.applicationName = classText.substr(split + 1);
            if (const auto cut = w.applicationName.find('\0'); cut != std::string::npos) {
                w.applicationName.resize(cut);
            }
        }
        windows.push_back(std::move(w));
    }
    return windows;
}

std::vector<StackedWindow> stackedWindows(const std::string& xDisplayName) {
    xcb_window_t root = 0;
    xcb_connection_t* c = xcb::connect(xDisplayName, root);
    std::vector<StackedWindow> windows;
    try {
        windows = stackedWindows(c, root);
    } catch (...) {
        xcb_disconnect(c);
        throw;
    }
    xcb_disconnect(c);
    return windows;
}

} // namespace qv
