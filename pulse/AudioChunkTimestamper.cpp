#include "pulse/AudioChunkTimestamper.h"

#include "platform/HostClock.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr size_t kDeviationWindow = 5;
// The loop that steers the ratio: critically damped (ki = kp² / 4), settling in about ten seconds. A
// device 1000 ppm off is followed within about 4 ms; estimate jitter of a few milliseconds moves the
// ratio by a few hundred ppm at most, far below a pitch change anyone can hear.
constexpr double kProportional = 0.2; // per second
constexpr double kIntegral = 0.01;    // per second²
// A device that runs faster than the correction can absorb (beyond ±0.3 %) is cut back once it is this
// far ahead; the last resort, never reached by a device within its rated accuracy.
constexpr double kOverrunSeconds = 0.050;
// Sound that comes late is judged once sound has come in at its own pace for this long after it; it is
// held (and so handed on late) meanwhile, at most this much of it.
constexpr double kJudgeAfterSeconds = 0.1;
constexpr double kMaximumHoldSeconds = 2.0;
// The start is placed on the median of this much sound (and at least five pieces).
constexpr double kBaseSeconds = 0.1;
constexpr size_t kBasePieces = 5;
constexpr double kFadeSeconds = 0.005;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

AudioChunkTimestamper::AudioChunkTimestamper(int sampleRate, int channels, Output output)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 48000)
    , m_channels(channels > 0 ? channels : 2)
    , m_output(std::move(output))
    , m_resampler(m_sampleRate, m_channels) {}

void AudioChunkTimestamper::start(int64_t startedAtNanoseconds) {
    std::vector<float> discarded;
    m_resampler.drain(discarded);
    m_resampler.setRatio(1.0);
    m_startedAt = startedAtNanoseconds;
    m_hasBase = false;
    m_base = 0;
    m_pendingStart = 0;
    m_pending.clear();
    m_fadeInDone = -1;
    m_held.clear();
    m_deviations.clear();
    m_integral = 0;
}

int64_t AudioChunkTimestamper::frameToNanoseconds(int64_t frame) const {
    // frame · 1e9 / rate without overflow for any realistic recording length.
    return m_base + frame / m_sampleRate * HostClock::kNanosecondsPerSecond +
           frame % m_sampleRate * HostClock::kNanosecondsPerSecond / m_sampleRate;
}

double AudioChunkTimestamper::nextInputPosition() const {
    return static_cast<double>(m_pendingStart) + static_cast<double>(m_pending.size() / m_channels) +
           m_resampler.delayFrames();
}

void AudioChunkTimestamper::addPiece(const float* samples, int64_t frames, int64_t captureEstimate) {
    if (frames <= 0) {
        return;
    }
    Piece piece;
    piece.samples.assign(samples, samples + frames * m_channels);
    piece.frames = frames;
    piece.estimate = captureEstimate;
    if (!m_hasBase) {
        m_held.push_back(std::move(piece));
        int64_t heldFrames = 0;
        for (const auto& p : m_held) {
            heldFrames += p.frames;
        }
        if ((heldFrames >= kBaseSeconds * m_sampleRate && m_held.size() >= kBasePieces) ||
            heldFrames >= 5 * kBaseSeconds * m_sampleRate) {
            establishBase();
        }
        return;
    }
    double position = nextInputPosition();
    for (const auto& p : m_held) {
        position += static_cast<double>(p.frames) * ratio();
    }
    const double predicted = static_cast<double>(m_base) + position * 1e9 / m_sampleRate;
    piece.deviation = (static_cast<double>(captureEstimate) - predicted) / 1e9;
    recordDeviation(piece.deviation);
    m_held.push_back(std::move(piece));
    judgeHeld();
}

void AudioChunkTimestamper::establishBase() {
    // Each held piece says where the first one began; the median of what they say is the start.
    std::vector<double> starts;
    int64_t offset = 0;
    for (const auto& p : m_held) {
        starts.push_back(static_cast<double>(p.estimate) - static_cast<double>(offset) * 1e9 / m_sampleRate);
        offset += p.frames;
    }
    const auto base = static_cast<int64_t>(std::llround(median(starts)));
    m_hasBase = true;
    m_base = base;
    if (m_startedAt && base - *m_startedAt > static_cast<int64_t>(kDropoutThresholdSeconds * 1e9)) {
        // An output that was idle may take a while to produce its first sound after capture began
        // (PulseAudio's null sink sleeps up to 2 s between renders while nothing plays). Those first
        // moments were silent: they are silence in the recording, which so begins when capture began.
        m_base = *m_startedAt;
        const auto frames =
            static_cast<int64_t>(std::llround(static_cast<double>(base - *m_startedAt) * m_sampleRate / 1e9));
        m_pending.assign(static_cast<size_t>(frames) * m_channels, 0.0f);
        m_fadeInDone = 0;
    }
    m_startedAt.reset();
    for (size_t i = 0; i < m_held.size(); ++i) {
        m_held[i].deviation = (starts[i] - static_cast<double>(base)) / 1e9;
        recordDeviation(m_held[i].deviation);
    }
    release(m_held.size());
}

void AudioChunkTimestamper::recordDeviation(double deviation) {
    m_deviations.push_back(deviation);
    if (m_deviations.size() > kDeviationWindow) {
        m_deviations.pop_front();
    }
}

double AudioChunkTimestamper::medianDeviation() const {
    return median(std::vector<double>(m_deviations.begin(), m_deviations.end()));
}

void AudioChunkTimestamper::judgeHeld() {
    const auto suspect = std::find_if(m_held.begin(), m_held.end(),
                                      [](const Piece& p) { return p.deviation > kDropoutThresholdSeconds; });
    const double drift = medianDeviation();
    if (suspect == m_held.end()) {
        if (drift < -kOverrunSeconds && !m_held.empty()) {
            // More sound than time: the device runs faster than the correction can follow. Cut the
            // surplus (faded, like a gap) rather than let the sound run ever further ahead.
            const auto surplus = static_cast<int64_t>(std::llround(-drift * m_sampleRate));
            insertSilence(0);
            int64_t cut = 0;
            while (cut < surplus && !m_held.empty()) {
                Piece& p = m_held.front();
                const int64_t n = std::min(surplus - cut, p.frames);
                p.samples.erase(p.samples.begin(), p.samples.begin() + n * m_channels);
                p.frames -= n;
                cut += n;
                if (p.frames == 0) {
                    m_held.pop_front();
                }
            }
            for (auto& d : m_deviations) {
                d += static_cast<double>(cut) / m_sampleRate;
            }
        }
        release(m_held.size());
        return;
    }
    // Sound that comes late is either a loss (every piece after it is late by the same amount) or a
    // backlog (a sound server that stalled on a loaded machine hands on what it held back all at once: the
    // first pieces late by up to the stall, the rest on time again) or one late estimate. Which one shows
    // once sound has come in at its own pace for a while after the suspect: the latest pieces tell.
    const auto at = static_cast<size_t>(suspect - m_held.begin());
    int64_t heldFrames = 0;
    for (size_t i = at; i < m_held.size(); ++i) {
        heldFrames += m_held[i].frames;
    }
    const bool clear = m_held.back().estimate - m_held[at].estimate >= kJudgeAfterSeconds * 1e9 &&
                       m_held.size() - at >= kDeviationWindow;
    if (!clear && heldFrames < kMaximumHoldSeconds * m_sampleRate) {
        release(at); // hold from the suspect on until it is clear
        return;
    }
    std::vector<double> latest;
    for (size_t i = m_held.size() - std::min(kDeviationWindow, m_held.size() - at); i < m_held.size(); ++i) {
        latest.push_back(m_held[i].deviation);
    }
    const double gap = median(latest);
    if (gap <= kDropoutThresholdSeconds) {
        // Nothing was lost: the late pieces are placed by the count, and the steering sees the latest.
        m_deviations.assign(latest.begin(), latest.end());
        release(m_held.size());
        return;
    }
    // The device lost sound before the suspect piece: silence fills the gap exactly.
    const auto frames = static_cast<int64_t>(std::llround(gap * m_sampleRate));
    release(at);
    insertSilence(frames);
    const double moved = static_cast<double>(frames) / m_sampleRate;
    m_deviations.clear();
    for (auto& p : m_held) {
        p.deviation -= moved;
        recordDeviation(p.deviation);
    }
    release(m_held.size());
}

void AudioChunkTimestamper::release(size_t count) {
    for (size_t i = 0; i < count && !m_held.empty(); ++i) {
        Piece& piece = m_held.front();
        steer(static_cast<double>(piece.frames) / m_sampleRate);
        const size_t from = m_pending.size();
        m_resampler.process(piece.samples.data(), piece.frames, m_pending);
        appendOutput(from);
        m_held.pop_front();
    }
    emitChunks();
}

void AudioChunkTimestamper::steer(double seconds) {
    const double error = medianDeviation();
    // Sound that the estimates put later than the count (error > 0) means the device delivers fewer frames
    // than the host's time: stretch it (ratio > 1).
    m_integral =
        std::clamp(m_integral + kIntegral * error * seconds, -kMaximumCorrection, kMaximumCorrection);
    const double correction =
        std::clamp(kProportional * error + m_integral, -kMaximumCorrection, kMaximumCorrection);
    m_resampler.setRatio(1.0 + correction);
}

void AudioChunkTimestamper::insertSilence(int64_t frames) {
    // The end of the sound before the gap comes out of the filter and fades out; the sound after it
    // fades in.
    const size_t from = m_pending.size();
    m_resampler.drain(m_pending);
    appendOutput(from);
    const int64_t pendingFrames = static_cast<int64_t>(m_pending.size()) / m_channels;
    const int64_t fade = std::min<int64_t>(pendingFrames, std::llround(kFadeSeconds * m_sampleRate));
    for (int64_t k = 0; k < fade; ++k) {
        const double gain =
            0.5 + 0.5 * std::cos(M_PI * static_cast<double>(k + 1) / static_cast<double>(fade));
        float* frame = m_pending.data() + (pendingFrames - fade + k) * m_channels;
        for (int c = 0; c < m_channels; ++c) {
            frame[c] = static_cast<float>(frame[c] * gain);
        }
    }
    if (frames > 0) {
        m_pending.insert(m_pending.end(), static_cast<size_t>(frames) * m_channels, 0.0f);
    }
    m_fadeInDone = 0;
    emitChunks();
}

void AudioChunkTimestamper::addHole(int64_t frames) {
    if (!m_hasBase) {
        // Nothing placed yet: the start is placed on the estimates of the sound that follows.
        return;
    }
    release(m_held.size());
    insertSilence(static_cast<int64_t>(std::llround(static_cast<double>(frames) * ratio())));
}

void AudioChunkTimestamper::appendOutput(size_t from) {
    if (m_fadeInDone < 0) {
        return;
    }
    const auto fade = static_cast<int64_t>(std::llround(kFadeSeconds * m_sampleRate));
    for (size_t i = from; i + m_channels <= m_pending.size() && m_fadeInDone < fade; i += m_channels) {
        const double gain =
            0.5 - 0.5 * std::cos(M_PI * static_cast<double>(m_fadeInDone) / static_cast<double>(fade));
        for (int c = 0; c < m_channels; ++c) {
            m_pending[i + c] = static_cast<float>(m_pending[i + c] * gain);
        }
        ++m_fadeInDone;
    }
    if (m_fadeInDone >= fade) {
        m_fadeInDone = -1;
    }
}

void AudioChunkTimestamper::emitChunks() {
    // The last few milliseconds stay behind, so a gap found next can still fade them out.
    const auto chunk = static_cast<int64_t>(std::llround(kChunkSeconds * m_sampleRate));
    const auto keep = static_cast<int64_t>(std::llround(kFadeSeconds * m_sampleRate));
    while (static_cast<int64_t>(m_pending.size()) / m_channels >= chunk + keep) {
        AudioSampleBuffer out;
        out.format = AudioSampleFormat::Float32;
        out.sampleRate = m_sampleRate;
        out.channels = m_channels;
        out.presentationTime = MediaTime::fromNanoseconds(frameToNanoseconds(m_pendingStart));
        const auto end = m_pending.begin() + chunk * m_channels;
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_pending.data());
        out.bytes.assign(bytes, bytes + chunk * m_channels * sizeof(float));
        m_pending.erase(m_pending.begin(), end);
        m_pendingStart += chunk;
        if (m_output) {
            m_output(std::move(out));
        }
    }
}

} // namespace qv
