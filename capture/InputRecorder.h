#pragma once

#include "capture/Recorder.h"
#include "model/Geometry.h"
#include "model/Json.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

class LineJournal;
class RecordingClock;
class X11InputTap;
struct X11InputEvent;

// Records the user's mouse clicks, key presses and wheel turns during a recording and writes them to
// "input.json" in the session folder when the recording stops: one compact JSON array of entries with
// "t" (the clock's elapsed seconds) and "type" ("leftDown", "leftUp", "rightDown", "rightUp", "keyDown",
// "keyUp", "scroll"), plus "x" and "y" for the button entries (screen pixels with the origin at the
// bottom-left corner of the screen, y upwards), "keyCode" (the X key code) for keys, and "dx" and "dy"
// for the wheel. Nothing is recorded while the clock is paused, nor what goes to this process's own
// windows.
//
// While monitoring, each entry also goes as one line into the journal "input.jsonl", written out every half
// second, so a killed recording keeps its events; stop writes "input.json" and then deletes the journal
// (it stays when "input.json" cannot be written). Write failures go to the write-failure handler.
//
// Build it only when the user consented to having mouse and keyboard events recorded. The recorder
// never reports a failure. Threads: prepare, start and stop from the recording session; events are
// handled on the input monitor's thread.
class InputRecorder : public Recorder {
public:
    // One event as the recorder reads it: the event type number (1 left down, 2 left up, 3 right down,
    // 4 right up, 10 key down, 11 key up, 22 wheel; others are ignored), the position with the origin at
    // the bottom-left corner, the key code and the wheel deltas (lines; positive for up and left).
    struct MonitoredEvent {
        std::uint32_t type = 0;
        Point locationInWindow;
        std::uint16_t keyCode = 0;
        double scrollingDeltaX = 0;
        double scrollingDeltaY = 0;
    };

    InputRecorder();
    ~InputRecorder() override; // stops monitoring without writing
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    void prepare(const std::filesystem::path& sessionDirectory,
                 std::shared_ptr<RecordingClock> clock) override;
    void start() override;
    void stop() noexcept override;

    // Appends the event's entry when its type has one and the clock runs.
    void record(const MonitoredEvent& event);
    // The entries so far (a copy).
    std::vector<Json> entries() const;
    bool isMonitoring() const;

    // How an X input event reads: buttons 1 and 3 are the left and right button, buttons 4 to 7 one
    // wheel line each, the y axis flipped against the screen's height; none for what the recorder
    // ignores (motion, releases of wheel buttons, events that went to this process's own windows).
    static std::optional<MonitoredEvent> monitoredEventFrom(const X11InputEvent& input);

private:
    std::optional<std::filesystem::path> m_outputURL;
    std::shared_ptr<RecordingClock> m_clock;
    mutable std::mutex m_lock; // guards m_entries
    std::vector<Json> m_entries;
    std::unique_ptr<X11InputTap> m_monitor;
    std::unique_ptr<LineJournal> m_journal; // set in prepare, closed in stop; the monitor's thread appends
};

} // namespace qv
