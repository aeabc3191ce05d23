#pragma once

#include "platform/MediaTime.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

// One finished pause, as offsets in seconds from the clock's start on the host clock (earlier pauses
// included: wall-clock offsets, not positions in the recorded media).
struct PauseEvent {
    double pausedAt = 0;
    double resumedAt = 0;
    friend bool operator==(const PauseEvent&, const PauseEvent&) = default;
};

// The time base of one recording, on the host clock that stamps captured frames and samples
// (CLOCK_MONOTONIC), so pause times and sample times lie on one timeline. It knows when the recording
// started, whether it is paused, the total length of finished pauses, the list of pauses and, once the
// recording stops, the one moment at which every file of the recording ends.
//
// Thread-safety: every access goes through `lock`, held only for a copy or a few assignments and never
// together with another lock. The readers below each take it once; `resume` is the exception — its
// caller holds `lock` for the call (see `resumeNow`).
class RecordingClock {
public:
    using TimeSource = std::function<MediaTime()>;
    // `now` reads the host clock; tests pass their own.
    explicit RecordingClock(TimeSource now = {});

    std::mutex lock;

    // Restarts the clock: start time now, not paused, no pauses, total pause zero.
    void start();
    // Seconds since the start without the pauses; stands still while paused; 0 before the first start.
    double elapsedSeconds();
    // Begins a pause now; no effect while already paused (the first pause start stays).
    void pause();
    // Ends the current pause at host time `time`. The caller holds `lock` (the guard proves it). Does
    // nothing when not paused or not started.
    void resume(MediaTime time, const std::lock_guard<std::mutex>& heldLock);
    // Reads the host clock, then takes `lock` and resumes at that time: the application's resume and the
    // session's stop, which so close a pause still open.
    void resumeNow();

    // Ends the recording at the host clock's time now: closes a pause still open at that time and keeps
    // it as the stop time, so that the recorders, which stop on threads of their own and get to run at
    // different times, all end their files at the same moment. The first call counts.
    void stop();
    // The stop time on the recording's timeline: host time minus the pauses, as written pictures and
    // sound are stamped. Invalid before `stop`.
    MediaTime recordingStopTime();
    // The elapsed seconds of a sample taken now (see `elapsedSeconds`); none while paused or after the
    // stop, when nothing more is recorded.
    std::optional<double> sampleSeconds();

    // Single reads under `lock`.
    bool isPaused();
    MediaTime totalPauseDuration();
    std::vector<PauseEvent> pauseEvents();
    MediaTime startTime();

    MediaTime now() const;

private:
    TimeSource m_now;
    MediaTime m_startTime;
    bool m_isPaused = false;
    MediaTime m_pauseStartTime;
    MediaTime m_totalPauseDuration;
    std::vector<PauseEvent> m_pauseEvents;
    MediaTime m_stopTime; // host time
};

} // namespace qv
