#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Where a player's sound goes: interleaved 48 kHz stereo float frames, written ahead of time, and the
// clock of what has been heard of them. The player's position is taken from this clock, so pictures
// follow the sound as the listener hears it.
//
// The frames written since the last `flush()` form one run; `playedFrames()` counts how many of them have
// been heard. It stands still while the output is paused and when it has heard everything written (the
// writer fell behind), so a clock built on it never runs ahead of the sound.
//
// Every operation may be called from any thread; implementations lock internally. Nothing calls back.
class AudioOutput {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    virtual ~AudioOutput() = default;

    // Frames that `write` takes now (the output keeps only a short stretch ahead of the listener).
    virtual size_t writableFrames() = 0;
    // Queues frames after those written before; returns how many were taken (at most writableFrames()).
    virtual size_t write(const float* interleaved, size_t frames) = 0;
    // Drops every written frame that has not been heard yet; the next frame written starts a new run.
    virtual void flush() = 0;
    // A paused output plays nothing and its clock stands still; written frames wait.
    virtual void setPaused(bool paused) = 0;
    // Frames of the current run heard so far (0 … frames written since the last flush).
    virtual int64_t playedFrames() = 0;
};

} // namespace qv
