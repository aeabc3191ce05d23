#include "capture/RecordingClock.h"

#include "platform/HostClock.h"

namespace qv {

namespace {
constexpr int32_t kHostScale = 1'000'000'000;
}

RecordingClock::RecordingClock(TimeSource now)
    : m_now(now ? std::move(now) : TimeSource([] { return HostClock::now(); }))
    , m_totalPauseDuration(MediaTime::zero(kHostScale)) {}

MediaTime RecordingClock::now() const {
    return m_now();
}

void RecordingClock::start() {
    std::lock_guard guard(lock);
    m_startTime = now();
    m_isPaused = false;
    m_pauseStartTime = MediaTime::invalid();
    m_totalPauseDuration = MediaTime::zero(kHostScale);
    m_pauseEvents.clear();
    m_stopTime = MediaTime::invalid();
}

double RecordingClock::elapsedSeconds() {
    std::lock_guard guard(lock);
    if (!m_startTime.isValid()) {
        return 0.0;
    }
    // The host clock is read under the lock, so a resume cannot slip in between and make time go back.
    const MediaTime reference = m_isPaused && m_pauseStartTime.isValid() ? m_pauseStartTime : now();
    return ((reference - m_totalPauseDuration) - m_startTime).seconds();
}

void RecordingClock::pause() {
    std::lock_guard guard(lock);
    if (!m_isPaused) {
        m_isPaused = true;
        m_pauseStartTime = now();
    }
}

void RecordingClock::resume(MediaTime time, const std::lock_guard<std::mutex>&) {
    if (!m_isPaused || !m_pauseStartTime.isValid() || !m_startTime.isValid() || !time.isValid()) {
        return;
    }
    m_totalPauseDuration = m_totalPauseDuration + (time - m_pauseStartTime);
    m_pauseEvents.push_back({(m_pauseStartTime - m_startTime).seconds(), (time - m_startTime).seconds()});
    m_isPaused = false;
    m_pauseStartTime = MediaTime::invalid();
}

void RecordingClock::resumeNow() {
    const MediaTime time = now();
    std::lock_guard guard(lock);
    resume(time, guard);
}

void RecordingClock::stop() {
    const MediaTime time = now();
    std::lock_guard guard(lock);
    if (m_stopTime.isValid()) {
        return;
    }
    resume(time, guard);
    m_stopTime = time;
}

MediaTime RecordingClock::recordingStopTime() {
    std::lock_guard guard(lock);
    if (!m_stopTime.isValid()) {
        return MediaTime::invalid();
    }
    return m_stopTime - m_totalPauseDuration;
}

std::optional<double> RecordingClock::sampleSeconds() {
    std::lock_guard guard(lock);
    if (m_isPaused || m_stopTime.isValid()) {
        return std::nullopt;
    }
    if (!m_startTime.isValid()) {
        return 0.0;
    }
    return ((now() - m_totalPauseDuration) - m_startTime).seconds();
}

bool RecordingClock::isPaused() {
    std::lock_guard guard(lock);
    return m_isPaused;
}

MediaTime RecordingClock::totalPauseDuration() {
    std::lock_guard guard(lock);
    return m_totalPauseDuration;
}

std::vector<PauseEvent> RecordingClock::pauseEvents() {
    std::lock_guard guard(lock);
    return m_pauseEvents;
}

MediaTime RecordingClock::startTime() {
    std::lock_guard guard(lock);
    return m_startTime;
}

} // namespace qv
