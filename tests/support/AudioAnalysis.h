#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv::test {

// The frequency (Hz) with the most energy in one channel of interleaved float samples, over `frames`
// frames from `firstFrame` (0 = to the end), resolved to well under 1 Hz for a steady tone. 0 when there
// are no samples.
double dominantFrequency(const std::vector<float>& interleaved, int channels, int channel, int sampleRate,
                         size_t firstFrame = 0, size_t frames = 0);

// Root-mean-square level of one channel over the same kind of range.
double rmsLevel(const std::vector<float>& interleaved, int channels, int channel, size_t firstFrame = 0,
                size_t frames = 0);

// The amplitude of the `frequency` Hz component of one channel (a full-scale sine gives 1), over the
// same kind of range.
double toneLevel(const std::vector<float>& interleaved, int channels, int channel, int sampleRate,
                 double frequency, size_t firstFrame = 0, size_t frames = 0);

// The first frame from `firstFrame` on whose sample in `channel` reaches `threshold` in magnitude; none
// when no sample does.
std::optional<size_t> firstFrameAbove(const std::vector<float>& interleaved, int channels, int channel,
                                      float threshold, size_t firstFrame = 0);

// A tone played into the sound server's default output by an ffmpeg process, at real-time speed, until
// `stop()` or destruction (the process is ended by its id).
class TonePlayer {
public:
    TonePlayer(double frequency, double seconds, double amplitude = 0.5);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Returns once the player's stream plays on the sound server (false when it does not within 30 s):
    // starting ffmpeg takes a while on a loaded machine.
    bool waitUntilPlaying() const;
    void stop();

private:
    pid_t m_pid = -1;
};

} // namespace qv::test
