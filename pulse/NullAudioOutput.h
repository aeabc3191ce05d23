#pragma once

#include "pulse/AudioOutput.h"

#include <mutex>
#include <optional>

namespace qv {

// An output that plays into nothing at real-time speed on the host clock (CLOCK_MONOTONIC): for tests,
// players without sound (the camera follower) and machines without a sound server. It holds at most
// `bufferFrames` unheard frames, like a sound server's buffer, and starts paused.
class NullAudioOutput : public AudioOutput {
public:
    explicit NullAudioOutput(size_t bufferFrames = kSampleRate / 25);

    size_t writableFrames() override;
    size_t write(const float* interleaved, size_t frames) override;
    void flush() override;
    void setPaused(bool paused) override;
    int64_t playedFrames() override;

private:
    // Moves the heard position on to now (never past what was written).
    void advance();

    std::mutex m_lock;
    size_t m_bufferFrames;
    int64_t m_written = 0;
    int64_t m_played = 0;
    double m_playedFraction = 0;           // the part of a frame heard beyond m_played
    std::optional<int64_t> m_runningSince; // host ns of the last advance while playing
};

} // namespace qv
