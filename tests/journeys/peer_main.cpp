// qv-journey-peer: another program on the journey's desktop, written straight against the X server.
//
//   qv-journey-peer hold-keys
//       grabs Super+Shift+R on the root window, as a program that took the key for itself would; prints
//       "holding" once the grab is in place ("taken" and exit status 1 when someone else holds it).
//   qv-journey-peer window CLASS TITLE WIDTHxHEIGHT+X+Y
//       shows a window of that class, title and place (a fixed size, so the window manager keeps it),
//       painted in four coloured quarters; prints "shown" once it is on screen and "click X Y" (window
//       coordinates) for every button press it receives.
//
// Either runs until its standard input closes. Every line is flushed at once.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr xcb_keysym_t kKeyR = 0x72; // XK_r

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Waits for X events and for the end of standard input; hands each event to `handle`. Returns when
// standard input closes or the X connection breaks.
template <typename Handler> void run(xcb_connection_t* c, Handler&& handle) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            return;
        }
        if (poll(fds, 2, -1) < 0) {
            return;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                return;
            }
        }
    }
}

int holdKeys(xcb_connection_t* c, xcb_screen_t* screen) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, kKeyR));
    xcb_key_symbols_free(symbols);
    if (!codes || *codes == XCB_NO_SYMBOL) {
        say("no key R on this keyboard");
        return 1;
    }
    // With and without Caps Lock and Num Lock (Mod2), as programs that grab keys do.
    const uint16_t base = uint16_t(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT);
    const uint16_t lockCombinations[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                         XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (const uint16_t locks : lockCombinations) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            c, 1, screen->root, uint16_t(base | locks), *codes, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
            say("taken");
            return 1;
        }
    }
    say("holding");
    run(c, [](xcb_generic_event_t*) {});
    return 0;
}

bool parsePlace(const char* text, int& width, int& height, int& x, int& y) {
    return std::sscanf(text, "%dx%d+%d+%d", &width, &height, &x, &y) == 4 && width > 0 && height > 0;
}

int showWindow(xcb_connection_t* c, xcb_screen_t* screen, const std::string& windowClass,
               const std::string& title, const char* place) {
    int width = 0, height = 0, x = 0, y = 0;
    if (!parsePlace(place, width, height, x, y)) {
        std::fprintf(stderr, "qv-journey-peer: a place looks like 640x400+100+200, not \"%s\"\n", place);
        return 2;
    }
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // WM_CLASS: the instance and the class, each ending in a NUL.
    const std::string wmClass = windowClass + '\0' + windowClass + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(wmClass.size()), wmClass.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.data());
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    // WM_NORMAL_HINTS with a user-given position and a fixed size, so the window manager keeps both.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 16 | 32; // USPosition, USSize, PMinSize, PMaxSize
    hints[1] = static_cast<uint32_t>(x);
    hints[2] = static_cast<uint32_t>(y);
    hints[3] = hints[5] = hints[7] = static_cast<uint32_t>(width);
    hints[4] = hints[6] = hints[8] = static_cast<uint32_t>(height);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);
    xcb_map_window(c, window);

    // Four quarters in red, green, blue and yellow: what a recording of this window shows is plain.
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    auto paint = [&] {
        const uint32_t colours[] = {0xd03030, 0x30b040, 0x3050d0, 0xe0c020};
        const int16_t halfW = static_cast<int16_t>(width / 2), halfH = static_cast<int16_t>(height / 2);
        const xcb_rectangle_t quarters[] = {
            {0, 0, static_cast<uint16_t>(halfW), static_cast<uint16_t>(halfH)},
            {halfW, 0, static_cast<uint16_t>(width - halfW), static_cast<uint16_t>(halfH)},
            {0, halfH, static_cast<uint16_t>(halfW), static_cast<uint16_t>(height - halfH)},
            {halfW, halfH, static_cast<uint16_t>(width - halfW), static_cast<uint16_t>(height - halfH)}};
        for (int i = 0; i < 4; ++i) {
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colours[i]);
            xcb_poly_fill_rectangle(c, window, gc, 1, &quarters[i]);
        }
        xcb_flush(c);
    };
    xcb_flush(c);

    bool shown = false;
    run(c, [&](xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
        case XCB_EXPOSE:
            paint();
            if (!shown) {
                shown = true;
                say("shown");
            }
            break;
        case XCB_BUTTON_PRESS: {
            const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
            say("click " + std::to_string(press->event_x) + " " + std::to_string(press->event_y));
            break;
        }
        default:
            break;
        }
    });
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "hold-keys" && !(command == "window" && argc == 5)) {
        std::fprintf(stderr, "usage: qv-journey-peer hold-keys\n"
                             "       qv-journey-peer window CLASS TITLE WIDTHxHEIGHT+X+Y\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "qv-journey-peer: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    const int status =
        command == "hold-keys" ? holdKeys(c, it.data) : showWindow(c, it.data, argv[2], argv[3], argv[4]);
    xcb_disconnect(c);
    return status;
}
