#include "capture/CursorEventTap.h"
#include "capture/EventStream.h"
#include "platform/AccessibilityConsent.h"
#include "x11/X11InputTap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace qv {
namespace {

using Type = CursorEventTap::EventType;
using InputKind = X11InputEvent::Kind;

TEST(EventStream, FinishDeliversWhatWasBufferedThenEnds) {
    EventStream<int> stream;
    int terminations = 0;
    stream.setOnTermination([&] { ++terminations; });
    stream.yield(1);
    stream.yield(2);
    stream.finish();
    stream.yield(3); // after the end: dropped
    stream.finish();
    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_EQ(terminations, 1);
}

TEST(EventStream, CancelDropsTheBufferAndWakesAWaitingConsumer) {
    EventStream<int> stream;
    int terminations = 0;
    stream.setOnTermination([&] { ++terminations; });
    std::optional<int> seen = 42;
    std::thread consumer([&] { seen = stream.next(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stream.cancel();
    consumer.join();
    EXPECT_EQ(seen, std::nullopt);
    stream.yield(1);
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_EQ(terminations, 1);
    bool lateHandlerRan = false;
    stream.setOnTermination([&] { lateHandlerRan = true; });
    EXPECT_TRUE(lateHandlerRan) << "a handler installed after the end runs at once";
}

TEST(CursorEventTap, MaskHoldsTheFollowedTypes) {
    EXPECT_EQ(CursorEventTap::cursorEventMask(), 0x0E4000FEu);
}

TEST(CursorEventTap, MapsXInputOntoEventTypesAndButtons) {
    struct Case {
        InputKind kind;
        uint8_t button;
        uint16_t state;
        std::optional<Type> type;
        std::optional<uint32_t> eventButton;
    };
    constexpr uint16_t b1 = 1 << 8, b2 = 1 << 9, b3 = 1 << 10;
    const Case cases[] = {
        {InputKind::motion, 0, 0, Type::mouseMoved, std::nullopt},
        {InputKind::motion, 0, 0x1 /*Shift*/, Type::mouseMoved, std::nullopt},
        {InputKind::motion, 0, b1, Type::leftMouseDragged, 0},
        {InputKind::motion, 0, b1 | b3, Type::leftMouseDragged, 0},
        {InputKind::motion, 0, b3, Type::rightMouseDragged, 1},
        {InputKind::motion, 0, b2, Type::otherMouseDragged, 2},
        {InputKind::buttonPress, 1, b1, Type::leftMouseDown, 0},
        {InputKind::buttonRelease, 1, 0, Type::leftMouseUp, 0},
        {InputKind::buttonPress, 3, b3, Type::rightMouseDown, 1},
        {InputKind::buttonRelease, 3, 0, Type::rightMouseUp, 1},
        {InputKind::buttonPress, 2, b2, Type::otherMouseDown, 2},
        {InputKind::buttonRelease, 2, 0, Type::otherMouseUp, 2},
        {InputKind::buttonPress, 8, 0, Type::otherMouseDown, 3},  // back
        {InputKind::buttonRelease, 9, 0, Type::otherMouseUp, 4},  // forward
        {InputKind::buttonPress, 12, 0, Type::otherMouseDown, 7}, // a further button
        {InputKind::buttonPress, 4, 0, Type::scrollWheel, std::nullopt},
        {InputKind::buttonPress, 7, 0, Type::scrollWheel, std::nullopt},
        {InputKind::buttonRelease, 5, 0, std::nullopt, std::nullopt}, // one notch, one scroll event
        {InputKind::keyPress, 0, 0, std::nullopt, std::nullopt},      // not in the cursor mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.kind) << " button " << int(c.button) << " state " << c.state);
        X11InputEvent input;
        input.kind = c.kind;
        input.button = c.button;
        input.state = c.state;
        input.position = Point{12.5, 34};
        input.hostTimeNanoseconds = 987654321;
        const auto event = CursorEventTap::eventFrom(input, CursorEventTap::cursorEventMask());
        ASSERT_EQ(event.has_value(), c.type.has_value());
        if (!event) {
            continue;
        }
        EXPECT_EQ(event->type, *c.type);
        EXPECT_EQ(event->button, c.eventButton);
        EXPECT_EQ(event->location, (Point{12.5, 34}));
        EXPECT_EQ(event->hostTimestamp, 987654321u);
        EXPECT_EQ(event->flags, c.state);
    }
    // A mask without moves drops them; one with keys reports them.
    X11InputEvent move;
    EXPECT_FALSE(CursorEventTap::eventFrom(move, 1u << 1).has_value());
    X11InputEvent key;
    key.kind = InputKind::keyRelease;
    const auto keyUp = CursorEventTap::eventFrom(key, 1u << 11);
    ASSERT_TRUE(keyUp.has_value());
    EXPECT_EQ(keyUp->type, Type::keyUp);
}

// Runs with another DISPLAY for the length of a test.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const char* value) {
        if (const char* old = std::getenv("DISPLAY")) {
            m_old = old;
        }
        setenv("DISPLAY", value, 1);
    }
    ~ScopedDisplay() {
        if (m_old) {
            setenv("DISPLAY", m_old->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

private:
    std::optional<std::string> m_old;
};

TEST(CursorEventTap, StartFailsWithoutConsentOrWithoutADisplay) {
    ScopedDisplay display(":9999");
    CursorEventTap tap;
    AccessibilityConsent::setGranted(false);
    try {
        tap.start(CursorEventTap::cursorEventMask());
        FAIL() << "started without consent";
    } catch (const CursorEventTap::TapError& error) {
        EXPECT_EQ(error, CursorEventTap::TapError(CursorEventTap::TapError::accessibilityPermissionDenied));
    }
    AccessibilityConsent::setGranted(true);
    try {
        tap.start(CursorEventTap::cursorEventMask());
        FAIL() << "started without a display";
    } catch (const CursorEventTap::TapError& error) {
        EXPECT_EQ(error.value(), CursorEventTap::TapError::tapCreationFailed);
    }
    AccessibilityConsent::setGranted(false);
    EXPECT_FALSE(tap.isRunning());
}

TEST(CursorEventTap, StopFinishesStreamsAndCancelledStreamsLeave) {
    CursorEventTap tap;
    tap.stop(); // idle, nothing open: nothing happens
    auto kept = tap.events();
    auto cancelled = tap.events();
    EXPECT_EQ(tap.openStreamCount(), 2u);
    cancelled->cancel();
    EXPECT_EQ(tap.openStreamCount(), 1u);
    tap.stop();
    EXPECT_TRUE(kept->isTerminated());
    EXPECT_EQ(kept->next(), std::nullopt);
    EXPECT_EQ(tap.openStreamCount(), 0u);

    auto afterStop = tap.events(); // stays open, receives nothing until a next start
    EXPECT_FALSE(afterStop->isTerminated());
    EXPECT_EQ(tap.openStreamCount(), 1u);
}

TEST(CursorEventTap, AStreamMayOutliveItsTap) {
    std::shared_ptr<EventStream<CursorEventTap::Event>> stream;
    {
        CursorEventTap tap;
        stream = tap.events();
    }
    EXPECT_TRUE(stream->isTerminated());
    stream->cancel(); // its termination handler no longer finds the tap: harmless
}

} // namespace
} // namespace qv
