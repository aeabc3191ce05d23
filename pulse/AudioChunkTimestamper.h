#pragma once

#include "media/AudioDriftResampler.h"
#include "platform/AudioSampleBuffer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace qv {

// Places the sound of one live capture on the host clock (CLOCK_MONOTONIC) and hands it on as chunks
// of about 10 ms whose times follow one another exactly by sample count.
//
// A sound device runs on its own clock, a little fast or slow against the host's (a few hundred parts
// per million is common), and the server's estimate of when each piece was captured ("now − latency")
// jitters by milliseconds. Counting samples alone would let the sound slide away from the screen
// (a second per hour or more); following the estimates would cut or pad the sound at every correction,
// which is heard as a click. Instead the sound is resampled by a ratio that follows the device's clock:
// a loop steers the ratio by the median deviation of the last five estimates from where the sound has
// been placed (proportional and integral, so a steady drift is matched without a lasting offset). The
// correction is limited to ±0.3 % (a pitch change far below what can be heard), the sound never jumps.
//
// Silence is put in only where the device really lost sound: a hole reported by the server, or sound
// arriving later than the count says by more than 20 ms and lastingly. Pieces from a late one on are held
// back until sound has come in at its own pace for 0.1 s after it, and the latest of them tell: one late
// estimate, or the backlog a stalled server (a loaded machine) hands on at once, moves nothing. The silence
// fills the gap exactly, and the sound fades out before it and back in after it over 5 ms, so the gap
// makes no click. The start is placed on the median of the first estimates (held back 0.1 s), so the
// first second is as well aligned as the rest; a first sound more than 20 ms after `start()` (an idle
// output waking up) is preceded by silence from the moment of `start()`.
//
// The output is interleaved 32-bit float at the input's rate and channel count. Not thread-safe: one
// capture thread owns it.
class AudioChunkTimestamper {
public:
    using Output = std::function<void(AudioSampleBuffer&&)>;

    AudioChunkTimestamper(int sampleRate, int channels, Output output);

    // Begins a new capture that was started at host time `startedAt` (ns); forgets everything before.
    void start(int64_t startedAtNanoseconds);

    // A piece of `frames` captured frames whose first frame the capture estimates was recorded at
    // `captureEstimate` (host ns, typically now − stream latency).
    void addPiece(const float* samples, int64_t frames, int64_t captureEstimateNanoseconds);

    // `frames` frames went missing (a hole in the stream): silence takes their place.
    void addHole(int64_t frames);

    // The resampling ratio in use (output frames per device frame): 1 + the drift being absorbed.
    double ratio() const { return m_resampler.ratio(); }

    static constexpr double kMaximumCorrection = 0.003;
    // The length of the pieces handed on, and of those a capture stream asks the server for: short enough
    // for a steady pause boundary, long enough to stay cheap.
    static constexpr double kChunkSeconds = 0.010;
    static constexpr double kDropoutThresholdSeconds = 0.020;

private:
    struct Piece {
        std::vector<float> samples;
        int64_t frames = 0;
        int64_t estimate = 0; // host ns
        double deviation = 0; // seconds: estimate − where the count places it
    };

    int64_t frameToNanoseconds(int64_t frame) const;
    double nextInputPosition() const;
    void establishBase();
    void recordDeviation(double deviation);
    double medianDeviation() const;
    void judgeHeld();
    void release(size_t count);
    void steer(double seconds);
    void insertSilence(int64_t frames);
    void appendOutput(size_t from);
    void emitChunks();

    int m_sampleRate;
    int m_channels;
    Output m_output;
    AudioDriftResampler m_resampler;

    std::optional<int64_t> m_startedAt;
    bool m_hasBase = false;
    int64_t m_base = 0;           // host ns of output frame 0
    int64_t m_pendingStart = 0;   // output frame index of m_pending's first frame
    std::vector<float> m_pending; // output not yet handed on (its tail can still be faded out)
    int64_t m_fadeInDone = -1;    // frames of the fade-in applied so far; < 0 when none is running
    std::deque<Piece> m_held;     // pieces not placed yet
    std::deque<double> m_deviations;
    double m_integral = 0;
};

} // namespace qv
