#include "platform/PlatformError.h"
#include "x11/ScreenCaptureStream.h"
#include "x11/ShareableContent.h"

#include "tests/support/TestWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

namespace {

using test::TestWindow;
using namespace std::chrono_literals;

// Collects what a stream delivers, on the stream's queue.
struct Collector {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<CapturedFrame> frames;

    ScreenCaptureStream::FrameHandler handler() {
        return [this](const CapturedFrame& frame) {
            std::lock_guard guard(lock);
            frames.push_back(frame);
            arrived.notify_all();
        };
    }
    // Waits (generously) until `predicate(frames)` holds.
    template <class P> bool waitFor(P predicate, std::chrono::seconds timeout = 10s) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, timeout, [&] { return predicate(frames); });
    }
    int count(FrameStatus status) {
        std::lock_guard guard(lock);
        int n = 0;
        for (const auto& f : frames) {
            n += f.status == status ? 1 : 0;
        }
        return n;
    }
    PixelBufferRef lastComplete() {
        std::lock_guard guard(lock);
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            if (it->status == FrameStatus::complete) {
                return it->imageBuffer;
            }
        }
        return nullptr;
    }
};

// The picture of the last complete frame, none before the first. Waits look at it rather than at the last
// frame: idle frames keep coming, and on a loaded machine one can arrive before the waiter looks.
const PixelBuffer* lastPicture(const std::vector<CapturedFrame>& frames) {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->status == FrameStatus::complete && it->imageBuffer) {
            return it->imageBuffer.get();
        }
    }
    return nullptr;
}

uint32_t rgbAt(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.row(y) + x * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Every pixel of the buffer is `rgb`.
bool isUniform(const PixelBuffer& buffer, uint32_t rgb) {
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            if (rgbAt(buffer, x, y) != rgb) {
                return false;
            }
        }
    }
    return true;
}

ShareableDisplay mainDisplay() {
    return ShareableContent::current().displays.front();
}

auto hasComplete(size_t n) {
    return [n](const std::vector<CapturedFrame>& frames) {
        size_t count = 0;
        for (const auto& f : frames) {
            count += f.status == FrameStatus::complete ? 1 : 0;
        }
        return count >= n;
    };
}

} // namespace

TEST(ShareableContent, ListsTheDisplayOfTheXScreen) {
    const auto content = ShareableContent::current();
    ASSERT_FALSE(content.displays.empty());
    EXPECT_EQ(content.displays.front().frame, Rect(0, 0, 1920, 1080));
    EXPECT_TRUE(content.displays.front().isPrimary);
    EXPECT_EQ(content.displayContaining(Rect(100, 100, 10, 10)), &content.displays.front());

    TestWindow window({.x = 40, .y = 50, .width = 120, .height = 80, .title = "listed"});
    const auto info = ShareableContent::window(window.id());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frame, Rect(40, 50, 120, 80));
    EXPECT_EQ(info->title, "listed");
    EXPECT_TRUE(info->isOnScreen);
    EXPECT_FALSE(ShareableContent::window(0x7ffffff0u));
    EXPECT_THROW(ShareableContent::current(":987"), PlatformError);
}

// A region over one quadrant of a test window gives one colour, scaled to the configured size; a still
// screen then gives idle frames only, and a change gives a complete frame again.
TEST(ScreenCaptureStream, RegionOfADisplayIsScaledAndIdleUntilItChanges) {
    TestWindow window({.x = 400, .y = 300, .width = 200, .height = 200});
    window.showQuadrants({0xff0000, 0x00ff00, 0x0000ff, 0xffff00});
    window.sync();

    StreamConfiguration config;
    config.width = 40;
    config.height = 30;
    config.minimumFrameInterval = {1, 30};
    config.sourceRect = Rect(510, 310, 80, 60); // inside the top-right (green) quadrant
    config.scalesToFit = true;
    SerialQueue queue("com.pelmora.quorvane.test.video");
    Collector collector;
    ScreenCaptureStream stream(ContentFilter::forDisplay(mainDisplay()), config);
    stream.addScreenOutput(collector.handler(), queue);
    stream.startCapture();
    ASSERT_TRUE(collector.waitFor(hasComplete(1)));
    auto first = collector.lastComplete();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 40);
    EXPECT_EQ(first->height(), 30);
    EXPECT_TRUE(isUniform(*first, 0x00ff00)) << std::hex << rgbAt(*first, 0, 0);
    EXPECT_EQ(first->row(3)[4 * 5 + 3], 255) << "screen pixels are opaque";

    // Still: idle frames, no new complete ones.
    ASSERT_TRUE(collector.waitFor([](const auto& frames) {
        int idle = 0;
        for (const auto& f : frames) {
            idle += f.status == FrameStatus::idle ? 1 : 0;
        }
        return idle >= 5;
    }));
    EXPECT_EQ(collector.count(FrameStatus::complete), 1);

    window.showQuadrants({0xff0000, 0x123456, 0x0000ff, 0xffff00});
    window.sync();
    ASSERT_TRUE(collector.waitFor([](const std::vector<CapturedFrame>& frames) {
        const PixelBuffer* picture = lastPicture(frames);
        return picture && isUniform(*picture, 0x123456);
    })) << "the change was not delivered";
    stream.stopCapture();

    // Presentation times increase and lie on the host clock.
    std::lock_guard guard(collector.lock);
    for (size_t i = 1; i < collector.frames.size(); ++i) {
        EXPECT_TRUE(collector.frames[i - 1].presentationTime < collector.frames[i].presentationTime);
    }
}

// A change made while the consumer is too busy to take frames is not lost: it is grabbed once there is
// room again.
TEST(ScreenCaptureStream, AChangeMissedWhileBusyIsGrabbedLater) {
    TestWindow window({.x = 700, .y = 500, .width = 100, .height = 100});
    window.showColour(0x102030);
    window.sync();
    StreamConfiguration config;
    config.width = 50;
    config.height = 50;
    config.sourceRect = Rect(710, 510, 50, 50);
    SerialQueue queue("com.pelmora.quorvane.test.video");
    Collector collector;
    std::mutex gate;
    std::unique_lock blocked(gate);
    auto handler = collector.handler();
    ScreenCaptureStream stream(ContentFilter::forDisplay(mainDisplay()), config);
    stream.addScreenOutput(
        [&](const CapturedFrame& frame) {
            std::lock_guard wait(gate); // the consumer hangs until the test lets it go
            handler(frame);
        },
        queue);
    stream.startCapture();
    std::this_thread::sleep_for(500ms); // the queue fills up with the first frames
    window.showColour(0xa0b0c0);
    window.sync();
    std::this_thread::sleep_for(300ms);
    blocked.unlock();
    ASSERT_TRUE(collector.waitFor([](const std::vector<CapturedFrame>& frames) {
        const PixelBuffer* picture = lastPicture(frames);
        return picture && isUniform(*picture, 0xa0b0c0);
    })) << "the change made while busy never arrived";
    stream.stopCapture();
    EXPECT_GT(stream.statistics().busySkips, 0u);
}

// The whole display at its own size: the X server grabs straight into the frame's memory.
TEST(ScreenCaptureStream, WholeDisplayAtItsOwnSize) {
    TestWindow window({.x = 200, .y = 150, .width = 100, .height = 80});
    window.showColour(0x336699);
    window.sync();
    StreamConfiguration config;
    config.width = 1920;
    config.height = 1080;
    SerialQueue queue("com.pelmora.quorvane.test.video");
    Collector collector;
    ScreenCaptureStream stream(ContentFilter::forDisplay(mainDisplay()), config);
    stream.addScreenOutput(collector.handler(), queue);
    stream.startCapture();
    ASSERT_TRUE(collector.waitFor(hasComplete(1)));
    window.showColour(0x996633);
    window.sync();
    ASSERT_TRUE(collector.waitFor(hasComplete(2)));
    stream.stopCapture();
    std::lock_guard guard(collector.lock);
    std::vector<PixelBufferRef> complete;
    for (const auto& f : collector.frames) {
        if (f.status == FrameStatus::complete) {
            complete.push_back(f.imageBuffer);
        }
    }
    ASSERT_GE(complete.size(), 2u);
    EXPECT_EQ(complete[0]->width(), 1920);
    EXPECT_EQ(rgbAt(*complete[0], 250, 190), 0x336699u);
    EXPECT_EQ(rgbAt(*complete.back(), 250, 190), 0x996633u);
    EXPECT_NE(complete[0]->data(), complete.back()->data()) << "a held frame is never grabbed into again";
    EXPECT_EQ(rgbAt(*complete[0], 199, 190), rgbAt(*complete[0], 5, 5)) << "outside the window";
}

TEST(ScreenCaptureStream, ChangesOutsideTheRegionAreIdle) {
    TestWindow outside({.x = 1200, .y = 700, .width = 200, .height = 200});
    outside.animate(30);
    StreamConfiguration config;
    config.width = 100;
    config.height = 100;
    config.sourceRect = Rect(0, 0, 100, 100);
    SerialQueue queue("com.pelmora.quorvane.test.video");
    Collector collector;
    ScreenCaptureStream stream(ContentFilter::forDisplay(mainDisplay()), config);
    stream.addScreenOutput(collector.handler(), queue);
    stream.startCapture();
    std::this_thread::sleep_for(1s);
    stream.stopCapture();
    EXPECT_EQ(collector.count(FrameStatus::complete), 1) << "only the first frame is complete";
    EXPECT_GE(collector.count(FrameStatus::idle), 20);
}

// A window capture shows the window's own pixels even where another window covers it.
TEST(ScreenCaptureStream, WindowCaptureIgnoresCoveringWindowsAndFollowsResizes) {
    TestWindow target({.x = 200, .y = 200, .width = 300, .height = 200});
    target.showColour(0x3366cc);
    target.sync();
    TestWindow cover({.x = 250, .y = 250, .width = 100, .height = 100});
    cover.showColour(0xff00ff);
    cover.sync();

    StreamConfiguration config;
    config.width = 150;
    config.height = 100;
    SerialQueue queue("com.pelmora.quorvane.test.video");
    Collector collector;
    ScreenCaptureStream stream(ContentFilter::forWindow(target.id(), mainDisplay()), config);
    stream.addScreenOutput(collector.handler(), queue);
    stream.startCapture();
    ASSERT_TRUE(collector.waitFor(hasComplete(1)));
    // The first grab can come before the window's first repaint after redirection: wait for the colour.
    ASSERT_TRUE(collector.waitFor([](const std::vector<CapturedFrame>& frames) {
        const PixelBuffer* picture = lastPicture(frames);
        return picture && isUniform(*picture, 0x3366cc);
    })) << std::hex
        << rgbAt(*collector.lastComplete(), 50, 50);

    target.moveResize(200, 200, 400, 300);
    target.showQuadrants({0xaa0000, 0xaa0000, 0x00aa00, 0x00aa00});
    ASSERT_TRUE(collector.waitFor([](const std::vector<CapturedFrame>& frames) {
        const PixelBuffer* picture = lastPicture(frames);
        if (!picture) {
            return false;
        }
        const auto& b = *picture;
        return rgbAt(b, 75, 10) == 0xaa0000 && rgbAt(b, 75, 90) == 0x00aa00;
    })) << "the resized window was not followed: "
        << std::hex << rgbAt(*collector.lastComplete(), 75, 10) << " "
        << rgbAt(*collector.lastComplete(), 75, 90) << " " << rgbAt(*collector.lastComplete(), 140, 90)
        << std::dec << " complete frames " << collector.count(FrameStatus::complete) << " blank "
        << collector.count(FrameStatus::blank);
    stream.stopCapture();
}

TEST(ScreenCaptureStream, AClosedWindowEndsTheStream) {
    auto target =
        std::make_unique<TestWindow>(TestWindow::Options{.x = 10, .y = 10, .width = 64, .height = 64});
    StreamConfiguration config;
    config.width = 64;
    config.height = 64;
    SerialQueue queue("com.pelmora.quorvane.test.video");
    Collector collector;
    std::mutex lock;
    std::string stopError;
    ScreenCaptureStream stream(ContentFilter::forWindow(target->id(), mainDisplay()), config,
                               [&](const std::string& error) {
                                   std::lock_guard guard(lock);
                                   stopError = error;
                               });
    stream.addScreenOutput(collector.handler(), queue);
    stream.startCapture();
    ASSERT_TRUE(collector.waitFor(hasComplete(1)));
    target.reset();
    ASSERT_TRUE(collector.waitFor([](const std::vector<CapturedFrame>& frames) {
        return frames.back().status == FrameStatus::stopped;
    }));
    stream.stopCapture();
    std::lock_guard guard(lock);
    EXPECT_EQ(stopError, "The recorded window was closed.");
}

TEST(ScreenCaptureStream, RefusesWhatItCannotCapture) {
    SerialQueue queue("com.pelmora.quorvane.test.video");
    StreamConfiguration config;
    config.width = 64;
    config.height = 64;
    {
        ScreenCaptureStream stream(ContentFilter::forWindow(0x7ffffff0u, mainDisplay()), config);
        stream.addScreenOutput([](const CapturedFrame&) {}, queue);
        EXPECT_THROW(stream.startCapture(), PlatformError);
    }
    {
        StreamConfiguration outside = config;
        outside.sourceRect = Rect(5000, 5000, 10, 10);
        ScreenCaptureStream stream(ContentFilter::forDisplay(mainDisplay()), outside);
        EXPECT_THROW(stream.startCapture(), PlatformError);
    }
    {
        ScreenCaptureStream stream(ContentFilter::forDisplay(mainDisplay(), ":987"), config);
        EXPECT_THROW(stream.startCapture(), PlatformError);
    }
    {
        ScreenCaptureStream stream(ContentFilter::forDisplay(mainDisplay()), config);
        EXPECT_THROW(stream.addMicrophoneOutput([](const AudioSampleBuffer&) {}, queue), PlatformError)
            << "the configuration does not capture the microphone";
        StreamConfiguration empty;
        ScreenCaptureStream noSize(ContentFilter::forDisplay(mainDisplay()), empty);
        EXPECT_THROW(noSize.addScreenOutput([](const CapturedFrame&) {}, queue), PlatformError);
    }
}

} // namespace qv
