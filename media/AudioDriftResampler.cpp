#include "media/AudioDriftResampler.h"

#include "platform/PlatformError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>
#include <cmath>

namespace qv {

namespace {
// The compensation is given as "so many frames more over so many frames": spread over ten seconds of
// output, one frame is 2 ppm at 48 kHz. It is renewed with every call long before it runs out.
constexpr int kCompensationSeconds = 10;
} // namespace

AudioDriftResampler::AudioDriftResampler(int sampleRate, int channels)
    : m_sampleRate(sampleRate)
    , m_channels(channels) {
    if (sampleRate < 1000 || sampleRate > 384000 || channels < 1 || channels > 16) {
        throw PlatformError("The audio resampling format is not supported.");
    }
    open();
}

AudioDriftResampler::~AudioDriftResampler() {
    swr_free(&m_swr);
}

void AudioDriftResampler::open() {
    swr_free(&m_swr);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, m_channels);
    const int rc = swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_FLT, m_sampleRate, &layout,
                                       AV_SAMPLE_FMT_FLT, m_sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (rc < 0 || !m_swr || swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        throw PlatformError("The audio resampler could not be set up.");
    }
    // Resample from the very first frame, even at a ratio of 1: turning the filter on later would shift
    // the sound by its delay in the middle of the recording.
    const int distance = kCompensationSeconds * m_sampleRate;
    const int delta = static_cast<int>(std::lround((m_ratio - 1.0) * distance));
    if (swr_set_compensation(m_swr, delta, distance) < 0) {
        swr_free(&m_swr);
        throw PlatformError("The audio resampler could not be set up.");
    }
}

void AudioDriftResampler::setRatio(double ratio) {
    if (!std::isfinite(ratio) || ratio <= 0.5 || ratio >= 2.0) {
        return;
    }
    m_ratio = ratio;
    const int distance = kCompensationSeconds * m_sampleRate;
    swr_set_compensation(m_swr, static_cast<int>(std::lround((ratio - 1.0) * distance)), distance);
}

int64_t AudioDriftResampler::process(const float* in, int64_t frames, std::vector<float>& out) {
    if (frames <= 0) {
        return 0;
    }
    const int inCount = static_cast<int>(std::min<int64_t>(frames, INT_MAX / 4));
    const int capacity = swr_get_out_samples(m_swr, inCount) + 64;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(capacity) * m_channels);
    auto* outPtr = reinterpret_cast<uint8_t*>(out.data() + at);
    const auto* inPtr = reinterpret_cast<const uint8_t*>(in);
    const int produced = swr_convert(m_swr, &outPtr, capacity, &inPtr, inCount);
    out.resize(at + static_cast<size_t>(std::max(produced, 0)) * m_channels);
    return std::max(produced, 0);
}

int64_t AudioDriftResampler::drain(std::vector<float>& out) {
    const int capacity = swr_get_out_samples(m_swr, 0) + 64;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(capacity) * m_channels);
    auto* outPtr = reinterpret_cast<uint8_t*>(out.data() + at);
    const int produced = swr_convert(m_swr, &outPtr, capacity, nullptr, 0);
    out.resize(at + static_cast<size_t>(std::max(produced, 0)) * m_channels);
    open();
    return std::max(produced, 0);
}

double AudioDriftResampler::delayFrames() const {
    // In units of 1/(rate · 1000) s for a sub-frame answer.
    return static_cast<double>(swr_get_delay(m_swr, static_cast<int64_t>(m_sampleRate) * 1000)) / 1000.0;
}

} // namespace qv
