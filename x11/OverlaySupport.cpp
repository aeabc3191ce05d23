#include "x11/OverlaySupport.h"

#include "x11/XcbEventLoop.h"

#include <xcb/shape.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace qv {

namespace {

void check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    std::free(xcb_request_check(c, cookie));
}

bool xfixesReady(xcb_connection_t* c) {
    const auto* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (ext == nullptr || !ext->present) {
        return false;
    }
    // XFixes requires its version to be asked once per connection before shape regions are used.
    xcb::Reply<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    return v && v->major_version >= 2;
}

void setShapeRegion(xcb_connection_t* c, xcb_window_t window, xcb_shape_kind_t kind,
                    const std::vector<Rect>& rects) {
    if (!xfixesReady(c)) {
        return;
    }
    std::vector<xcb_rectangle_t> xr;
    xr.reserve(rects.size());
    for (const auto& r : rects) {
        const auto x = static_cast<int16_t>(std::lround(r.minX()));
        const auto y = static_cast<int16_t>(std::lround(r.minY()));
        const auto w = static_cast<uint16_t>(std::max(0L, std::lround(r.maxX()) - x));
        const auto h = static_cast<uint16_t>(std::max(0L, std::lround(r.maxY()) - y));
        if (w > 0 && h > 0) {
            xr.push_back({x, y, w, h});
        }
    }
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    check(c, xcb_xfixes_create_region_checked(c, region, static_cast<uint32_t>(xr.size()), xr.data()));
    check(c, xcb_xfixes_set_window_shape_region_checked(c, window, kind, 0, 0, region));
    check(c, xcb_xfixes_destroy_region_checked(c, region));
}

} // namespace

bool compositingManagerRunning(const std::string& xDisplayName) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(xDisplayName.empty() ? nullptr : xDisplayName.c_str(), &screen);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
        return false;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t atom = xcb::internAtom(c, name.c_str());
    bool running = false;
    if (atom != XCB_ATOM_NONE) {
        xcb::Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr));
        running = owner && owner->owner != XCB_WINDOW_NONE;
    }
    xcb_disconnect(c);
    return running;
}

void setInputShapeEmpty(xcb_connection_t* c, xcb_window_t window) {
    setShapeRegion(c, window, XCB_SHAPE_SK_INPUT, {});
}

void setInputShapeEmptyWithFrames(xcb_connection_t* c, xcb_window_t window) {
    for (xcb_window_t w = window; w != XCB_WINDOW_NONE;) {
        setInputShapeEmpty(c, w);
        xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree || tree->parent == tree->root) {
            break;
        }
        w = tree->parent;
    }
    xcb_flush(c);
}

void setBoundingShape(xcb_connection_t* c, xcb_window_t window, const std::vector<Rect>& rects) {
    setShapeRegion(c, window, XCB_SHAPE_SK_BOUNDING, rects);
}

void raiseOwnWindow(xcb_connection_t* c, xcb_window_t window) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    check(c, xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above));
}

bool raiseClientWindow(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    const xcb_atom_t supported = xcb::internAtom(c, "_NET_SUPPORTED", true);
    const xcb_atom_t restack = xcb::internAtom(c, "_NET_RESTACK_WINDOW", true);
    const xcb_atom_t active = xcb::internAtom(c, "_NET_ACTIVE_WINDOW", true);
    if (supported == XCB_ATOM_NONE) {
        return false;
    }
    xcb::Reply<xcb_get_property_reply_t> list(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    bool hasRestack = false;
    bool hasActive = false;
    if (list && list->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / 4;
        for (int i = 0; i < count; ++i) {
            hasRestack = hasRestack || (restack != XCB_ATOM_NONE && atoms[i] == restack);
            hasActive = hasActive || (active != XCB_ATOM_NONE && atoms[i] == active);
        }
    }
    if (!hasRestack && !hasActive) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    // Source indication 2: a pager or similar tool acting for the user, which managers obey without
    // focus-stealing checks.
    if (hasRestack) {
        message.type = restack;
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_WINDOW_NONE;
        message.data.data32[2] = XCB_STACK_MODE_ABOVE;
    } else {
        message.type = active;
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
    }
    check(c, xcb_send_event_checked(c, 0, root,
                                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                    reinterpret_cast<const char*>(&message)));
    xcb_flush(c);
    return true;
}

InputOnlyWindow::InputOnlyWindow(xcb_connection_t* c, xcb_window_t root, const Rect& frame)
    : m_connection(c) {
    m_window = xcb_generate_id(c);
    const uint32_t values[] = {1, // override-redirect: the manager neither frames nor restacks it
                               XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE};
    check(c, xcb_create_window_checked(
                 c, 0, m_window, root, static_cast<int16_t>(frame.minX()), static_cast<int16_t>(frame.minY()),
                 static_cast<uint16_t>(std::max(1.0, frame.width())),
                 static_cast<uint16_t>(std::max(1.0, frame.height())), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                 XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values));
    // Like every top-level window of ours, it names its process and host, so the desktop (window lists,
    // xkill, assistive tools) knows whose window covers the screen while the chooser shows.
    const uint32_t pid = static_cast<uint32_t>(getpid());
    check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, m_window,
                                         xcb::internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid));
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLIENT_MACHINE,
                                             XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(host)),
                                             host));
    }
    check(c, xcb_map_window_checked(c, m_window));
    raiseOwnWindow(c, m_window);
    xcb_flush(c);
}

InputOnlyWindow::~InputOnlyWindow() {
    check(m_connection, xcb_destroy_window_checked(m_connection, m_window));
    xcb_flush(m_connection);
}

RootKeyGrab::RootKeyGrab(xcb_connection_t* c, xcb_window_t root, uint32_t keysym, uint16_t modifiers)
    : m_connection(c)
    , m_root(root)
    , m_modifiers(modifiers) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (symbols == nullptr) {
        return;
    }
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (codes != nullptr) {
        m_keycode = codes[0];
    }
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (m_keycode == 0) {
        return;
    }
    // Caps Lock is Lock (2); Num Lock is Mod2 (16) on every common layout.
    for (uint16_t locks : {0, 2, 16, 18}) {
        const uint16_t mask = modifiers | locks;
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, mask, m_keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error == nullptr) {
            m_grabbedMasks.push_back(mask);
        }
        std::free(error);
    }
    if (m_grabbedMasks.empty()) {
        m_keycode = 0;
    }
    xcb_flush(c);
}

RootKeyGrab::~RootKeyGrab() {
    for (uint16_t mask : m_grabbedMasks) {
        check(m_connection, xcb_ungrab_key_checked(m_connection, m_keycode, m_root, mask));
    }
    xcb_flush(m_connection);
}

bool RootKeyGrab::matches(const xcb_key_press_event_t& event) const {
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    return m_keycode != 0 && event.detail == m_keycode && (event.state & relevant) == m_modifiers;
}

std::optional<ScreenPicture> grabScreenPicture(xcb_connection_t* c, xcb_window_t root, const Rect& frame) {
    const auto w = static_cast<uint16_t>(std::lround(frame.width()));
    const auto h = static_cast<uint16_t>(std::lround(frame.height()));
    if (w == 0 || h == 0) {
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    xcb::Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(std::lround(frame.minX())),
                      static_cast<int16_t>(std::lround(frame.minY())), w, h, ~0u),
        &error));
    std::free(error);
    if (!image || image->depth < 24 ||
        static_cast<size_t>(xcb_get_image_data_length(image.get())) < size_t(w) * h * 4) {
        return std::nullopt;
    }
    ScreenPicture picture;
    picture.width = w;
    picture.height = h;
    picture.bgra.resize(size_t(w) * h * 4);
    std::memcpy(picture.bgra.data(), xcb_get_image_data(image.get()), picture.bgra.size());
    // Depth 24 leaves the pad byte undefined: make the picture opaque.
    for (size_t i = 3; i < picture.bgra.size(); i += 4) {
        picture.bgra[i] = 255;
    }
    return picture;
}

} // namespace qv
