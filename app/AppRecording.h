#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <string>

namespace qv {

class RecordingSession;

/// The running recording as the views see it: whether one runs, is paused, starts or stops, its elapsed
/// time and its session; and the pause. The application state (`AppState::recording`) owns the one
/// instance and runs the start and the stop, which set these values; used on the GUI thread only.
class AppRecording : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state owns the recording.")

    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged FINAL)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged FINAL)
    Q_PROPERTY(qint64 recordingSeconds READ recordingSeconds NOTIFY recordingSecondsChanged FINAL)
    /// The elapsed time as "%02d:%02d" of minutes and seconds.
    Q_PROPERTY(QString timerString READ timerString NOTIFY timerStringChanged FINAL)
    Q_PROPERTY(bool isStartingRecording READ isStartingRecording NOTIFY isStartingRecordingChanged FINAL)
    Q_PROPERTY(bool isStoppingRecording READ isStoppingRecording NOTIFY isStoppingRecordingChanged FINAL)
    /// The running session; a reference without equality, so every assignment notifies.
    Q_PROPERTY(std::shared_ptr<qv::RecordingSession> recordingSession READ recordingSession NOTIFY
                   recordingSessionChanged FINAL)

public:
    explicit AppRecording(QObject* parent = nullptr);
    ~AppRecording() override;

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    qint64 recordingSeconds() const { return m_recordingSeconds; }
    const QString& timerString() const { return m_timerString; }
    bool isStartingRecording() const { return m_isStartingRecording; }
    bool isStoppingRecording() const { return m_isStoppingRecording; }
    const std::shared_ptr<qv::RecordingSession>& recordingSession() const { return m_recordingSession; }

    /// Pauses or resumes the running recording (its clock, and the pauses in its metadata); nothing
    /// outside a recording.
    Q_INVOKABLE void togglePause();

    // Set by the application state's start and stop (and by tests); each notifies only on a change.
    void setIsRecording(bool value);
    void setIsPaused(bool value);
    void setRecordingSeconds(qint64 value);
    void setTimerString(const QString& value);
    void setIsStartingRecording(bool value);
    void setIsStoppingRecording(bool value);
    void setRecordingSession(const std::shared_ptr<qv::RecordingSession>& value);

    /// The one-second timer of the elapsed-time text, from now on.
    void startRecordingTimer();
    void recordingTimerTick();
    /// Back to no elapsed time, the timer stopped (the stop).
    void resetElapsedTime();
    /// "%02d:%02d" of minutes and seconds; minutes are not folded into hours.
    static QString elapsedTimeText(qint64 seconds);

    /// Writes `text` to the recording's log when QUORVANE_LOG asks for information.
    static void log(const std::string& text);
    /// `seconds` with six decimals, for the log.
    static std::string secondsText(double seconds);

signals:
    void isRecordingChanged();
    void isPausedChanged();
    void recordingSecondsChanged();
    void timerStringChanged();
    void isStartingRecordingChanged();
    void isStoppingRecordingChanged();
    void recordingSessionChanged();

private:
    bool m_isRecording{false};
    bool m_isPaused{false};
    qint64 m_recordingSeconds{0};
    QString m_timerString{QStringLiteral("00:00")};
    bool m_isStartingRecording{false};
    bool m_isStoppingRecording{false};
    std::shared_ptr<qv::RecordingSession> m_recordingSession{};
    std::unique_ptr<QTimer> m_timer;
};

} // namespace qv
