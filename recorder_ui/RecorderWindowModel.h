#pragma once

#include "app/AppState.h"
#include "recorder_ui/StatusBannerContent.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qv {

/// What the recorder window reads and does, over the one AppState: the tiles' titles and menus, the
/// record control's text, the status banner and the camera area's notice, each notifying only when it
/// changes; the tiles' and buttons' actions; and the window's reactions to AppState while it is shown.
/// Every action goes to an AppState operation; operations that take time run as tasks that nobody
/// awaits, so an action returns at once. GUI thread only.
class RecorderWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qv::AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged FINAL)
    /// Whether the window's content is on screen; the view sets it. Becoming true refreshes the
    /// permissions and brings the preview in line; becoming false saves the settings and, unless a
    /// recording runs, stops the preview and lets go of the camera.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged FINAL)

    Q_PROPERTY(QStringList cameraNames READ cameraNames NOTIFY cameraNamesChanged FINAL)
    Q_PROPERTY(int checkedCameraIndex READ checkedCameraIndex NOTIFY checkedCameraIndexChanged FINAL)
    Q_PROPERTY(QString cameraTitle READ cameraTitle NOTIFY cameraTitleChanged FINAL)
    Q_PROPERTY(QStringList microphoneNames READ microphoneNames NOTIFY microphoneNamesChanged FINAL)
    Q_PROPERTY(
        int checkedMicrophoneIndex READ checkedMicrophoneIndex NOTIFY checkedMicrophoneIndexChanged FINAL)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle NOTIFY microphoneTitleChanged FINAL)
    /// "Screen", "Window" or "Region".
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged FINAL)
    Q_PROPERTY(QString recordTitle READ recordTitle NOTIFY recordTitleChanged FINAL)
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY hasBannerChanged FINAL)
    Q_PROPERTY(QString bannerMessage READ bannerMessage NOTIFY bannerMessageChanged FINAL)
    /// Empty: the banner has no button.
    Q_PROPERTY(QString bannerButtonTitle READ bannerButtonTitle NOTIFY bannerButtonTitleChanged FINAL)
    /// Why the camera area shows no live picture: the camera stopped, its access is missing, or it is off.
    Q_PROPERTY(QString cameraHint READ cameraHint NOTIFY cameraHintChanged FINAL)
    /// Whether the live picture's camera stopped delivering; the camera preview sets it (its picture
    /// knows when frames stop coming).
    Q_PROPERTY(
        bool previewStopped READ previewStopped WRITE setPreviewStopped NOTIFY previewStoppedChanged FINAL)
    /// The live picture shows but its camera stopped: its last picture stays, dimmed under the notice.
    Q_PROPERTY(bool cameraStopped READ cameraStopped NOTIFY cameraStoppedChanged FINAL)
    /// The live picture shows (the preview is on and a session exists); else the placeholder.
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY previewShownChanged FINAL)

public:
    explicit RecorderWindowModel(QObject* parent = nullptr);

    AppState* appState() const { return m_appState; }
    void setAppState(AppState* state);
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    const QStringList& cameraNames() const { return m_view.cameraNames; }
    int checkedCameraIndex() const { return m_view.checkedCameraIndex; }
    const QString& cameraTitle() const { return m_view.cameraTitle; }
    const QStringList& microphoneNames() const { return m_view.microphoneNames; }
    int checkedMicrophoneIndex() const { return m_view.checkedMicrophoneIndex; }
    const QString& microphoneTitle() const { return m_view.microphoneTitle; }
    const QString& mode() const { return m_view.mode; }
    const QString& recordTitle() const { return m_view.recordTitle; }
    bool hasBanner() const { return m_view.banner.has_value(); }
    QString bannerMessage() const { return m_view.banner ? m_view.banner->message : QString(); }
    QString bannerButtonTitle() const {
        return m_view.banner && m_view.banner->buttonTitle ? *m_view.banner->buttonTitle : QString();
    }
    const QString& cameraHint() const { return m_view.cameraHint; }
    bool previewShown() const { return m_view.previewShown; }
    bool previewStopped() const { return m_previewStopped; }
    void setPreviewStopped(bool stopped);
    bool cameraStopped() const { return m_view.cameraStopped; }

    /// Camera menu: selects the camera and turns the camera on (rebuilding the preview session when it
    /// is on already).
    Q_INVOKABLE void chooseCamera(int index);
    Q_INVOKABLE void chooseCameraOff();
    /// Microphone menu: selects the microphone and turns the microphone on.
    Q_INVOKABLE void chooseMicrophone(int index);
    Q_INVOKABLE void chooseMicrophoneOff();
    Q_INVOKABLE void toggleSystemAudio();
    /// "Screen", "Window" or "Region"; anything else is ignored.
    Q_INVOKABLE void chooseMode(const QString& mode);
    Q_INVOKABLE void record();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stop();
    /// Runs the recovery action of the banner's permission.
    Q_INVOKABLE void runBannerAction();

signals:
    void appStateChanged();
    void shownChanged();
    void cameraNamesChanged();
    void checkedCameraIndexChanged();
    void cameraTitleChanged();
    void microphoneNamesChanged();
    void checkedMicrophoneIndexChanged();
    void microphoneTitleChanged();
    void modeChanged();
    void recordTitleChanged();
    void hasBannerChanged();
    void bannerMessageChanged();
    void bannerButtonTitleChanged();
    void cameraHintChanged();
    void previewShownChanged();
    void previewStoppedChanged();
    void cameraStoppedChanged();

private:
    struct View {
        QStringList cameraNames;
        int checkedCameraIndex = -1;
        QString cameraTitle = QStringLiteral("Camera");
        QStringList microphoneNames;
        int checkedMicrophoneIndex = -1;
        QString microphoneTitle = QStringLiteral("Microphone");
        QString mode = QStringLiteral("Screen");
        QString recordTitle = QStringLiteral("Record Screen");
        std::optional<StatusBannerContent> banner;
        QString cameraHint;
        bool previewShown = false;
        bool cameraStopped = false;
    };
    View computeView() const;
    void refreshView();

    void cameraEnabledDidChange();
    void micEnabledDidChange();
    void selectedModeDidChange();

    QPointer<AppState> m_appState;
    QList<QMetaObject::Connection> m_connections;
    bool m_shown = false;
    bool m_previewStopped = false;
    View m_view;
};

} // namespace qv
