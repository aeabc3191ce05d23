#include "pulse/AudioChunkTimestamper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace qv {

namespace {
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
}

AudioChunkTimestamper::AudioChunkTimestamper(int sampleRate, double resyncThresholdSeconds)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 48000)
    , m_thresholdNanoseconds(static_cast<int64_t>(std::llround(resyncThresholdSeconds * 1e9))) {}

void AudioChunkTimestamper::reset() {
    m_hasBase = false;
    m_framesSinceBase = 0;
    m_deviations.clear();
}

int64_t AudioChunkTimestamper::predictedNanoseconds() const {
    // frames · 1e9 / rate without overflow for any realistic recording length (2^63 ns ≈ 292 years).
    const int64_t whole = m_framesSinceBase / m_sampleRate;
    const int64_t rest = m_framesSinceBase % m_sampleRate;
    return m_baseNanoseconds + whole * kNanosecondsPerSecond + rest * kNanosecondsPerSecond / m_sampleRate;
}

MediaTime AudioChunkTimestamper::timestamp(MediaTime captureEstimate, int64_t frameCount) {
    if (!m_hasBase) {
        m_hasBase = true;
        m_baseNanoseconds =
            captureEstimate.isValid()
                ? captureEstimate.convertedTo(static_cast<int32_t>(kNanosecondsPerSecond)).value
                : 0;
        m_framesSinceBase = 0;
        m_deviations.clear();
    } else if (captureEstimate.isValid()) {
        // Judge the drift on the median of the last few deviations: one estimate thrown off (a late timing
        // update) moves nothing, a lasting change moves the timeline within a few chunks.
        const int64_t predicted = predictedNanoseconds();
        m_deviations.push_back(
            captureEstimate.convertedTo(static_cast<int32_t>(kNanosecondsPerSecond)).value - predicted);
        if (m_deviations.size() > kDeviationWindow) {
            m_deviations.pop_front();
        }
        std::vector<int64_t> sorted(m_deviations.begin(), m_deviations.end());
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int64_t drift = sorted[sorted.size() / 2];
        if (m_deviations.size() >= kDeviationWindow / 2 + 1 && std::llabs(drift) > m_thresholdNanoseconds) {
            m_baseNanoseconds = predicted + drift;
            m_framesSinceBase = 0;
            m_deviations.clear();
        }
    }
    int64_t pts = predictedNanoseconds();
    if (m_hasLast && pts <= m_lastNanoseconds) {
        // A resynchronisation that would step back: continue just after the last chunk instead.
        m_baseNanoseconds = m_lastNanoseconds + 1;
        m_framesSinceBase = 0;
        pts = m_baseNanoseconds;
    }
    m_framesSinceBase += frameCount > 0 ? frameCount : 0;
    m_hasLast = true;
    m_lastNanoseconds = pts;
    return MediaTime::fromNanoseconds(pts);
}

void AudioChunkTimestamper::skip(int64_t frameCount) {
    if (m_hasBase && frameCount > 0) {
        m_framesSinceBase += frameCount;
    }
}

} // namespace qv
