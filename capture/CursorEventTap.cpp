#include "capture/CursorEventTap.h"

#include "platform/AccessibilityConsent.h"
#include "platform/PlatformError.h"
#include "x11/X11InputTap.h"

#include <vector>

namespace qv {

namespace {

using Type = CursorEventTap::EventType;

constexpr std::uint16_t kButton1Mask = 1u << 8;
constexpr std::uint16_t kButton2Mask = 1u << 9;
constexpr std::uint16_t kButton3Mask = 1u << 10;

bool inMask(std::uint64_t mask, Type type) {
    const auto number = static_cast<std::uint32_t>(type);
    return number < 64 && (mask & (std::uint64_t{1} << number)) != 0;
}

std::uint64_t keyMask() {
    return (std::uint64_t{1} << static_cast<unsigned>(Type::keyDown)) |
           (std::uint64_t{1} << static_cast<unsigned>(Type::keyUp));
}

} // namespace

const char* CursorEventTap::TapError::what() const noexcept {
    return m_case == accessibilityPermissionDenied ? "accessibilityPermissionDenied" : "tapCreationFailed";
}

std::uint64_t CursorEventTap::cursorEventMask() {
    // A function-local constant: built once, thread-safe on first use.
    static const std::uint64_t mask = [] {
        std::uint64_t bits = 0;
        for (Type type :
             {Type::mouseMoved, Type::leftMouseDragged, Type::rightMouseDragged, Type::otherMouseDragged,
              Type::leftMouseDown, Type::leftMouseUp, Type::rightMouseDown, Type::rightMouseUp,
              Type::otherMouseDown, Type::otherMouseUp, Type::scrollWheel}) {
            const auto number = static_cast<std::uint32_t>(type);
            if (number < 64) {
                bits |= std::uint64_t{1} << number;
            }
        }
        return bits;
    }();
    return mask;
}

std::optional<CursorEventTap::Event> CursorEventTap::eventFrom(const X11InputEvent& input,
                                                               std::uint64_t eventMask) {
    Event event;
    event.location = input.position;
    event.hostTimestamp = static_cast<std::uint64_t>(input.hostTimeNanoseconds);
    event.flags = input.state;
    using Kind = X11InputEvent::Kind;
    switch (input.kind) {
    case Kind::motion:
        // A move with a button held is a drag of that button; the left one wins, then the right one.
        if ((input.state & kButton1Mask) != 0) {
            event.type = Type::leftMouseDragged;
            event.button = 0;
        } else if ((input.state & kButton3Mask) != 0) {
            event.type = Type::rightMouseDragged;
            event.button = 1;
        } else if ((input.state & kButton2Mask) != 0) {
            event.type = Type::otherMouseDragged;
            event.button = 2;
        } else {
            event.type = Type::mouseMoved;
        }
        break;
    case Kind::buttonPress:
    case Kind::buttonRelease: {
        const bool down = input.kind == Kind::buttonPress;
        switch (input.button) {
        case 1:
            event.type = down ? Type::leftMouseDown : Type::leftMouseUp;
            event.button = 0;
            break;
        case 3:
            event.type = down ? Type::rightMouseDown : Type::rightMouseUp;
            event.button = 1;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            // X turns every wheel notch into a click of buttons 4 to 7: the press is the scroll event.
            if (!down) {
                return std::nullopt;
            }
            event.type = Type::scrollWheel;
            break;
        default:
            event.type = down ? Type::otherMouseDown : Type::otherMouseUp;
            // Middle is 2; back (8) and forward (9) follow as 3 and 4, and so on.
            event.button = input.button == 2 ? 2u : static_cast<std::uint32_t>(input.button) - 5u;
            break;
        }
        break;
    }
    case Kind::keyPress:
        event.type = Type::keyDown;
        break;
    case Kind::keyRelease:
        event.type = Type::keyUp;
        break;
    }
    if (!inMask(eventMask, event.type)) {
        return std::nullopt;
    }
    return event;
}

CursorEventTap::CursorEventTap()
    : m_shared(std::make_shared<Shared>()) {}

CursorEventTap::~CursorEventTap() {
    stop();
}

void CursorEventTap::start(std::uint64_t eventMask) {
    Shared& shared = *m_shared;
    std::lock_guard guard(shared.lock);
    if (shared.tap) {
        return;
    }
    // On X11 nothing stops a client from reading the input; the user's consent is what we ask for.
    if (!AccessibilityConsent::isGranted()) {
        throw TapError(TapError::accessibilityPermissionDenied);
    }
    auto tap = std::make_unique<X11InputTap>();
    X11InputTap::Options options;
    options.pointer = (eventMask & ~keyMask()) != 0;
    options.keyboard = (eventMask & keyMask()) != 0;
    try {
        // The tap is stopped (and its thread joined) before `shared` can go, so a plain reference is safe.
        tap->start(options, [&shared, eventMask](const X11InputEvent& input) {
            if (auto event = eventFrom(input, eventMask)) {
                deliver(shared, *event);
            }
        });
    } catch (const PlatformError&) {
        throw TapError(TapError::tapCreationFailed);
    }
    shared.mask = eventMask;
    shared.tap = std::move(tap);
}

void CursorEventTap::deliver(Shared& shared, const Event& event) {
    std::vector<std::shared_ptr<EventStream<Event>>> streams;
    {
        std::lock_guard guard(shared.lock);
        streams.reserve(shared.continuations.size());
        for (const auto& [id, stream] : shared.continuations) {
            streams.push_back(stream);
        }
    }
    for (const auto& stream : streams) {
        stream->yield(event);
    }
}

std::shared_ptr<EventStream<CursorEventTap::Event>> CursorEventTap::events() {
    auto stream = std::make_shared<EventStream<Event>>();
    const Uuid id = Uuid::random();
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->continuations.emplace(id, stream);
    }
    std::weak_ptr<Shared> weak = m_shared;
    stream->setOnTermination([weak, id] {
        if (auto shared = weak.lock()) {
            std::lock_guard guard(shared->lock);
            shared->continuations.erase(id); // already gone when stop() took them all
        }
    });
    return stream;
}

void CursorEventTap::stop() {
    std::unique_ptr<X11InputTap> tap;
    std::map<Uuid, std::shared_ptr<EventStream<Event>>> continuations;
    {
        std::lock_guard guard(m_shared->lock);
        tap = std::move(m_shared->tap);
        continuations.swap(m_shared->continuations);
    }
    if (tap) {
        tap->stop(); // joins the tap's thread: no event is yielded after this
    }
    for (auto& [id, stream] : continuations) {
        stream->finish();
    }
}

bool CursorEventTap::isRunning() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->tap != nullptr;
}

std::size_t CursorEventTap::openStreamCount() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->continuations.size();
}

} // namespace qv
