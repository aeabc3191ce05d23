// A full-screen animation for bench/record-overhead: an override-redirect window over the whole X screen
// whose every row changes on each frame (scrolling bars and stripes, a moving square), redrawn at
// --fps (default 120, faster than capture, so every capture tick sees a change) until killed; on SIGTERM it
// prints the rate it managed on stderr (a large screen may not be redrawn as often as asked). With --noise
// a square of random grey (a sixth of the screen's height) is drawn too: content an encoder cannot
// compress, so a recorder's bit rate can be compared with its target. --size WxH animates only a window of
// that size in the middle of the screen (the rest stays still, as on a desktop where one window moves).

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
}

int main(int argc, char** argv) {
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    double fps = 120;
    bool noise = false;
    int askedWidth = 0, askedHeight = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) {
            fps = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--noise") == 0) {
            noise = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            std::sscanf(argv[i + 1], "%dx%d", &askedWidth, &askedHeight);
        }
    }
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (!conn || xcb_connection_has_error(conn)) {
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    xcb_screen_t* screen = it.data;
    const int w =
        askedWidth > 128 ? std::min<int>(askedWidth, screen->width_in_pixels) : screen->width_in_pixels;
    const int h =
        askedHeight > 128 ? std::min<int>(askedHeight, screen->height_in_pixels) : screen->height_in_pixels;
    const int left = (screen->width_in_pixels - w) / 2, top = (screen->height_in_pixels - h) / 2;
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(left),
                      static_cast<int16_t>(top), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn, window);
    const xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, window, 0, nullptr);
    auto fill = [&](uint32_t colour, int x, int y, int fw, int fh) {
        xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(fw),
                                static_cast<uint16_t>(fh)};
        xcb_poly_fill_rectangle(conn, window, gc, 1, &r);
    };
    const auto interval = std::chrono::nanoseconds(static_cast<long>(1e9 / fps));
    std::minstd_rand random(1);
    std::vector<uint32_t> pixels;
    const auto began = std::chrono::steady_clock::now();
    auto next = began;
    for (long f = 0;; ++f) {
        if (stopRequested) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::fprintf(stderr, "redrawn %ld times in %.1f s: %.1f per second (asked %.0f)\n", f, elapsed,
                         elapsed > 0 ? f / elapsed : 0.0, fps);
            return 0;
        }
        const int bar = 48;
        for (int x = -bar * 2; x < w; x += bar) {
            const uint32_t colour = ((x / bar) & 1) ? 0x2060c0u : 0xe0a000u;
            fill(colour, x + static_cast<int>((f * 3) % (bar * 2)), 0, bar, h);
        }
        for (int y = static_cast<int>((f * 2) % 96) - 96; y < h; y += 96) {
            fill(static_cast<uint32_t>(0x10c040 + ((y / 96) & 3) * 0x101010), 0, y, w, 12);
        }
        fill(0xffffff, static_cast<int>((f * 7) % (w - 128)), static_cast<int>((f * 5) % (h - 128)), 128,
             128);
        if (noise) {
            // Rows of random grey, sent a band at a time to stay within the request size.
            const int side = h / 6;
            const int band = std::max(1, 65536 / side);
            pixels.resize(static_cast<size_t>(side) * band);
            for (int y = 0; y < side; y += band) {
                const int rows = std::min(band, side - y);
                for (size_t i = 0; i < static_cast<size_t>(side) * rows; ++i) {
                    const uint32_t grey = random() & 0xffu;
                    pixels[i] = grey * 0x010101u;
                }
                xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(side),
                              static_cast<uint16_t>(rows), static_cast<int16_t>(w / 2 - side / 2),
                              static_cast<int16_t>(h / 2 - side / 2 + y), 0, screen->root_depth,
                              static_cast<uint32_t>(side * rows * 4),
                              reinterpret_cast<const uint8_t*>(pixels.data()));
            }
        }
        // A round trip per frame keeps the client from running ahead of the server.
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        if (xcb_connection_has_error(conn)) {
            return 0;
        }
        next += interval;
        std::this_thread::sleep_until(next);
    }
}
