#pragma once

// Helpers for desktop tests that drive the real pointer and keyboard of the private X display (XTest
// through xdotool) and put real windows on it (xcb). Header-only: the executables that use it link
// qv_platform, which brings the X libraries.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace qv::test {

// Runs xdotool with `arguments` (a shell fragment); throws when it fails.
inline void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// Polls `predicate` every 10 ms until it holds or `timeout` passes; returns its last value. Generous
// time-outs keep tests steady on a loaded machine; a passing test never waits for them.
template <class Predicate>
bool waitUntil(Predicate&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return predicate();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Where the pointer is, in root-window pixels.
inline std::pair<int, int> pointerPosition() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    std::pair<int, int> position{reply ? reply->root_x : -1, reply ? reply->root_y : -1};
    free(reply);
    xcb_disconnect(connection);
    return position;
}

// Puts the pointer at (x, y) with an absolute XTest move and waits until it is there. (xdotool's own
// --sync waits for a change, so it hangs when the pointer is already in place.) Produces no raw motion.
inline void movePointer(int x, int y) {
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    if (!waitUntil([&] { return pointerPosition() == std::pair<int, int>{x, y}; })) {
        throw std::runtime_error("the pointer did not move");
    }
}

// Raw motion needs relative XTest moves under Xvfb (absolute moves produce none): this puts the pointer
// one pixel off (x, y) with an absolute move and steps onto it with a relative one.
inline void movePointerWithMotion(int x, int y) {
    movePointer(x - 1, y);
    xdotool("mousemove_relative --sync 1 0");
}

// A managed top-level window on the test display, mapped and shown until destroyed. Written with xcb:
// Xlib's macros (None, Bool …) collide with GoogleTest.
class X11TestWindow {
public:
    struct Options {
        int x = 100, y = 100, width = 300, height = 200;
        // A glyph of the X cursor font (152 is the I-beam "xterm") and the name toolkits give it.
        std::optional<uint16_t> cursorGlyph;
        std::string cursorName;
        bool claimThisProcess = false; // set _NET_WM_PID to our pid
        bool overrideRedirect = false; // unmanaged: no frame, placed exactly, no window-manager menus
    };

    // A plain unmanaged window over the whole screen. Clicks on the bare root window (or on a frame) open
    // the window manager's menus, which then grab the pointer and keyboard: tests that click put this
    // under the pointer. It stays beneath every managed window.
    static Options cover() {
        Options options;
        options.overrideRedirect = true;
        options.x = 0;
        options.y = 0;
        options.width = 1920;
        options.height = 1080;
        return options;
    }

    explicit X11TestWindow(const Options& options) {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection) != 0) {
            throw std::runtime_error("no X display");
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->white_pixel, options.overrideRedirect ? 1u : 0u};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root,
                          static_cast<int16_t>(options.x), static_cast<int16_t>(options.y),
                          static_cast<uint16_t>(options.width), static_cast<uint16_t>(options.height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (options.cursorGlyph) {
            const xcb_font_t font = xcb_generate_id(m_connection);
            xcb_open_font(m_connection, font, 6, "cursor");
            m_cursor = xcb_generate_id(m_connection);
            xcb_create_glyph_cursor(m_connection, m_cursor, font, font, *options.cursorGlyph,
                                    static_cast<uint16_t>(*options.cursorGlyph + 1), 0, 0, 0, 0xffff, 0xffff,
                                    0xffff);
            xcb_close_font(m_connection, font);
            if (!options.cursorName.empty()) {
                free(xcb_xfixes_query_version_reply(m_connection,
                                                    xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
                xcb_xfixes_set_cursor_name(m_connection, m_cursor,
                                           static_cast<uint16_t>(options.cursorName.size()),
                                           options.cursorName.c_str());
            }
            xcb_change_window_attributes(m_connection, m_window, XCB_CW_CURSOR, &m_cursor);
        }
        if (options.claimThisProcess) {
            const uint32_t pid = static_cast<uint32_t>(::getpid());
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        xcb_map_window(m_connection, m_window);
        if (options.overrideRedirect) {
            // Beneath every managed window, above the bare desktop.
            const uint32_t below = XCB_STACK_MODE_BELOW;
            xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        }
        xcb_flush(m_connection);
        // Wait for the window manager to map it, then let it settle its placement.
        waitUntil([&] {
            auto* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
            const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            return viewable;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~X11TestWindow() {
        xcb_destroy_window(m_connection, m_window);
        if (m_cursor != 0) {
            xcb_free_cursor(m_connection, m_cursor);
        }
        xcb_flush(m_connection);
        xcb_disconnect(m_connection);
    }
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    // The window's centre in root-window pixels, wherever the window manager placed it.
    std::pair<int, int> centre() const {
        auto* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr);
        const int w = geometry ? geometry->width : 0, h = geometry ? geometry->height : 0;
        free(geometry);
        auto* translated = xcb_translate_coordinates_reply(
            m_connection,
            xcb_translate_coordinates(m_connection, m_window, m_root, static_cast<int16_t>(w / 2),
                                      static_cast<int16_t>(h / 2)),
            nullptr);
        std::pair<int, int> result{translated ? translated->dst_x : 0, translated ? translated->dst_y : 0};
        free(translated);
        return result;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : 0;
        free(reply);
        return result;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_cursor_t m_cursor = 0;
};

} // namespace qv::test
