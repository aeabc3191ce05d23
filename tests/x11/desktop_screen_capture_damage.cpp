#include "x11/ScreenCaptureStream.h"
#include "x11/ShareableContent.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// A display captured at its own size is grabbed only where the damage says it changed, into frames kept
// from earlier grabs. Whatever the changes, each settled frame must equal a whole grab of the screen,
// and the change areas handed on must cover every pixel that changed.

namespace qv {

namespace {

using namespace std::chrono_literals;

struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// A window over the whole screen that the test paints with noise, rectangle by rectangle, each batch
// of rectangles under a server grab: the capture sees a batch whole or not at all.
class NoiseScreen {
public:
    NoiseScreen() {
        m_conn = xcb_connect(nullptr, nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_width = m_screen->width_in_pixels;
        m_height = m_screen->height_in_pixels;
        m_window = xcb_generate_id(m_conn);
        const uint32_t values[] = {1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_screen->root, 0, 0,
                          static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        m_gc = xcb_generate_id(m_conn);
        xcb_create_gc(m_conn, m_gc, m_window, 0, nullptr);
        xcb_map_window(m_conn, m_window);
        sync();
    }
    ~NoiseScreen() {
        xcb_destroy_window(m_conn, m_window);
        xcb_disconnect(m_conn);
    }
    NoiseScreen(const NoiseScreen&) = delete;
    NoiseScreen& operator=(const NoiseScreen&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }

    void paint(const std::vector<Rectangle>& rects) {
        xcb_grab_server(m_conn);
        for (const auto& r : rects) {
            // In bands small enough for one request each.
            const int band = std::max(1, 60000 / std::max(1, r.width));
            for (int y = r.y; y < r.y + r.height; y += band) {
                const int h = std::min(band, r.y + r.height - y);
                std::vector<uint8_t> pixels(static_cast<size_t>(r.width) * h * 4);
                for (auto& byte : pixels) {
                    byte = static_cast<uint8_t>(m_random());
                }
                xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc,
                              static_cast<uint16_t>(r.width), static_cast<uint16_t>(h),
                              static_cast<int16_t>(r.x), static_cast<int16_t>(y), 0, m_screen->root_depth,
                              static_cast<uint32_t>(pixels.size()), pixels.data());
            }
        }
        xcb_ungrab_server(m_conn);
        sync();
    }

    // The screen as a whole grab sees it: `width` × `height` BGRA pixels from (x, y), rows packed.
    std::vector<uint8_t> grab(int x, int y, int width, int height) {
        std::vector<uint8_t> out;
        for (int top = y; top < y + height; top += 100) {
            const int h = std::min(100, y + height - top);
            auto* image = xcb_get_image_reply(
                m_conn,
                xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, static_cast<int16_t>(x),
                              static_cast<int16_t>(top), static_cast<uint16_t>(width),
                              static_cast<uint16_t>(h), ~0u),
                nullptr);
            EXPECT_TRUE(image);
            if (!image) {
                return {};
            }
            const uint8_t* data = xcb_get_image_data(image);
            out.insert(out.end(), data, data + static_cast<size_t>(width) * h * 4);
            std::free(image);
        }
        return out;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    int m_width = 0, m_height = 0;
    std::mt19937 m_random{20261215};
};

// What the stream delivers, keeping only the last complete frame (as the recorder does), so the stream's
// own frames go back to it and are grabbed into again; and the union of the change areas handed on since
// the test last asked.
struct LastFrame {
    std::mutex lock;
    std::condition_variable arrived;
    PixelBufferRef frame;
    int complete = 0, idleSinceComplete = 0;
    std::optional<PixelArea> changed; // union since the mark; none: nothing changed
    bool changedEverywhere = false;

    ScreenCaptureStream::FrameHandler handler() {
        return [this](const CapturedFrame& f) {
            std::lock_guard guard(lock);
            if (f.status == FrameStatus::complete) {
                frame = f.imageBuffer;
                ++complete;
                idleSinceComplete = 0;
                if (!f.changedArea) {
                    changedEverywhere = true;
                } else if (!f.changedArea->isEmpty()) {
                    const PixelArea& a = *f.changedArea;
                    if (!changed) {
                        changed = a;
                    } else {
                        const int left = std::min(changed->x, a.x), top = std::min(changed->y, a.y);
                        const int right = std::max(changed->x + changed->width, a.x + a.width);
                        const int bottom = std::max(changed->y + changed->height, a.y + a.height);
                        changed = PixelArea{left, top, right - left, bottom - top};
                    }
                }
            } else if (f.status == FrameStatus::idle) {
                ++idleSinceComplete;
            }
            arrived.notify_all();
        };
    }
    // Waits until `idleTicks` idle frames followed the last complete one, and at least `complete`
    // complete frames arrived in all.
    bool waitSettled(int completeFrames, int idleTicks) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, 10s,
                                [&] { return complete >= completeFrames && idleSinceComplete >= idleTicks; });
    }
};

// The first differing pixel of two pictures of `width` × `height` (rows `strideA` and width * 4 bytes
// apart), or none.
std::optional<std::pair<int, int>> firstDifference(const uint8_t* a, size_t strideA, const uint8_t* b,
                                                   int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* rowA = a + y * strideA;
        const uint8_t* rowB = b + static_cast<size_t>(y) * width * 4;
        if (std::memcmp(rowA, rowB, static_cast<size_t>(width) * 4) != 0) {
            for (int x = 0; x < width; ++x) {
                if (std::memcmp(rowA + x * 4, rowB + x * 4, 4) != 0) {
                    return std::pair{x, y};
                }
            }
        }
    }
    return std::nullopt;
}

struct Step {
    std::string name;
    std::vector<Rectangle> rects; // empty: the screen stays still
};

// Changes in the captured area's coordinates (`w` × `h`).
std::vector<Step> steps(int w, int h) {
    std::vector<Step> out;
    out.push_back({"a few small rectangles", {{100, 120, 40, 30}, {900, 500, 13, 7}, {1500, 80, 64, 48}}});
    std::vector<Rectangle> many;
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        const int rw = 2 + static_cast<int>(random() % 20), rh = 2 + static_cast<int>(random() % 20);
        many.push_back({static_cast<int>(random() % static_cast<unsigned>(w - rw)),
                        static_cast<int>(random() % static_cast<unsigned>(h - rh)), rw, rh});
    }
    out.push_back({"many scattered rectangles", many});
    out.push_back(
        {"the edges and corners",
         {{w - 3, 0, 3, h}, {0, h - 1, w, 1}, {0, 0, 1, 1}, {w - 17, h - 9, 17, 9}, {0, 300, 5, 5}}});
    out.push_back({"across the edges", {{-10, 50, 30, 20}, {w - 15, 400, 40, 10}, {600, h - 4, 20, 30}}});
    out.push_back({"a still screen", {}});
    out.push_back({"one small rectangle after a still screen", {{700, 700, 33, 21}}});
    out.push_back({"the whole screen", {{0, 0, w, h}}});
    out.push_back({"two far corners", {{10, 10, 50, 50}, {w - 60, h - 60, 50, 50}}});
    out.push_back({"a wide band", {{0, 400, w, 300}}});
    for (int i = 0; i < 6; ++i) { // one change after another: kept frames several changes behind
        out.push_back(
            {"change " + std::to_string(i) + " of a run", {{200 + 150 * i, 200 + 90 * i, 120, 80}}});
    }
    out.push_back({"a still screen at the end", {}});
    return out;
}

struct CaptureCase {
    std::string name;
    std::optional<Rect> region; // none: the whole display
};

class DamageOnlyGrabs : public ::testing::TestWithParam<CaptureCase> {};

} // namespace

TEST_P(DamageOnlyGrabs, EqualWholeGrabsPixelForPixel) {
    NoiseScreen screen;
    screen.paint({{0, 0, screen.width(), screen.height()}});
    const ShareableDisplay display = ShareableContent::current().displays.front();
    const Rect area = GetParam().region.value_or(display.frame);
    StreamConfiguration config;
    config.width = static_cast<int>(area.width());
    config.height = static_cast<int>(area.height());
    config.minimumFrameInterval = {1, 60};
    config.sourceRect = GetParam().region;
    SerialQueue queue("com.pelmora.quorvane.test.video");
    LastFrame last;
    ScreenCaptureStream stream(ContentFilter::forDisplay(display), config);
    stream.addScreenOutput(last.handler(), queue);
    stream.startCapture();
    ASSERT_TRUE(last.waitSettled(1, 2));

    const int x0 = static_cast<int>(area.minX()), y0 = static_cast<int>(area.minY());
    const int w = config.width, h = config.height;
    std::vector<uint8_t> before = screen.grab(x0, y0, w, h);
    for (const Step& step : steps(w, h)) {
        SCOPED_TRACE(step.name);
        int completeBefore = 0;
        {
            std::lock_guard guard(last.lock);
            completeBefore = last.complete;
            last.changed.reset();
            last.changedEverywhere = false;
        }
        std::vector<Rectangle> onScreen = step.rects;
        for (auto& r : onScreen) {
            r.x += x0;
            r.y += y0;
        }
        screen.paint(onScreen);
        if (step.rects.empty()) {
            std::this_thread::sleep_for(300ms); // time for a frame that should not come
        }
        ASSERT_TRUE(last.waitSettled(completeBefore + (step.rects.empty() ? 0 : 1), 3));
        const std::vector<uint8_t> whole = screen.grab(x0, y0, w, h);
        std::lock_guard guard(last.lock);
        if (step.rects.empty()) {
            EXPECT_EQ(last.complete, completeBefore) << "a still screen gives no new frames";
        }
        const PixelBuffer& frame = *last.frame;
        if (const auto at = firstDifference(frame.data(), frame.stride(), whole.data(), w, h)) {
            ADD_FAILURE() << "the frame differs from a whole grab at " << at->first << "," << at->second;
        }
        // Every pixel that changed lies in the change areas handed on since the step began.
        if (!last.changedEverywhere) {
            const PixelArea none{};
            const PixelArea changed = last.changed.value_or(none);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const size_t i = (static_cast<size_t>(y) * w + x) * 4;
                    const bool inside = x >= changed.x && x < changed.x + changed.width && y >= changed.y &&
                                        y < changed.y + changed.height;
                    if (!inside && std::memcmp(&before[i], &whole[i], 4) != 0) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the change area";
                        y = h;
                        break;
                    }
                }
            }
        }
        before = whole;
    }
    stream.stopCapture();
    const auto statistics = stream.statistics();
    EXPECT_GE(statistics.partialGrabs, 6u) << "the changes were grabbed whole";
    EXPECT_LT(statistics.partialGrabs, statistics.completeFrames) << "the first frame is grabbed whole";
}

INSTANTIATE_TEST_SUITE_P(Captures, DamageOnlyGrabs,
                         ::testing::Values(CaptureCase{"WholeDisplay", std::nullopt},
                                           CaptureCase{"RegionAtItsOwnSize", Rect(48, 36, 1280, 720)}),
                         [](const auto& param) { return param.param.name; });

} // namespace qv
