#pragma once

#include "app/AppAccount.h"
#include "app/AppPermissions.h"
#include "app/AppRecording.h"
#include "app/AppSettings.h"
#include "app/AppSources.h"
#include "app/CaptureTarget.h"
#include "app/CaptureTargetPickers.h"
#include "app/EditorWindowOpener.h"
#include "app/GlobalShortcut.h"
#include "app/PermissionRules.h"
#include "app/PreferenceStore.h"
#include "app/RecordingWindowPlacement.h"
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
#include "pulse/EventSounds.h"
#include "v4l2/CameraDevice.h"
#include "v4l2/CameraSession.h"
#include "web/AppAuthService.h"
#include "web/AppAuthSession.h"
#include "x11/ContentFilter.h"
#include "x11/ShareableContent.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

    /// The running recording: its flags, elapsed time and session, and the pause.
    Q_PROPERTY(qv::AppRecording* recording READ recording CONSTANT FINAL)
    /// Who is signed in, and the sign-in and sign-out.
    Q_PROPERTY(qv::AppAccount* account READ account CONSTANT FINAL)
    /// The capture sources and target, the source toggles and the camera preview session.
    Q_PROPERTY(qv::AppSources* sources READ sources CONSTANT FINAL)
    /// The stored settings, with the look the editor starts with.
    Q_PROPERTY(qv::AppSettings* settings READ settings CONSTANT FINAL)
    /// The four permissions' statuses and summaries, and the consent question.
    Q_PROPERTY(qv::AppPermissions* permissions READ permissions CONSTANT FINAL)

    /// The one message that blocks the recorder, and the control it belongs to; set by the state's flows.
    Q_PROPERTY(
        std::optional<QString> lastBlockingError READ lastBlockingError NOTIFY lastBlockingErrorChanged FINAL)
    Q_PROPERTY(std::optional<qv::MainPaletteControl> lastBlockingErrorAnchor READ lastBlockingErrorAnchor
                   NOTIFY lastBlockingErrorAnchorChanged FINAL)

public:
    /// Builds the state: initial values, then the stored settings of `store`. Unless `underTestHarness`,
    /// also restores the stored sign-in session through `authService`.
    AppState(std::shared_ptr<PreferenceStore> store, AppAuthService authService, bool underTestHarness,
             QObject* parent = nullptr);
    ~AppState() override;

    /// True when the environment holds QUORVANE_TEST_HARNESS (whatever its value): the process then runs
    /// without its launch work.
    static bool testHarnessPresent();

    AppRecording* recording() const { return m_recording; }
    AppAccount* account() const { return m_account; }
    AppSources* sources() const { return m_sources; }
    AppSettings* settings() const { return m_settings; }
    AppPermissions* permissions() const { return m_permissions; }

    const std::optional<QString>& lastBlockingError() const { return m_lastBlockingError; }
    const std::optional<qv::MainPaletteControl>& lastBlockingErrorAnchor() const {
        return m_lastBlockingErrorAnchor;
    }

    // Set by the state's flows (and by tests); each notifies only on a change.
    void setLastBlockingError(const std::optional<QString>& value);
    void setLastBlockingErrorAnchor(const std::optional<qv::MainPaletteControl>& value);

    /// Sets the blocking message and the control it belongs to; no message clears both (the anchor is
    /// then ignored). Each of the two notifies only if it changed.
    void setBlockingError(const std::optional<QString>& message, MainPaletteControl anchor);

    /// The preference store this state reads and writes.
    PreferenceStore& preferenceStore() const { return *m_store; }
    const std::shared_ptr<PreferenceStore>& sharedPreferenceStore() const { return m_store; }

    /// Where our windows are: the main window, and ours around a recording. The delegate lends its own
    /// (see RecordingWindowPlacement); until one is given, or after none, the state has one of its own
    /// without a main window.
    void setWindowPlacement(RecordingWindowPlacement* placement) {
        m_windowPlacement = placement ? placement : &m_ownWindowPlacement;
    }
    RecordingWindowPlacement& windowPlacement() const { return *m_windowPlacement; }
    /// The placement's main window, or none.
    QWindow* mainWindow() const { return m_windowPlacement->mainWindow(); }
    bool isMainWindowVisible() const { return m_windowPlacement->isMainWindowVisible(); }
    /// Shows the main window as the placement does, then brings the camera preview in line.
    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void bringMainWindowToFront() { m_windowPlacement->bringMainWindowToFront(); }
    Q_INVOKABLE void hideMainWindow() { m_windowPlacement->hideMainWindow(); }

    // ---- Recording: global hot keys, activation refresh, start, pause, stop (AppStateRecording.cpp) ----

    /// Starts a recording from the user's choices: permissions, capture target, the start cue, then the
    /// session and its recorders. Returns at once while a start, a stop or a recording runs or the window
    /// chooser shows. Never fails: refusals and failures end in the blocking error.
    QCoro::Task<void> startRecording();
    /// Stops the running recording, waits for its files, then hands the session folder on
    /// (`recordingFinished`). Does nothing outside a recording or during a stop.
    QCoro::Task<void> stopRecording();
    /// For views and menus, which do not await: start or stop on a task of their own.
    Q_INVOKABLE void requestStartRecording();
    Q_INVOKABLE void requestStopRecording();
    /// The record hot key's action: ends a showing window chooser as cancelled, else stops a running
    /// recording, else starts one.
    Q_INVOKABLE void performRecordAction();

    /// Grabs Super+Shift+R (record) and Super+Shift+P (pause) for the life of the state; a combination
    /// another program holds becomes the blocking message.
    void registerGlobalShortcuts();
    /// Whether the two hot keys are grabbed.
    bool hasRecordShortcut() const { return m_recordShortcut != nullptr; }
    bool hasPauseShortcut() const { return m_pauseShortcut != nullptr; }
    /// On every activation of the application: refreshes sources and permissions, then the stored sign-in.
    void observeAppActivation();
    /// Who tells whether the application's tray icon is on a tray now (the application's delegate);
    /// without one there is no tray icon.
    void setTrayIconCheck(std::function<bool()> isShown) { m_trayIconCheck = std::move(isShown); }
    /// Whether a running recording can be stopped with the main window out of sight: by the record hot key
    /// or from the tray icon's menu, as they are now. Without either the main window stays on screen
    /// while recording (in the picture, on a single monitor) for its stop button.
    bool canStopWithoutMainWindow() const;

    /// What quitting the application does first: a window chooser that shows is cancelled, a start under
    /// way runs to its end (one that waits for a region to be picked is left waiting: it has recorded
    /// nothing), a stop under way finishes, and a running recording is stopped as stopRecording() does,
    /// its files finished, without opening the editor. From the call on no recording starts.
    QCoro::Task<void> finishForQuit();
    bool isQuitting() const { return m_isQuitting; }

    /// The start cue file ("recording-start.wav" of the resources), none when missing.
    std::optional<std::filesystem::path> makeStartCuePlayer();
    /// Plays `cue` (when given) and returns `duration` + 0.05 s later, and not before the sound server
    /// has played it out (at most a second more), so that it is not in the system audio.
    QCoro::Task<void> playStartCue(std::optional<std::filesystem::path> cue, double duration);
    /// Lets a switched-on camera come up: at most 1.5 s of polling, then 0.5 s to settle.
    QCoro::Task<void> waitForCameraWarmUp();

    /// Called on the start's worker after the recorders are built and before they are prepared: tests put
    /// recorders of their own into the session here.
    void setRecorderBuilder(std::function<void(RecordingSession&)> builder);
    /// Where session folders are made (default: the user's data folder's "Quorvane/Sessions").
    void setSessionsRoot(std::filesystem::path root);

    // --- Hand-over to the editor ---
    /// The open editor window, or none.
    QWindow* editorWindow() const { return m_editorWindow; }
    /// Who makes editor windows (the editor's opener, which the program gives; see EditorWindowOpener).
    /// Without one (only in tests of this library) a finished recording brings the main window back.
    void setEditorWindowOpener(EditorWindowOpener* opener) { m_editorWindowOpener = opener; }
    EditorWindowOpener* editorWindowOpener() const { return m_editorWindowOpener; }
    /// Opens the editor on a finished recording's session folder: an editor that is still open is
    /// closed first without asking (its session folder stays), then the opener creates the new window,
    /// which is stored in `editorWindow`.
    void openEditor(const std::filesystem::path& sessionDirectory);
    /// The editor window's dismissal: forgets the window and brings the main window back.
    void editorWindowClosed();

signals:
    /// A stopped recording's files are complete in `sessionDirectory`; the editor opens it.
    void recordingFinished(const QString& sessionDirectory);

private:
    QCoro::Task<std::optional<CaptureTarget>> resolveCaptureTarget();
    QCoro::Task<void> runRecordStartPreRoll(std::optional<ShareableDisplay> screen);
    void endStart();
    void stopAfterWriteFailure(const QString& message);

    std::function<bool()> m_trayIconCheck;
    bool m_isQuitting{false}; // finishForQuit() was called: the process is about to end
    std::unique_ptr<GlobalShortcut> m_recordShortcut;
    std::unique_ptr<GlobalShortcut> m_pauseShortcut;
    QMetaObject::Connection m_appActivationObserver;
    std::unique_ptr<EventSounds> m_eventSounds;
    std::optional<std::filesystem::path> m_startCue;
    std::function<void(RecordingSession&)> m_recorderBuilder;
    std::optional<std::filesystem::path> m_sessionsRoot;
    RecordingWindowPlacement m_ownWindowPlacement;
    RecordingWindowPlacement* m_windowPlacement{&m_ownWindowPlacement}; // the delegate's, or the own one

public:
    // Capture sources, the camera preview session and the source toggles.

    /// Lists cameras and microphones and restores the saved choices by name (only while none is chosen).
    void refreshCaptureDevices();
    /// Fills the displays and windows from the X server (queried off the GUI thread), the windows in
    /// the window manager's stacking order from the bottom to the top. Never fails: a failed query leaves
    /// empty lists; what it found goes to takeShareableContentAnswer(), which decides the screen status.
    QCoro::Task<void> loadShareableContent();
    /// Runs a 16 x 16 capture of `filter` for a moment before the first recording of the process, so
    /// the recording's own stream starts on a warm path. Once per process unless it failed.
    QCoro::Task<void> warmUpScreenCaptureIfNeeded(ContentFilter filter);

    /// The running (or newly built) camera session for the selected camera; none without a camera or
    /// when the camera cannot be opened. The device is opened and started off the GUI thread.
    QCoro::Task<std::shared_ptr<CameraSession>> startCameraPreviewSession(bool forceRestart);
    /// Starts `session` off the GUI thread when it is not running.
    void ensureCameraSessionRunning(const std::shared_ptr<CameraSession>& session);
    /// Lets go of the camera session (stopped off the GUI thread); without `force` nothing happens while
    /// a recording runs, since the session is lent to the webcam recorder.
    Q_INVOKABLE void releaseCameraCapture(bool force);
    /// Shows the preview when the camera is on, authorised and not shown yet.
    Q_INVOKABLE void syncCameraPreview();
    /// What the camera toggle does after it changed `cameraEnabled`: checks access and the device and
    /// starts or stops the preview, leaving the reason as the blocking message when it turns itself off.
    Q_INVOKABLE void applyCameraEnabled(bool enabled);
    /// What the microphone toggle does after it changed `micEnabled`.
    QCoro::Task<void> applyMicEnabled(bool enabled);

signals:
    void lastBlockingErrorChanged();
    void lastBlockingErrorAnchorChanged();
    // Hand-over to the editor
    void editorWindowChanged();

private:
    template <class T, class Same = std::equal_to<>>
    void assignIfChanged(T& member, const T& value, void (AppState::*changed)(), Same same = {}) {
        const bool unchanged = same(member, value);
        member = value;
        if (!unchanged) {
            emit(this->*changed)();
        }
    }

    AppRecording* m_recording; // owned as a child
    AppAccount* m_account;     // owned as a child
    AppSources* m_sources;     // owned as a child
    std::shared_ptr<PreferenceStore> m_store;
    AppSettings* m_settings;       // owned as a child
    AppPermissions* m_permissions; // owned as a child

    std::optional<QString> m_lastBlockingError{}; // the one message that blocks the recorder
    std::optional<qv::MainPaletteControl>
        m_lastBlockingErrorAnchor{};                 // the control that lastBlockingError belongs to
    std::optional<bool> m_contentQueryFoundDisplays; // the last displays-and-windows query's answer
    // The camera preview session's builds (the session itself is the sources').
    std::string m_cameraSessionDevice{};         // the device the session was opened on
    uint64_t m_cameraSessionGeneration{0};       // counts session builds, so a slow open that was
                                                 // overtaken by a newer one is dropped
    uint64_t m_failedCameraSessionGeneration{0}; // the last build whose device would not open
    // The build whose device is being opened, which a second start for the same camera awaits.
    std::optional<QFuture<std::shared_ptr<CameraSession>>> m_cameraOpening;
    std::string m_cameraOpeningDevice{};
    uint64_t m_cameraOpeningGeneration{0};

    // --- Capture-target pickers: the window chooser, the region selector and the region overlay ---
public:
    /// The pickers' windows, injected by the application (the recorder's UI library draws them); without
    /// them every pick answers none.
    void setCaptureTargetPickers(std::shared_ptr<CaptureTargetPickers> pickers);
    CaptureTargetPickers* captureTargetPickers() const { return m_captureTargetPickers.get(); }
    /// Runs the window chooser (hiding a visible main window meanwhile and showing it again after) and
    /// answers the chosen capturable window, or none when it was cancelled. Never fails.
    QCoro::Task<std::optional<ShareableWindow>> selectWindowForRecordingAsync();
    /// Ends a showing window chooser with no window (the record hot key while it shows).
    void cancelWindowSelection();
    bool isSelectingWindow() const { return m_windowSelector != nullptr; }
    /// Runs the region selector on the main screen and answers the region with the screen's display
    /// identifier, or none (cancelled, no screen). A visible main window is brought to the front after.
    QCoro::Task<std::optional<PickedRegion>> selectRegionAsync();
    bool isSelectingRegion() const { return m_regionSelector != nullptr; }
    /// Shows the region overlay for `region` (pixels from the main screen's top-left corner), replacing
    /// one that shows.
    void showRegionOverlay(const Rect& region);
    /// Takes the region overlay off the screen; harmless without one.
    void hideRegionOverlay();
    bool hasRegionOverlay() const { return m_regionOverlay != nullptr; }
signals:
    /// On every assignment of the window chooser, the region selector or the region overlay.
    void windowSelectorChanged();
    void regionSelectorChanged();
    void regionOverlayChanged();

private:
    std::shared_ptr<CaptureTargetPickers> m_captureTargetPickers;
    std::unique_ptr<CaptureTargetPickers::WindowChooser> m_windowSelector; // present while the chooser shows
    std::unique_ptr<CaptureTargetPickers::RegionSelector>
        m_regionSelector;                                                 // present while the selector shows
    std::unique_ptr<CaptureTargetPickers::RegionOverlay> m_regionOverlay; // present while a region records
    // ---- Permissions (AppStatePermissions.cpp) ----

public:
    /// A capture device's media, for requestCapturePermission().
    enum class CaptureMedia { video, audio };

    /// Replaces the probes the refreshes run (tests); the system's own by default.
    void setPermissionProbes(PermissionProbes probes);

    /// Re-reads the four statuses (the probes run off the GUI thread), stores them in
    /// permissionSnapshot (notifying only on a change) and rebuilds the summaries. Never fails.
    QCoro::Task<void> refreshPermissions();
    /// Starts refreshPermissions() and returns at once (views and menus).
    Q_INVOKABLE void startPermissionRefresh();
    /// The screen-recording status from the last probe and the flags (PermissionRules).
    PermissionAuthorizationStatus screenRecordingStatus() const;
    /// What the last content query found: whether it answered, with at least one display. The screen
    /// status follows from it as from a probe (the snapshot and the summaries change only on a change);
    /// the content query itself never sets a status.
    void takeShareableContentAnswer(bool answeredWithDisplays);
    /// Rebuilds permissionSummaries from permissionSnapshot (notifying only on a change).
    void applyPermissionSnapshot();
    /// Clears the blocking error, then runs the permission's recovery action.
    QCoro::Task<void> performPermissionAction(AppPermission permission);
    /// Starts performPermissionAction() for the permission named by its raw value, then a refresh;
    /// returns at once. An unknown name does nothing.
    Q_INVOKABLE void startPermissionAction(const QString& permission);
    /// Asks for the permission (input recording: the user's consent), then refreshes.
    QCoro::Task<void> requestPermission(AppPermission permission);
    /// Asks for capture-device access when it was never decided; on this system it always was (device
    /// nodes and the sound server have no prompt), so it returns at once.
    QCoro::Task<void> requestCapturePermission(CaptureMedia media);
    /// The nearest thing to the system's privacy settings: the consent question for input recording,
    /// the sound server's mixer for the microphone when one is installed; otherwise the summary's
    /// message says what to do, and the statuses are read again.
    QCoro::Task<void> openSystemSettings(AppPermission permission);

private:
    /// Asks the consent question and awaits the answer (a second asker joins the first).
    QCoro::Task<void> askInputConsent();

    PermissionProbes m_permissionProbes = PermissionProbes::system();
    std::array<std::optional<QString>, 4> m_permissionProblems{}; // what the last probes found missing
    bool m_screenCapturePreflightGranted{true}; // X11 has no gate: the probe's findings are content

    // Hand-over to the editor
    QPointer<QWindow> m_editorWindow;                   // the open editor window
    EditorWindowOpener* m_editorWindowOpener = nullptr; // makes editor windows; not owned
};

} // namespace qv
