#include "platform/PlatformError.h"
#include "x11/X11CursorWatcher.h"
#include "x11/X11InputTap.h"
#include "x11/XcbEventLoop.h"

#include "tests/support/PointerDriver.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qv {
namespace {

using test::waitUntil;
using test::xdotool;
using Kind = X11InputEvent::Kind;

// Everything a tap delivered, read from the test thread.
class EventLog {
public:
    X11InputTap::Handler handler() {
        return [this](const X11InputEvent& event) {
            std::lock_guard guard(m_lock);
            m_events.push_back(event);
        };
    }
    std::vector<X11InputEvent> events() const {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    std::vector<X11InputEvent> ofKind(Kind kind) const {
        std::vector<X11InputEvent> out;
        for (const auto& event : events()) {
            if (event.kind == kind) {
                out.push_back(event);
            }
        }
        return out;
    }
    void clear() {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<X11InputEvent> m_events;
};

void setPointerMapping(std::vector<uint8_t> map) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // The server answers Busy while a button is down; none is in these tests.
    free(xcb_set_pointer_mapping_reply(
        c, xcb_set_pointer_mapping(c, static_cast<uint8_t>(map.size()), map.data()), nullptr));
    xcb_disconnect(c);
}

// Clicks land on a plain window, never on the bare desktop.
class X11InputTapTest : public ::testing::Test {
protected:
    test::X11TestWindow m_cover{test::X11TestWindow::cover()};
};

TEST_F(X11InputTapTest, ReportsEveryButtonWithThePointerPosition) {
    test::movePointer(400, 300);
    EventLog log;
    X11InputTap tap;
    tap.start({}, log.handler());
    // left, middle, right, wheel up/down/left/right, back, forward
    const std::vector<int> buttons{1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int button : buttons) {
        xdotool("click " + std::to_string(button));
    }
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::buttonRelease).size() == buttons.size(); }));
    const auto presses = log.ofKind(Kind::buttonPress);
    const auto releases = log.ofKind(Kind::buttonRelease);
    ASSERT_EQ(presses.size(), buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(buttons[i]);
        EXPECT_EQ(presses[i].button, buttons[i]);
        EXPECT_EQ(releases[i].button, buttons[i]);
        EXPECT_EQ(presses[i].position, (Point{400, 300}));
        EXPECT_GT(presses[i].hostTimeNanoseconds, 0);
        EXPECT_EQ(presses[i].rootSize, (Size{1920, 1080})); // the private desktop's screen
        EXPECT_LE(presses[i].hostTimeNanoseconds, releases[i].hostTimeNanoseconds);
        // The queried state shows the pressed button held (core masks exist for buttons 1 to 5).
        if (buttons[i] <= 5) {
            EXPECT_NE(presses[i].state & (1u << (7 + buttons[i])), 0u);
            EXPECT_EQ(releases[i].state & (1u << (7 + buttons[i])), 0u);
        }
    }
    EXPECT_TRUE(log.ofKind(Kind::keyPress).empty()) << "keys were not asked for";
}

TEST_F(X11InputTapTest, ReportsRelativeMotionAndHeldButtons) {
    test::movePointer(500, 500);
    EventLog log;
    X11InputTap tap;
    tap.start({}, log.handler());
    xdotool("mousemove_relative --sync 7 3");
    ASSERT_TRUE(waitUntil([&] { return !log.ofKind(Kind::motion).empty(); }));
    EXPECT_EQ(log.ofKind(Kind::motion).back().position, (Point{507, 503}));

    log.clear();
    xdotool("mousedown 3");
    xdotool("mousemove_relative --sync 5 5");
    xdotool("mouseup 3");
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::buttonRelease).size() == 1; }));
    const auto moves = log.ofKind(Kind::motion);
    ASSERT_FALSE(moves.empty());
    EXPECT_NE(moves.front().state & (1u << 10), 0u) << "a drag with the right button shows Button3 held";
}

TEST_F(X11InputTapTest, AppliesThePointerMapping) {
    test::movePointer(300, 300);
    EventLog log;
    X11InputTap tap;
    tap.start({}, log.handler());
    setPointerMapping({3, 2, 1, 4, 5, 6, 7, 8, 9, 10}); // left-handed
    // The tap learns of the change through MappingNotify; give it time to arrive before clicking.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool("click 1");
    const bool arrived = waitUntil([&] { return log.ofKind(Kind::buttonRelease).size() == 1; });
    setPointerMapping({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(arrived);
    EXPECT_EQ(log.ofKind(Kind::buttonPress).at(0).button, 3);

    log.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool("click 1");
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::buttonRelease).size() == 1; }));
    EXPECT_EQ(log.ofKind(Kind::buttonPress).at(0).button, 1) << "the restored mapping is followed too";
}

TEST_F(X11InputTapTest, ReportsKeysOnlyWhenAsked) {
    EventLog log;
    X11InputTap tap;
    X11InputTap::Options options;
    options.keyboard = true;
    tap.start(options, log.handler());
    xdotool("key --delay 20 a b");
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::keyRelease).size() >= 2; }));
    const auto presses = log.ofKind(Kind::keyPress);
    const auto releases = log.ofKind(Kind::keyRelease);
    ASSERT_GE(presses.size(), 2u);
    EXPECT_GE(presses[0].keycode, 8);
    EXPECT_NE(presses[0].keycode, presses[1].keycode);
    EXPECT_EQ(presses[0].keycode, releases[0].keycode);
}

TEST_F(X11InputTapTest, TellsWhichEventsWentToThisProcessesWindows) {
    test::X11TestWindow::Options ourOptions;
    ourOptions.x = 200;
    ourOptions.claimThisProcess = true;
    test::X11TestWindow ours(ourOptions);
    test::X11TestWindow::Options theirOptions;
    theirOptions.x = 900;
    test::X11TestWindow theirs(theirOptions);
    EventLog log;
    X11InputTap tap;
    X11InputTap::Options options;
    options.keyboard = true;
    options.identifyOwnWindows = true;
    tap.start(options, log.handler());

    const auto [ox, oy] = ours.centre();
    const auto [tx, ty] = theirs.centre();
    test::movePointer(ox, oy);
    xdotool("click 1");
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::buttonRelease).size() == 1; }));
    xdotool("key x");
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::keyRelease).size() == 1; }));
    test::movePointer(tx, ty);
    xdotool("click 1");
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::buttonRelease).size() == 2; }));
    xdotool("key x");
    ASSERT_TRUE(waitUntil([&] { return log.ofKind(Kind::keyRelease).size() == 2; }));

    const auto presses = log.ofKind(Kind::buttonPress);
    const auto releases = log.ofKind(Kind::buttonRelease);
    const auto keys = log.ofKind(Kind::keyPress);
    EXPECT_TRUE(presses[0].inOwnWindow);
    EXPECT_TRUE(releases[0].inOwnWindow);
    EXPECT_TRUE(keys[0].inOwnWindow) << "the click focused our window";
    EXPECT_FALSE(presses[1].inOwnWindow);
    EXPECT_FALSE(releases[1].inOwnWindow);
    EXPECT_FALSE(keys[1].inOwnWindow);
}

TEST_F(X11InputTapTest, StopsPromptlyAndCanStartAgain) {
    EventLog log;
    X11InputTap tap;
    tap.stop(); // idle: nothing to do
    tap.start({}, log.handler());
    tap.start({}, log.handler()); // running: nothing happens
    EXPECT_TRUE(tap.isRunning());
    const auto before = std::chrono::steady_clock::now();
    tap.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(tap.isRunning());
    xdotool("click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(log.events().empty());

    tap.start({}, log.handler());
    xdotool("click 1");
    EXPECT_TRUE(waitUntil([&] { return log.ofKind(Kind::buttonRelease).size() == 1; }));
}

TEST(X11InputTap, FailsWithoutADisplay) {
    X11InputTap tap;
    X11InputTap::Options options;
    options.displayName = ":9999";
    EXPECT_THROW(tap.start(options, [](const X11InputEvent&) {}), PlatformError);
    EXPECT_FALSE(tap.isRunning());
    EXPECT_THROW(X11PointerLocator(":9999"), PlatformError);
}

TEST(X11PointerLocator, FollowsAbsoluteMoves) {
    X11PointerLocator locator;
    test::movePointer(123, 456);
    EXPECT_EQ(locator.location(), (Point{123, 456}));
    test::movePointer(0, 0);
    EXPECT_EQ(locator.location(), (Point{0, 0}));
}

class CursorLog {
public:
    X11CursorWatcher::Handler handler() {
        return [this](const X11CursorImage& image) {
            std::lock_guard guard(m_lock);
            m_images.push_back(image);
        };
    }
    std::vector<X11CursorImage> images() const {
        std::lock_guard guard(m_lock);
        return m_images;
    }

private:
    mutable std::mutex m_lock;
    std::vector<X11CursorImage> m_images;
};

TEST(X11CursorWatcher, ReportsTheCurrentCursorAndEveryChange) {
    test::X11TestWindow::Options options;
    options.x = 300;
    options.y = 300;
    options.cursorGlyph = 152; // the I-beam glyph of the cursor font
    options.cursorName = "xterm";
    test::X11TestWindow window(options);
    test::movePointer(5, 5); // over the root window, away from the test window
    CursorLog log;
    X11CursorWatcher watcher;
    watcher.start(log.handler());
    ASSERT_TRUE(waitUntil([&] { return log.images().size() == 1; }));
    const X11CursorImage first = log.images()[0];
    EXPECT_GT(first.width, 0);
    EXPECT_EQ(first.argb.size(), static_cast<std::size_t>(first.width * first.height));

    const auto [x, y] = window.centre();
    test::movePointer(x, y);
    ASSERT_TRUE(waitUntil([&] { return log.images().size() >= 2; }));
    const X11CursorImage beam = log.images()[1];
    EXPECT_EQ(beam.name, "xterm");
    EXPECT_NE(beam.serial, first.serial);
    EXPECT_GE(beam.hotspotX, 0);
    EXPECT_LT(beam.hotspotX, beam.width);
    EXPECT_GE(beam.hotspotY, 0);
    EXPECT_LT(beam.hotspotY, beam.height);
    EXPECT_TRUE(std::any_of(beam.argb.begin(), beam.argb.end(), [](uint32_t p) { return (p >> 24) != 0; }));

    // Resting on the window changes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.images().size(), 2u);
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    test::movePointer(5, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(log.images().size(), 2u);
}

TEST(X11CursorWatcher, FailsWithoutADisplay) {
    X11CursorWatcher watcher;
    EXPECT_THROW(watcher.start([](const X11CursorImage&) {}, ":9999"), PlatformError);
    EXPECT_FALSE(watcher.isRunning());
}

} // namespace
} // namespace qv
