#pragma once

#include "platform/MediaTime.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace qv {

// Stamps the chunks of one live audio capture on the host clock.
//
// A sound server hands audio over in chunks whose arrival jitters by milliseconds, so stamping each chunk
// with "now − latency" would make the timeline wobble and the writer insert or cut samples. Instead the
// first chunk is placed at its capture estimate and every later one follows from the number of frames
// delivered before it; only when the estimates and the count drift further apart than `resyncThreshold`
// (a device clock that runs a little fast or slow, or frames the server dropped) does the count start
// again where the estimates say. The drift is the median deviation of the last five chunks, so a single
// estimate that is off does not move the timeline. Returned times strictly increase.
//
// Not thread-safe: one capture thread owns it.
class AudioChunkTimestamper {
public:
    explicit AudioChunkTimestamper(int sampleRate, double resyncThresholdSeconds = 0.020);

    // Forget the running count: the next chunk is placed at its estimate again (keeping times increasing).
    void reset();

    // The presentation time of a chunk of `frameCount` frames whose first frame the capture estimates was
    // recorded at `captureEstimate` (host clock, typically now − stream latency).
    MediaTime timestamp(MediaTime captureEstimate, int64_t frameCount);

    // `frameCount` frames went missing (a hole in the stream): the next chunk comes after them.
    void skip(int64_t frameCount);

private:
    int64_t predictedNanoseconds() const;

    static constexpr size_t kDeviationWindow = 5;

    int m_sampleRate;
    int64_t m_thresholdNanoseconds;
    bool m_hasBase = false;
    int64_t m_baseNanoseconds = 0; // host time of frame 0 of the running count
    int64_t m_framesSinceBase = 0;
    bool m_hasLast = false;
    int64_t m_lastNanoseconds = 0;    // the last time handed out
    std::deque<int64_t> m_deviations; // estimate − count, latest last
};

} // namespace qv
