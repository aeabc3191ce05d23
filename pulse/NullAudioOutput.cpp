#include "pulse/NullAudioOutput.h"

#include "platform/HostClock.h"

#include <algorithm>

namespace qv {

NullAudioOutput::NullAudioOutput(size_t bufferFrames)
    : m_bufferFrames(std::max<size_t>(bufferFrames, 64)) {}

void NullAudioOutput::advance() {
    if (!m_runningSince) {
        return;
    }
    const int64_t now = HostClock::nowNanoseconds();
    const double heard = static_cast<double>(now - *m_runningSince) * kSampleRate / 1e9 + m_playedFraction;
    m_runningSince = now;
    const auto whole = static_cast<int64_t>(heard);
    m_playedFraction = heard - static_cast<double>(whole);
    m_played += whole;
    if (m_played >= m_written) {
        // Everything written has been heard: the clock waits for more instead of running ahead.
        m_played = m_written;
        m_playedFraction = 0;
    }
}

size_t NullAudioOutput::writableFrames() {
    std::lock_guard guard(m_lock);
    advance();
    const int64_t queued = m_written - m_played;
    return queued >= static_cast<int64_t>(m_bufferFrames) ? 0 : m_bufferFrames - static_cast<size_t>(queued);
}

size_t NullAudioOutput::write(const float*, size_t frames) {
    std::lock_guard guard(m_lock);
    advance();
    const int64_t queued = m_written - m_played;
    const size_t room =
        queued >= static_cast<int64_t>(m_bufferFrames) ? 0 : m_bufferFrames - static_cast<size_t>(queued);
    const size_t taken = std::min(room, frames);
    m_written += static_cast<int64_t>(taken);
    return taken;
}

void NullAudioOutput::flush() {
    std::lock_guard guard(m_lock);
    advance();
    m_written = 0;
    m_played = 0;
    m_playedFraction = 0;
}

void NullAudioOutput::setPaused(bool paused) {
    std::lock_guard guard(m_lock);
    advance();
    if (paused) {
        m_runningSince.reset();
    } else if (!m_runningSince) {
        m_runningSince = HostClock::nowNanoseconds();
    }
}

int64_t NullAudioOutput::playedFrames() {
    std::lock_guard guard(m_lock);
    advance();
    return m_played;
}

} // namespace qv
