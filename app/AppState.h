#pragma once

#include "app/PreferenceStore.h"
#include "app/PreviewWindowOpener.h"
#include "capture/RecordingSession.h"
#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"
#include "model/CursorEditConfiguration.h"
#include "model/CustomBackgroundItem.h"
#include "model/FrameRate.h"
#include "model/Geometry.h"
#include "model/MainPaletteControl.h"
#include "model/PermissionSnapshot.h"
#include "model/PermissionSummary.h"
#include "model/QualityPreset.h"
#include "model/RecordingMode.h"
#include "model/Uuid.h"
#include "pulse/AudioSources.h"
#include "v4l2/CameraDevice.h"
#include "web/AppAuthService.h"
#include "web/AppAuthSession.h"
#include "x11/ShareableContent.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QWindow;

namespace qv {

/// The one observable state of the application: what the recorder, its menus and its windows show, and
/// the operations that change it. Created once by the application delegate and kept for the life of the
/// process; used on the GUI thread only.
///
/// Every observed property notifies only on a real change: values compare field by field, platform
/// objects (displays, windows, devices) by their identity on the system, a not-a-number padding always
/// counts as changed, and a reference without equality (the recording session) notifies on every
/// assignment. A value that does not change is still stored, silently.
class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one AppState.")

    Q_PROPERTY(bool isRecording READ isRecording WRITE setIsRecording NOTIFY isRecordingChanged FINAL)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged FINAL)
    Q_PROPERTY(qint64 recordingSeconds READ recordingSeconds WRITE setRecordingSeconds NOTIFY
                   recordingSecondsChanged FINAL)
    Q_PROPERTY(QString timerString READ timerString WRITE setTimerString NOTIFY timerStringChanged FINAL)
    Q_PROPERTY(std::vector<qv::PermissionSummary> permissionSummaries READ permissionSummaries WRITE
                   setPermissionSummaries NOTIFY permissionSummariesChanged FINAL)
    Q_PROPERTY(std::optional<QString> lastBlockingError READ lastBlockingError WRITE setLastBlockingError
                   NOTIFY lastBlockingErrorChanged FINAL)
    Q_PROPERTY(std::optional<qv::MainPaletteControl> lastBlockingErrorAnchor READ lastBlockingErrorAnchor
                   WRITE setLastBlockingErrorAnchor NOTIFY lastBlockingErrorAnchorChanged FINAL)
    Q_PROPERTY(std::optional<qv::AppAuthSession> authSession READ authSession WRITE setAuthSession NOTIFY
                   authSessionChanged FINAL)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating WRITE setIsAuthenticating NOTIFY
                   isAuthenticatingChanged FINAL)
    Q_PROPERTY(
        std::optional<QString> authError READ authError WRITE setAuthError NOTIFY authErrorChanged FINAL)
    Q_PROPERTY(qv::RecordingMode selectedMode READ selectedMode WRITE setSelectedMode NOTIFY
                   selectedModeChanged FINAL)
    Q_PROPERTY(qv::QualityPreset selectedQuality READ selectedQuality WRITE setSelectedQuality NOTIFY
                   selectedQualityChanged FINAL)
    Q_PROPERTY(qv::FrameRate selectedFrameRate READ selectedFrameRate WRITE setSelectedFrameRate NOTIFY
                   selectedFrameRateChanged FINAL)
    Q_PROPERTY(qv::BackgroundStyle backgroundStyle READ backgroundStyle WRITE setBackgroundStyle NOTIFY
                   backgroundStyleChanged FINAL)
    Q_PROPERTY(double backgroundPadding READ backgroundPadding WRITE setBackgroundPadding NOTIFY
                   backgroundPaddingChanged FINAL)
    Q_PROPERTY(qv::CanvasAspectRatio canvasAspectRatio READ canvasAspectRatio WRITE setCanvasAspectRatio
                   NOTIFY canvasAspectRatioChanged FINAL)
    Q_PROPERTY(std::optional<QString> customBackgroundImagePath READ customBackgroundImagePath WRITE
                   setCustomBackgroundImagePath NOTIFY customBackgroundImagePathChanged FINAL)
    Q_PROPERTY(std::optional<QImage> customBackgroundThumbnail READ customBackgroundThumbnail WRITE
                   setCustomBackgroundThumbnail NOTIFY customBackgroundThumbnailChanged FINAL)
    Q_PROPERTY(std::vector<qv::CustomBackgroundItem> customBackgrounds READ customBackgrounds WRITE
                   setCustomBackgrounds NOTIFY customBackgroundsChanged FINAL)
    Q_PROPERTY(std::optional<qv::Uuid> selectedCustomBackgroundID READ selectedCustomBackgroundID WRITE
                   setSelectedCustomBackgroundID NOTIFY selectedCustomBackgroundIDChanged FINAL)
    Q_PROPERTY(qv::CursorEditConfiguration cursorEditConfiguration READ cursorEditConfiguration WRITE
                   setCursorEditConfiguration NOTIFY cursorEditConfigurationChanged FINAL)
    Q_PROPERTY(bool systemAudioEnabled READ systemAudioEnabled WRITE setSystemAudioEnabled NOTIFY
                   systemAudioEnabledChanged FINAL)
    Q_PROPERTY(bool cameraEnabled READ cameraEnabled WRITE setCameraEnabled NOTIFY cameraEnabledChanged FINAL)
    Q_PROPERTY(bool cameraPreviewVisible READ cameraPreviewVisible WRITE setCameraPreviewVisible NOTIFY
                   cameraPreviewVisibleChanged FINAL)
    Q_PROPERTY(bool micEnabled READ micEnabled WRITE setMicEnabled NOTIFY micEnabledChanged FINAL)
    Q_PROPERTY(std::vector<qv::ShareableDisplay> availableDisplays READ availableDisplays WRITE
                   setAvailableDisplays NOTIFY availableDisplaysChanged FINAL)
    Q_PROPERTY(std::vector<qv::ShareableWindow> availableWindows READ availableWindows WRITE
                   setAvailableWindows NOTIFY availableWindowsChanged FINAL)
    Q_PROPERTY(std::vector<qv::CameraDevice> availableCameras READ availableCameras WRITE setAvailableCameras
                   NOTIFY availableCamerasChanged FINAL)
    Q_PROPERTY(std::vector<qv::AudioSource> availableMics READ availableMics WRITE setAvailableMics NOTIFY
                   availableMicsChanged FINAL)
    Q_PROPERTY(std::optional<qv::ShareableWindow> selectedWindow READ selectedWindow WRITE setSelectedWindow
                   NOTIFY selectedWindowChanged FINAL)
    Q_PROPERTY(std::optional<qv::CameraDevice> selectedCamera READ selectedCamera WRITE setSelectedCamera
                   NOTIFY selectedCameraChanged FINAL)
    Q_PROPERTY(std::optional<qv::AudioSource> selectedMic READ selectedMic WRITE setSelectedMic NOTIFY
                   selectedMicChanged FINAL)
    Q_PROPERTY(std::optional<qv::Rect> selectedRegion READ selectedRegion WRITE setSelectedRegion NOTIFY
                   selectedRegionChanged FINAL)
    Q_PROPERTY(std::shared_ptr<qv::RecordingSession> recordingSession READ recordingSession WRITE
                   setRecordingSession NOTIFY recordingSessionChanged FINAL)
    Q_PROPERTY(qv::PermissionSnapshot permissionSnapshot READ permissionSnapshot WRITE setPermissionSnapshot
                   NOTIFY permissionSnapshotChanged FINAL)
    Q_PROPERTY(bool isStoppingRecording READ isStoppingRecording WRITE setIsStoppingRecording NOTIFY
                   isStoppingRecordingChanged FINAL)
    Q_PROPERTY(bool isStartingRecording READ isStartingRecording WRITE setIsStartingRecording NOTIFY
                   isStartingRecordingChanged FINAL)
    Q_PROPERTY(bool didAttemptScreenPermissionRequest READ didAttemptScreenPermissionRequest WRITE
                   setDidAttemptScreenPermissionRequest NOTIFY didAttemptScreenPermissionRequestChanged FINAL)
    Q_PROPERTY(bool didAttemptAccessibilityPermissionRequest READ didAttemptAccessibilityPermissionRequest
                   WRITE setDidAttemptAccessibilityPermissionRequest NOTIFY
                       didAttemptAccessibilityPermissionRequestChanged FINAL)
    Q_PROPERTY(bool didLoadShareableContent READ didLoadShareableContent WRITE setDidLoadShareableContent
                   NOTIFY didLoadShareableContentChanged FINAL)
    Q_PROPERTY(bool hasUsableShareableContent READ hasUsableShareableContent WRITE
                   setHasUsableShareableContent NOTIFY hasUsableShareableContentChanged FINAL)
    Q_PROPERTY(bool hasWarmedUpScreenCapture READ hasWarmedUpScreenCapture WRITE setHasWarmedUpScreenCapture
                   NOTIFY hasWarmedUpScreenCaptureChanged FINAL)

    /// Whether someone is signed in (`authSession` is present); what the root view chooses by.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged FINAL)

public:
    /// Builds the state: initial values, then the stored settings of `store`. Unless `underTestHarness`,
    /// also restores the stored sign-in session through `authService`.
    AppState(std::shared_ptr<PreferenceStore> store, AppAuthService authService, bool underTestHarness,
             QObject* parent = nullptr);
    ~AppState() override;

    /// True when the environment holds QUORVANE_TEST_HARNESS (whatever its value): the process then runs
    /// without its launch work.
    static bool testHarnessPresent();

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    qint64 recordingSeconds() const { return m_recordingSeconds; }
    const QString& timerString() const { return m_timerString; }
    const std::vector<qv::PermissionSummary>& permissionSummaries() const { return m_permissionSummaries; }
    const std::optional<QString>& lastBlockingError() const { return m_lastBlockingError; }
    const std::optional<qv::MainPaletteControl>& lastBlockingErrorAnchor() const {
        return m_lastBlockingErrorAnchor;
    }
    const std::optional<qv::AppAuthSession>& authSession() const { return m_authSession; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    const std::optional<QString>& authError() const { return m_authError; }
    qv::RecordingMode selectedMode() const { return m_selectedMode; }
    qv::QualityPreset selectedQuality() const { return m_selectedQuality; }
    qv::FrameRate selectedFrameRate() const { return m_selectedFrameRate; }
    qv::BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    double backgroundPadding() const { return m_backgroundPadding; }
    qv::CanvasAspectRatio canvasAspectRatio() const { return m_canvasAspectRatio; }
    const std::optional<QString>& customBackgroundImagePath() const { return m_customBackgroundImagePath; }
    const std::optional<QImage>& customBackgroundThumbnail() const { return m_customBackgroundThumbnail; }
    const std::vector<qv::CustomBackgroundItem>& customBackgrounds() const { return m_customBackgrounds; }
    const std::optional<qv::Uuid>& selectedCustomBackgroundID() const { return m_selectedCustomBackgroundID; }
    const qv::CursorEditConfiguration& cursorEditConfiguration() const { return m_cursorEditConfiguration; }
    bool systemAudioEnabled() const { return m_systemAudioEnabled; }
    bool cameraEnabled() const { return m_cameraEnabled; }
    bool cameraPreviewVisible() const { return m_cameraPreviewVisible; }
    bool micEnabled() const { return m_micEnabled; }
    const std::vector<qv::ShareableDisplay>& availableDisplays() const { return m_availableDisplays; }
    const std::vector<qv::ShareableWindow>& availableWindows() const { return m_availableWindows; }
    const std::vector<qv::CameraDevice>& availableCameras() const { return m_availableCameras; }
    const std::vector<qv::AudioSource>& availableMics() const { return m_availableMics; }
    const std::optional<qv::ShareableWindow>& selectedWindow() const { return m_selectedWindow; }
    const std::optional<qv::CameraDevice>& selectedCamera() const { return m_selectedCamera; }
    const std::optional<qv::AudioSource>& selectedMic() const { return m_selectedMic; }
    const std::optional<qv::Rect>& selectedRegion() const { return m_selectedRegion; }
    const std::shared_ptr<qv::RecordingSession>& recordingSession() const { return m_recordingSession; }
    const qv::PermissionSnapshot& permissionSnapshot() const { return m_permissionSnapshot; }
    bool isStoppingRecording() const { return m_isStoppingRecording; }
    bool isStartingRecording() const { return m_isStartingRecording; }
    bool didAttemptScreenPermissionRequest() const { return m_didAttemptScreenPermissionRequest; }
    bool didAttemptAccessibilityPermissionRequest() const {
        return m_didAttemptAccessibilityPermissionRequest;
    }
    bool didLoadShareableContent() const { return m_didLoadShareableContent; }
    bool hasUsableShareableContent() const { return m_hasUsableShareableContent; }
    bool hasWarmedUpScreenCapture() const { return m_hasWarmedUpScreenCapture; }

    bool isSignedIn() const { return m_authSession.has_value(); }

    void setIsRecording(bool value);
    void setIsPaused(bool value);
    void setRecordingSeconds(qint64 value);
    void setTimerString(const QString& value);
    void setPermissionSummaries(const std::vector<qv::PermissionSummary>& value);
    void setLastBlockingError(const std::optional<QString>& value);
    void setLastBlockingErrorAnchor(const std::optional<qv::MainPaletteControl>& value);
    void setAuthSession(const std::optional<qv::AppAuthSession>& value);
    void setIsAuthenticating(bool value);
    void setAuthError(const std::optional<QString>& value);
    void setSelectedMode(qv::RecordingMode value);
    void setSelectedQuality(qv::QualityPreset value);
    void setSelectedFrameRate(qv::FrameRate value);
    void setBackgroundStyle(qv::BackgroundStyle value);
    void setBackgroundPadding(double value);
    void setCanvasAspectRatio(qv::CanvasAspectRatio value);
    void setCustomBackgroundImagePath(const std::optional<QString>& value);
    void setCustomBackgroundThumbnail(const std::optional<QImage>& value);
    void setCustomBackgrounds(const std::vector<qv::CustomBackgroundItem>& value);
    void setSelectedCustomBackgroundID(const std::optional<qv::Uuid>& value);
    void setCursorEditConfiguration(const qv::CursorEditConfiguration& value);
    void setSystemAudioEnabled(bool value);
    void setCameraEnabled(bool value);
    void setCameraPreviewVisible(bool value);
    void setMicEnabled(bool value);
    void setAvailableDisplays(const std::vector<qv::ShareableDisplay>& value);
    void setAvailableWindows(const std::vector<qv::ShareableWindow>& value);
    void setAvailableCameras(const std::vector<qv::CameraDevice>& value);
    void setAvailableMics(const std::vector<qv::AudioSource>& value);
    void setSelectedWindow(const std::optional<qv::ShareableWindow>& value);
    void setSelectedCamera(const std::optional<qv::CameraDevice>& value);
    void setSelectedMic(const std::optional<qv::AudioSource>& value);
    void setSelectedRegion(const std::optional<qv::Rect>& value);
    void setRecordingSession(const std::shared_ptr<qv::RecordingSession>& value);
    void setPermissionSnapshot(const qv::PermissionSnapshot& value);
    void setIsStoppingRecording(bool value);
    void setIsStartingRecording(bool value);
    void setDidAttemptScreenPermissionRequest(bool value);
    void setDidAttemptAccessibilityPermissionRequest(bool value);
    void setDidLoadShareableContent(bool value);
    void setHasUsableShareableContent(bool value);
    void setHasWarmedUpScreenCapture(bool value);

    /// Changes fields of `cursorEditConfiguration` in place; notifies every time, without a test.
    template <class Change> void changeCursorEditConfiguration(Change&& change) {
        change(m_cursorEditConfiguration);
        emit cursorEditConfigurationChanged();
    }
    /// Changes fields of `permissionSnapshot` in place; notifies every time, without a test.
    template <class Change> void changePermissionSnapshot(Change&& change) {
        change(m_permissionSnapshot);
        emit permissionSnapshotChanged();
    }

    /// Sets the blocking message and the control it belongs to; no message clears both (the anchor is
    /// then ignored). Each of the two notifies only if it changed.
    void setBlockingError(const std::optional<QString>& message, MainPaletteControl anchor);

    /// Assigns the stored, readable, unexpired sign-in session (or none) to `authSession` once the
    /// keyring has answered (asynchronously; the sign-in screen shows meanwhile).
    void restoreAuthSession();

    /// Reads the stored settings into the properties; a missing or unreadable value keeps the
    /// property as it is. Called once, by the constructor.
    void loadSettings();
    /// Writes all settings to the store. Never fails as seen by the caller.
    Q_INVOKABLE void saveSettings();

    /// The preference store this state reads and writes.
    PreferenceStore& preferenceStore() const { return *m_store; }

    // The main window: the first top-level window whose object name contains "main".
    static QWindow* mainWindow();
    /// Makes the main window key and brings it to the front (restoring it when minimised or hidden).
    Q_INVOKABLE void showMainWindow();
    /// Raises and activates the main window when it is visible; a hidden one stays hidden.
    Q_INVOKABLE void bringMainWindowToFront();
    /// Puts the main window above other windows (the window manager's keep-above state) or back to the
    /// normal level, in place; floating a visible window also brings it to the front.
    Q_INVOKABLE void setMainWindowFloating(bool floating);
    /// Whether the main window is on screen: shown and not minimised. False without a main window.
    bool isMainWindowVisible() const;
    /// Takes the main window off the screen without closing it.
    Q_INVOKABLE void hideMainWindow();

    /// The label of a capturable window: "Window" without one; else the owning application's name (or
    /// "Window"), then " - " and the title trimmed of white space when that is not empty.
    static QString windowDisplayName(const std::optional<ShareableWindow>& window,
                                     const std::optional<QString>& applicationName);

    // --- Hand-over to the editor ---
    /// The open editor window, or none.
    QWindow* previewWindow() const { return m_previewWindow; }
    /// Who makes editor windows (the editor module's opener; see PreviewWindowOpener). Without one a
    /// finished recording only brings the main window back.
    void setPreviewWindowOpener(PreviewWindowOpener* opener) { m_previewWindowOpener = opener; }
    PreviewWindowOpener* previewWindowOpener() const { return m_previewWindowOpener; }
    /// Opens the editor on a finished recording's session folder: an editor that is still open is
    /// closed first without asking (its session folder stays), then the opener creates the new window,
    /// which is stored in `previewWindow`.
    void openPreview(const std::filesystem::path& sessionDirectory);
    /// The editor window's dismissal: forgets the window and brings the main window back.
    void previewWindowDidClose();
    /// The editor module's opener registered with `engine` (the singleton "PreviewWindowOpener" of
    /// "Quorvane.Editor"); none when the program was built without it.
    static PreviewWindowOpener* findPreviewWindowOpener(QQmlEngine& engine);

signals:
    void isRecordingChanged();
    void isPausedChanged();
    void recordingSecondsChanged();
    void timerStringChanged();
    void permissionSummariesChanged();
    void lastBlockingErrorChanged();
    void lastBlockingErrorAnchorChanged();
    void authSessionChanged();
    void isAuthenticatingChanged();
    void authErrorChanged();
    void selectedModeChanged();
    void selectedQualityChanged();
    void selectedFrameRateChanged();
    void backgroundStyleChanged();
    void backgroundPaddingChanged();
    void canvasAspectRatioChanged();
    void customBackgroundImagePathChanged();
    void customBackgroundThumbnailChanged();
    void customBackgroundsChanged();
    void selectedCustomBackgroundIDChanged();
    void cursorEditConfigurationChanged();
    void systemAudioEnabledChanged();
    void cameraEnabledChanged();
    void cameraPreviewVisibleChanged();
    void micEnabledChanged();
    void availableDisplaysChanged();
    void availableWindowsChanged();
    void availableCamerasChanged();
    void availableMicsChanged();
    void selectedWindowChanged();
    void selectedCameraChanged();
    void selectedMicChanged();
    void selectedRegionChanged();
    void recordingSessionChanged();
    void permissionSnapshotChanged();
    void isStoppingRecordingChanged();
    void isStartingRecordingChanged();
    void didAttemptScreenPermissionRequestChanged();
    void didAttemptAccessibilityPermissionRequestChanged();
    void didLoadShareableContentChanged();
    void hasUsableShareableContentChanged();
    void hasWarmedUpScreenCaptureChanged();
    void isSignedInChanged();
    // Hand-over to the editor
    void previewWindowChanged();

private:
    template <class T, class Same = std::equal_to<>>
    void assignIfChanged(T& member, const T& value, void (AppState::*changed)(), Same same = {}) {
        const bool unchanged = same(member, value);
        member = value;
        if (!unchanged) {
            emit(this->*changed)();
        }
    }

    std::shared_ptr<PreferenceStore> m_store;
    AppAuthService m_authService; // stateless sign-in service; not observed

    bool m_isRecording{false};                      // a recording is running
    bool m_isPaused{false};                         // the running recording is paused
    qint64 m_recordingSeconds{0};                   // elapsed recording time in whole seconds
    QString m_timerString{QStringLiteral("00:00")}; // elapsed time as "%02d:%02d" of minutes and seconds
    std::vector<qv::PermissionSummary>
        m_permissionSummaries{};                  // one summary per permission, rebuilt by every refresh
    std::optional<QString> m_lastBlockingError{}; // the one message that blocks the recorder
    std::optional<qv::MainPaletteControl>
        m_lastBlockingErrorAnchor{};                   // the control that lastBlockingError belongs to
    std::optional<qv::AppAuthSession> m_authSession{}; // the signed-in web-application session
    bool m_isAuthenticating{false};                    // a sign-in is running
    std::optional<QString> m_authError{};              // the last sign-in failure
    qv::RecordingMode m_selectedMode{qv::RecordingMode::screen}; // what the next recording captures
    qv::QualityPreset m_selectedQuality{qv::QualityPreset::p2k}; // capture quality of the next recording
    qv::FrameRate m_selectedFrameRate{qv::FrameRate::fps60};     // capture frame rate of the next recording
    qv::BackgroundStyle m_backgroundStyle{
        qv::BackgroundStyle::paintingVarelWaterLilies}; // default background of the next editor session
    double m_backgroundPadding{0.08}; // default padding around the screen (fraction of the canvas)
    qv::CanvasAspectRatio m_canvasAspectRatio{qv::CanvasAspectRatio::original}; // default output canvas ratio
    std::optional<QString> m_customBackgroundImagePath{};        // file path of the user's background image
    std::optional<QImage> m_customBackgroundThumbnail{};         // 60 x 60 thumbnail of that image
    std::vector<qv::CustomBackgroundItem> m_customBackgrounds{}; // the user's own backgrounds
    std::optional<qv::Uuid> m_selectedCustomBackgroundID{};      // which custom background is selected
    qv::CursorEditConfiguration m_cursorEditConfiguration{}; // default cursor look of the next editor session
    bool m_systemAudioEnabled{false};                        // capture system audio
    bool m_cameraEnabled{false};                             // capture the webcam
    bool m_cameraPreviewVisible{false}; // the recorder window shows the live camera preview
    bool m_micEnabled{true};            // capture the microphone
    std::vector<qv::ShareableDisplay> m_availableDisplays{}; // shareable displays of the last content query
    std::vector<qv::ShareableWindow> m_availableWindows{};   // capturable windows of the last content query
    std::vector<qv::CameraDevice> m_availableCameras{};      // cameras found by the last refresh
    std::vector<qv::AudioSource> m_availableMics{};          // microphones found by the last refresh
    std::optional<qv::ShareableWindow> m_selectedWindow{};   // the window chosen for window mode
    std::optional<qv::CameraDevice> m_selectedCamera{};      // the camera used for preview and recording
    std::optional<qv::AudioSource> m_selectedMic{};          // the microphone used for recording
    std::optional<qv::Rect> m_selectedRegion{};              // the last region picked for region mode
    std::shared_ptr<qv::RecordingSession> m_recordingSession{}; // the running recording session
    qv::PermissionSnapshot m_permissionSnapshot{}; // last computed status of the four permissions
    bool m_isStoppingRecording{false};             // a stop is in progress
    bool m_isStartingRecording{false};             // a start is in progress
    bool m_didAttemptScreenPermissionRequest{
        false}; // the system was asked for screen-capture access in this process
    bool m_didAttemptAccessibilityPermissionRequest{
        false};                              // the input-recording consent was asked for in this process
    bool m_didLoadShareableContent{false};   // the last shareable-content query was made
    bool m_hasUsableShareableContent{false}; // the last query returned at least one display
    bool m_hasWarmedUpScreenCapture{false};  // the screen-capture warm-up has run, or is running
    // Hand-over to the editor
    QPointer<QWindow> m_previewWindow;                    // the open editor window
    PreviewWindowOpener* m_previewWindowOpener = nullptr; // makes editor windows; not owned
};

/// A 60 x 60 picture of the image file at `path`, stretched to fill (the aspect ratio is not kept);
/// none when the file is not a readable image.
std::optional<QImage> makeCustomBackgroundThumbnail(const QString& path);

} // namespace qv
