#include "media/TimeStretcher.h"

#include "media/MediaError.h"

#include <algorithm>

#include <rubberband/rubberband-c.h>

namespace qv {

namespace {
// The most samples handed to the library in one call.
constexpr size_t kChunk = 2048;

RubberBandState state(void* p) {
    return static_cast<RubberBandState>(p);
}
} // namespace

TimeStretcher::TimeStretcher(int sampleRate, double ratio) {
    const RubberBandOptions options = RubberBandOptionProcessRealTime | RubberBandOptionChannelsTogether |
                                      RubberBandOptionPitchHighConsistency;
    m_state = rubberband_new(static_cast<unsigned>(sampleRate), 2, options, ratio, 1.0);
    if (!m_state) {
        throw MediaError("Couldn't set up the audio speed change.");
    }
    rubberband_set_max_process_size(state(m_state), kChunk);
    // Padding the start with silence and dropping the start delay from the output lines the first output
    // sample up with the first input sample (the library's own advice for real-time mode).
    const unsigned pad = rubberband_get_preferred_start_pad(state(m_state));
    if (pad > 0) {
        std::vector<float> zeros(pad, 0.0f);
        push(zeros.data(), zeros.data(), zeros.size());
    }
    m_delayLeft = rubberband_get_start_delay(state(m_state));
}

TimeStretcher::~TimeStretcher() {
    rubberband_delete(state(m_state));
}

size_t TimeStretcher::samplesWanted() const {
    return std::max<size_t>(rubberband_get_samples_required(state(m_state)), 1);
}

void TimeStretcher::push(const float* left, const float* right, size_t count) {
    while (count > 0) {
        const size_t n = std::min(count, kChunk);
        const float* channels[2] = {left, right};
        rubberband_process(state(m_state), channels, static_cast<unsigned>(n), 0);
        left += n;
        right += n;
        count -= n;
    }
}

void TimeStretcher::finish() {
    if (m_finished) {
        return;
    }
    m_finished = true;
    const float silence[1] = {0.0f};
    const float* channels[2] = {silence, silence};
    rubberband_process(state(m_state), channels, 0, 1);
}

size_t TimeStretcher::pull(float* left, float* right, size_t count) {
    size_t taken = 0;
    while (taken < count) {
        const int available = rubberband_available(state(m_state));
        if (available <= 0) {
            break;
        }
        if (m_delayLeft > 0) {
            const size_t n = std::min(m_delayLeft, static_cast<size_t>(available));
            m_discard.resize(n * 2);
            float* channels[2] = {m_discard.data(), m_discard.data() + n};
            const unsigned got = rubberband_retrieve(state(m_state), channels, static_cast<unsigned>(n));
            m_delayLeft -= got;
            if (got == 0) {
                break;
            }
            continue;
        }
        const size_t n = std::min(count - taken, static_cast<size_t>(available));
        float* channels[2] = {left + taken, right + taken};
        const unsigned got = rubberband_retrieve(state(m_state), channels, static_cast<unsigned>(n));
        if (got == 0) {
            break;
        }
        taken += got;
    }
    return taken;
}

} // namespace qv
