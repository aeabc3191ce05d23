#pragma once

#include <cstdint>
#include <vector>

struct SwrContext;

namespace qv {

// Resamples interleaved 32-bit float sound by a ratio close to 1 that may change from one call to the
// next, without any step in the waveform: a live device whose clock runs a little fast or slow against
// the host clock is stretched or squeezed onto the host's time instead of being cut or padded.
// (libswresample's sample-rate compensation on a windowed-sinc resampler.)
//
// Not thread-safe: one capture thread owns it.
class AudioDriftResampler {
public:
    // Throws PlatformError when the resampler cannot be set up.
    AudioDriftResampler(int sampleRate, int channels);
    ~AudioDriftResampler();
    AudioDriftResampler(const AudioDriftResampler&) = delete;
    AudioDriftResampler& operator=(const AudioDriftResampler&) = delete;

    // Output frames per input frame for the sound that follows (1 = unchanged). Applied with a
    // resolution of about one part per million.
    void setRatio(double ratio);
    double ratio() const { return m_ratio; }

    // Resamples `frames` frames and appends the result to `out` (interleaved). Returns the frames added.
    // The filter holds back a few frames, which come out with the next call (or `drain`).
    int64_t process(const float* in, int64_t frames, std::vector<float>& out);
    // Hands out what the filter still holds (the end of the sound, as if silence followed) and starts
    // over as new: the next sound is not blended with what came before.
    int64_t drain(std::vector<float>& out);

    // Output frames by which the sound handed out lags the sound given: where the next input frame will
    // land, counted from the end of what was handed out.
    double delayFrames() const;

private:
    void open();

    int m_sampleRate;
    int m_channels;
    double m_ratio = 1.0;
    SwrContext* m_swr = nullptr;
};

} // namespace qv
