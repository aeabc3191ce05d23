#pragma once

#include "capture/EventStream.h"
#include "model/Geometry.h"
#include "model/Uuid.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv {

struct X11InputEvent;
class X11InputTap;

// Observes pointer activity system-wide during a recording (moves, drags, presses and releases of any
// button, wheel turns) and hands every event, reduced to a small value, to every stream open on it. It
// never changes, delays or swallows an event: it watches the X server's raw input events on a
// connection and thread of its own (X11InputTap).
//
// Starting needs the user's consent to have mouse and keyboard events recorded (AccessibilityConsent);
// without it `start` fails with `accessibilityPermissionDenied` and the cursor recorder polls instead.
//
// Threads: `start`, `events` and `stop` from any thread; events are yielded on the tap's own thread;
// consumers read their streams on their own threads. The owner calls `stop` before releasing the tap.
class CursorEventTap {
public:
    // Event type numbers, kept as the session files and masks of this system count them.
    enum class EventType : std::uint32_t {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        mouseMoved = 5,
        leftMouseDragged = 6,
        rightMouseDragged = 7,
        keyDown = 10,
        keyUp = 11,
        scrollWheel = 22,
        otherMouseDown = 25,
        otherMouseUp = 26,
        otherMouseDragged = 27,
    };

    struct Event {
        EventType type = EventType::mouseMoved;
        // Global display coordinates: X root-window pixels, origin top-left, y downwards.
        Point location;
        // HostClock nanoseconds read when the tap handled the event (not the event's own time stamp).
        std::uint64_t hostTimestamp = 0;
        // The X key-and-button state mask at the event (Shift = 1, Control = 4, Button1 = 1 << 8 …).
        std::uint64_t flags = 0;
        // Which button: 0 left, 1 right, 2 middle, 3 back, 4 forward, n − 5 for X button n ≥ 10; absent for
        // moves and wheel turns.
        std::optional<std::uint32_t> button;

        friend bool operator==(const Event&, const Event&) = default;
    };

    // Why `start` failed; carries no text of its own, the caller decides what to do.
    class TapError : public std::exception {
    public:
        enum Case { accessibilityPermissionDenied, tapCreationFailed };
        explicit TapError(Case value)
            : m_case(value) {}
        Case value() const { return m_case; }
        const char* what() const noexcept override;
        friend bool operator==(const TapError& a, const TapError& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    // Bit n set for every event type n below 64 that the cursor recorder follows: moves, the three
    // drags, downs and ups of every button, and the wheel (0x0E4000FE).
    static std::uint64_t cursorEventMask();

    CursorEventTap();
    ~CursorEventTap(); // stops
    CursorEventTap(const CursorEventTap&) = delete;
    CursorEventTap& operator=(const CursorEventTap&) = delete;

    // Starts observing the event types of `eventMask`. Throws TapError; does nothing when running.
    void start(std::uint64_t eventMask);
    // A new stream that receives every event from now on until `stop` finishes it or its consumer
    // cancels it (which removes it). A stream opened while idle receives the events after the next start.
    std::shared_ptr<EventStream<Event>> events();
    // Stops observing and finishes every open stream; their consumers see the end after what was
    // already buffered. Harmless when idle.
    void stop();

    bool isRunning() const;
    std::size_t openStreamCount() const;

    // The event the tap makes of one X input event under `eventMask`; none for what it does not report
    // (a wheel button's release, a switched-off type, key events unless asked for).
    static std::optional<Event> eventFrom(const X11InputEvent& input, std::uint64_t eventMask);

private:
    // Shared with the streams' termination handlers, which hold it weakly: a stream that outlives the
    // tap cannot reach a dead object.
    struct Shared {
        std::mutex lock; // guards everything below
        std::unique_ptr<X11InputTap> tap;
        std::uint64_t mask = 0;
        std::map<Uuid, std::shared_ptr<EventStream<Event>>> continuations;
    };
    static void deliver(Shared& shared, const Event& event);

    std::shared_ptr<Shared> m_shared;
};

} // namespace qv
