#include "app/AppRecording.h"

#include "app/ObservedValue.h"
#include "capture/RecordingSession.h"
#include "platform/HostClock.h"
#include "platform/Log.h"

#include <cstdio>

namespace qv {

AppRecording::AppRecording(QObject* parent)
    : QObject(parent) {}

AppRecording::~AppRecording() = default;

void AppRecording::setIsRecording(bool value) {
    assignIfChanged(this, m_isRecording, value, &AppRecording::isRecordingChanged);
}

void AppRecording::setIsPaused(bool value) {
    assignIfChanged(this, m_isPaused, value, &AppRecording::isPausedChanged);
}

void AppRecording::setRecordingSeconds(qint64 value) {
    assignIfChanged(this, m_recordingSeconds, value, &AppRecording::recordingSecondsChanged);
}

void AppRecording::setTimerString(const QString& value) {
    assignIfChanged(this, m_timerString, value, &AppRecording::timerStringChanged);
}

void AppRecording::setIsStartingRecording(bool value) {
    assignIfChanged(this, m_isStartingRecording, value, &AppRecording::isStartingRecordingChanged);
}

void AppRecording::setIsStoppingRecording(bool value) {
    assignIfChanged(this, m_isStoppingRecording, value, &AppRecording::isStoppingRecordingChanged);
}

void AppRecording::setRecordingSession(const std::shared_ptr<qv::RecordingSession>& value) {
    // A reference without equality: every assignment is a change.
    m_recordingSession = value;
    emit recordingSessionChanged();
}

void AppRecording::log(const std::string& text) {
    if (logEnabled(LogLevel::info)) {
        logMessage(LogLevel::info, "recording", text);
    }
}

std::string AppRecording::secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

QString AppRecording::elapsedTimeText(qint64 seconds) {
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(seconds / 60),
                             static_cast<long long>(seconds % 60));
}

void AppRecording::startRecordingTimer() {
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(1000);
    connect(m_timer.get(), &QTimer::timeout, this, &AppRecording::recordingTimerTick);
    m_timer->start();
}

void AppRecording::recordingTimerTick() {
    if (m_isPaused) {
        return;
    }
    setRecordingSeconds(m_recordingSeconds + 1);
    setTimerString(elapsedTimeText(m_recordingSeconds));
}

void AppRecording::resetElapsedTime() {
    setRecordingSeconds(0);
    setTimerString(QStringLiteral("00:00"));
    m_timer.reset();
}

void AppRecording::togglePause() {
    if (!m_isRecording) {
        return;
    }
    setIsPaused(!m_isPaused);
    const std::shared_ptr<RecordingSession> session = m_recordingSession;
    if (!session) {
        return;
    }
    if (m_isPaused) {
        session->clock->pause();
        log("paused at " + secondsText(HostClock::nowSeconds()));
    } else {
        session->clock->resumeNow();
        log("resumed at " + secondsText(HostClock::nowSeconds()));
    }
    // A recording that is killed later keeps its pauses.
    session->writeMetadata();
}

} // namespace qv
