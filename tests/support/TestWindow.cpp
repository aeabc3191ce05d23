#include "TestWindow.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qv::test {

struct TestWindow::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_gcontext_t gc = 0;
    std::mutex lock;
    std::condition_variable changed;
    enum class Mode { Quadrants, Animation } mode = Mode::Quadrants;
    std::array<uint32_t, 4> colours{0x808080, 0x808080, 0x808080, 0x808080};
    double fps = 0;
    int width = 0, height = 0;
    long frame = 0;
    bool dirty = true;
    bool stopping = false;
    std::thread thread;
};

TestWindow::TestWindow(const Options& options)
    : m_impl(new Impl) {
    int screenNumber = 0;
    m_impl->conn = xcb_connect(nullptr, &screenNumber);
    if (!m_impl->conn || xcb_connection_has_error(m_impl->conn)) {
        delete m_impl;
        throw std::runtime_error("TestWindow: no X display");
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(m_impl->conn));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    m_impl->screen = it.data;
    m_impl->width = options.width;
    m_impl->height = options.height;
    m_window = xcb_generate_id(m_impl->conn);
    const uint32_t values[] = {m_impl->screen->black_pixel, options.overrideRedirect ? 1u : 0u,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(m_impl->conn, XCB_COPY_FROM_PARENT, m_window, m_impl->screen->root,
                      static_cast<int16_t>(options.x), static_cast<int16_t>(options.y),
                      static_cast<uint16_t>(options.width), static_cast<uint16_t>(options.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_impl->screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_change_property(m_impl->conn, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        options.title.size(), options.title.data());
    m_impl->gc = xcb_generate_id(m_impl->conn);
    xcb_create_gc(m_impl->conn, m_impl->gc, m_window, 0, nullptr);
    xcb_map_window(m_impl->conn, m_window);
    if (!options.overrideRedirect) {
        // Ask the window manager to keep the asked position.
        const uint32_t position[] = {static_cast<uint32_t>(options.x), static_cast<uint32_t>(options.y)};
        xcb_configure_window(m_impl->conn, m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    }
    xcb_flush(m_impl->conn);
    m_impl->thread = std::thread([this] { run(); });
    sync();
}

void TestWindow::setClass(const std::string& instance, const std::string& className) {
    const std::string value = instance + '\0' + className + '\0';
    std::lock_guard guard(m_impl->lock);
    xcb_change_property(m_impl->conn, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        value.size(), value.data());
    xcb_flush(m_impl->conn);
}

TestWindow::~TestWindow() {
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    m_impl->thread.join();
    xcb_destroy_window(m_impl->conn, m_window);
    xcb_flush(m_impl->conn);
    xcb_disconnect(m_impl->conn);
    delete m_impl;
}

void TestWindow::paintLocked() {
    auto fill = [&](uint32_t colour, int x, int y, int w, int h) {
        xcb_change_gc(m_impl->conn, m_impl->gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                                static_cast<uint16_t>(h)};
        xcb_poly_fill_rectangle(m_impl->conn, m_window, m_impl->gc, 1, &r);
    };
    const int w = m_impl->width, h = m_impl->height;
    if (m_impl->mode == Impl::Mode::Quadrants) {
        fill(m_impl->colours[0], 0, 0, w / 2, h / 2);
        fill(m_impl->colours[1], w / 2, 0, w - w / 2, h / 2);
        fill(m_impl->colours[2], 0, h / 2, w / 2, h - h / 2);
        fill(m_impl->colours[3], w / 2, h / 2, w - w / 2, h - h / 2);
    } else {
        // Vertical bars scrolling right and horizontal stripes scrolling down: every pixel row changes.
        const long f = m_impl->frame;
        const int bar = 48;
        for (int x = -bar * 2; x < w; x += bar) {
            const int shifted = x + static_cast<int>((f * 7) % (bar * 2));
            const uint32_t colour =
                ((x / bar) & 1) ? 0x2060c0 : static_cast<uint32_t>(0xe0a000 + (f * 3 % 64));
            fill(colour, shifted, 0, bar, h);
        }
        for (int y = static_cast<int>((f * 5) % 96) - 96; y < h; y += 96) {
            fill(static_cast<uint32_t>(0x10c040 + ((y / 96) & 3) * 0x101010), 0, y, w, 12);
        }
        fill(0xffffff, static_cast<int>((f * 13) % std::max(1, w - 64)),
             static_cast<int>((f * 9) % std::max(1, h - 64)), 64, 64);
    }
}

void TestWindow::run() {
    using clock = std::chrono::steady_clock;
    auto nextFrame = clock::now();
    std::unique_lock guard(m_impl->lock);
    while (!m_impl->stopping) {
        guard.unlock();
        bool exposed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_impl->conn)) {
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_EXPOSE || type == XCB_MAP_NOTIFY) {
                exposed = true;
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                std::lock_guard sizeGuard(m_impl->lock);
                if (configure->width != m_impl->width || configure->height != m_impl->height) {
                    m_impl->width = configure->width;
                    m_impl->height = configure->height;
                    exposed = true;
                }
            }
            std::free(event);
        }
        guard.lock();
        const bool animating = m_impl->mode == Impl::Mode::Animation && m_impl->fps > 0;
        const bool frameDue = animating && clock::now() >= nextFrame;
        if (exposed || m_impl->dirty || frameDue) {
            if (frameDue) {
                ++m_impl->frame;
                nextFrame += std::chrono::nanoseconds(static_cast<long>(1e9 / m_impl->fps));
                if (nextFrame < clock::now()) {
                    nextFrame = clock::now();
                }
            }
            paintLocked();
            xcb_flush(m_impl->conn);
            m_impl->dirty = false;
        }
        const auto wait = animating ? std::min(nextFrame, clock::now() + std::chrono::milliseconds(5))
                                    : clock::now() + std::chrono::milliseconds(5);
        m_impl->changed.wait_until(guard, wait, [&] { return m_impl->stopping || m_impl->dirty; });
    }
}

void TestWindow::showQuadrants(std::array<uint32_t, 4> colours) {
    std::lock_guard guard(m_impl->lock);
    m_impl->mode = Impl::Mode::Quadrants;
    m_impl->colours = colours;
    m_impl->dirty = true;
    m_impl->changed.notify_all();
}

void TestWindow::showColour(uint32_t colour) {
    showQuadrants({colour, colour, colour, colour});
}

void TestWindow::animate(double fps) {
    std::lock_guard guard(m_impl->lock);
    m_impl->mode = Impl::Mode::Animation;
    m_impl->fps = fps;
    m_impl->dirty = true;
    m_impl->changed.notify_all();
}

void TestWindow::sync() {
    // Wait until the drawing thread has painted what was asked, then a round trip so the server has it.
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard guard(m_impl->lock);
            if (!m_impl->dirty) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard guard(m_impl->lock);
    free(xcb_get_input_focus_reply(m_impl->conn, xcb_get_input_focus(m_impl->conn), nullptr));
}

void TestWindow::moveResize(int x, int y, int width, int height) {
    std::lock_guard guard(m_impl->lock);
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                               static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(m_impl->conn, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_impl->conn);
}

std::array<int, 2> TestWindow::rootPosition() {
    std::lock_guard guard(m_impl->lock);
    auto* r = xcb_translate_coordinates_reply(
        m_impl->conn, xcb_translate_coordinates(m_impl->conn, m_window, m_impl->screen->root, 0, 0), nullptr);
    std::array<int, 2> position{0, 0};
    if (r) {
        position = {r->dst_x, r->dst_y};
        free(r);
    }
    return position;
}

} // namespace qv::test
