#include "x11/X11CursorWatcher.h"

#include "platform/PlatformError.h"
#include "x11/XcbEventLoop.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <optional>

namespace qv {

std::vector<std::uint8_t> X11CursorImage::straightRgba() const {
    std::vector<std::uint8_t> out(argb.size() * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        // Xlib hands these out as sign-extended longs on 64-bit; keep exactly the 32 bits of one pixel.
        const std::uint32_t pixel = argb[i] & 0xffffffffu;
        const std::uint32_t a = pixel >> 24;
        std::uint32_t r = (pixel >> 16) & 0xff;
        std::uint32_t g = (pixel >> 8) & 0xff;
        std::uint32_t b = pixel & 0xff;
        if (a == 0) {
            r = g = b = 0;
        } else if (a < 255) {
            // Rounded division; a colour above its alpha (invalid premultiplied data) is clamped.
            r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        }
        out[i * 4 + 0] = static_cast<std::uint8_t>(r);
        out[i * 4 + 1] = static_cast<std::uint8_t>(g);
        out[i * 4 + 2] = static_cast<std::uint8_t>(b);
        out[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

struct X11CursorWatcher::State {
    XcbEventLoop loop;
    Handler handler;
    uint8_t firstXfixesEvent = 0;
    uint32_t lastSerial = 0;
    bool haveLast = false;

    std::optional<X11CursorImage> fetch(xcb_connection_t* c) const;
    void deliver(xcb_connection_t* c);
};

std::optional<X11CursorImage> X11CursorWatcher::State::fetch(xcb_connection_t* c) const {
    xcb::Reply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(
        xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    X11CursorImage image;
    image.width = reply->width;
    image.height = reply->height;
    image.hotspotX = reply->xhot;
    image.hotspotY = reply->yhot;
    image.serial = reply->cursor_serial;
    image.name.assign(
        xcb_xfixes_get_cursor_image_and_name_name(reply.get()),
        static_cast<std::size_t>(xcb_xfixes_get_cursor_image_and_name_name_length(reply.get())));
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply.get());
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const int available = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(reply.get());
    if (available < 0 || static_cast<std::size_t>(available) < count) {
        return std::nullopt;
    }
    image.argb.assign(pixels, pixels + count);
    return image;
}

void X11CursorWatcher::State::deliver(xcb_connection_t* c) {
    auto image = fetch(c);
    if (!image) {
        return;
    }
    // Notifications can outnumber real changes (the same cursor set again); report each cursor once in a row.
    if (haveLast && image->serial == lastSerial) {
        return;
    }
    haveLast = true;
    lastSerial = image->serial;
    handler(*image);
}

X11CursorWatcher::X11CursorWatcher()
    : m_state(std::make_unique<State>()) {}

X11CursorWatcher::~X11CursorWatcher() {
    stop();
}

bool X11CursorWatcher::isRunning() const {
    return m_state->loop.isRunning();
}

void X11CursorWatcher::start(Handler handler, const std::string& displayName) {
    State& s = *m_state;
    if (s.loop.isRunning()) {
        return;
    }
    s.loop.connect(displayName);
    try {
        xcb_connection_t* c = s.loop.connection();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (extension == nullptr || extension->present == 0) {
            throw PlatformError("The X display has no XFixes extension.");
        }
        // The version must be asked before any other XFixes request; cursor names need version 2.
        xcb::Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        if (!version || version->major_version < 2) {
            throw PlatformError("The X display's XFixes extension is too old for cursor names.");
        }
        s.firstXfixesEvent = extension->first_event;
        xcb::Reply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_xfixes_select_cursor_input_checked(
                                     c, s.loop.rootWindow(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR)));
        if (error) {
            throw PlatformError("The X display refused cursor notifications (error " +
                                std::to_string(error->error_code) + ").");
        }
        s.handler = std::move(handler);
        s.haveLast = false;
        // The cursor shown now goes first, on the watcher's thread like every later one.
        s.loop.run(
            "qv-cursor-watch",
            [&s](xcb_connection_t* connection, const xcb_generic_event_t& event) {
                if ((event.response_type & 0x7f) == s.firstXfixesEvent + XCB_XFIXES_CURSOR_NOTIFY) {
                    s.deliver(connection);
                }
            },
            [&s](xcb_connection_t* connection) { s.deliver(connection); });
    } catch (...) {
        s.loop.stop();
        throw;
    }
}

void X11CursorWatcher::stop() {
    m_state->loop.stop();
    m_state->handler = nullptr;
}

} // namespace qv
