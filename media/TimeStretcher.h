#pragma once

#include <cstddef>
#include <vector>

namespace qv {

// Changes the length of a stereo stream by a fixed ratio while keeping its pitch (Rubber Band, real-time
// mode). The stretcher's own latency is hidden: the first sample out belongs to the first sample in, and
// after `finish` everything that was put in comes out, about `ratio` times as long.
// Not thread-safe.
class TimeStretcher {
public:
    // `ratio` = output length / input length (0.5 plays twice as fast).
    TimeStretcher(int sampleRate, double ratio);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // How many input samples the stretcher wants before it can give more output.
    size_t samplesWanted() const;
    void push(const float* left, const float* right, size_t count);
    // No more input follows.
    void finish();
    bool isFinished() const { return m_finished; }
    // Takes up to `count` output samples; returns how many were taken.
    size_t pull(float* left, float* right, size_t count);

private:
    void* m_state;      // RubberBandState
    size_t m_delayLeft; // output samples still to drop (the stretcher's start delay)
    bool m_finished = false;
    std::vector<float> m_discard;
};

} // namespace qv
