// The recording's life inside the application state: the global hot keys and the refresh on activation,
// the start (permissions, capture target, start cue, session and recorders), the elapsed-time timer,
// pause and resume, and the stop with the hand-over of the finished folder.

#include "app/AppState.h"

#include "app/StartWhileAlive.h"
#include "capture/CursorRecorder.h"
#include "capture/DisplayRecorder.h"
#include "capture/InputRecorder.h"
#include "capture/MicrophoneRecorder.h"
#include "capture/RecordingStart.h"
#include "capture/SystemAudioRecorder.h"
#include "capture/WebcamRecorder.h"
#include "platform/AccessibilityConsent.h"
#include "platform/AppResources.h"
#include "platform/HostClock.h"
#include "platform/Log.h"

#include <QGuiApplication>
#include <QPromise>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdio>

namespace qv {

using namespace std::chrono_literals;

namespace {

constexpr double kCueTail = 0.05;    // seconds after the cue before the session is built
constexpr double kCueFallback = 1.0; // the pre-roll without a cue
// How long the cue may take beyond its nominal length to be played out by the sound server.
constexpr auto kCuePlayOutLimit = 1000ms;
// How long the start effect may take beyond the cue to report that it is off the screen.
constexpr auto kStartEffectLimit = 1000ms;
constexpr auto kPollInterval = 10ms;
// The camera wait of the pre-roll: polled until it runs, then left to settle.
constexpr auto kCameraPollInterval = 30ms;
constexpr auto kCameraPollLimit = 1500ms;
constexpr auto kCameraSettleTime = 500ms;
// GCC 12 destroys some temporaries of a co_await expression twice (coroutine arguments of class type,
// the awaited task): every awaited task and its arguments are named locals here.

// The worker's outcome: the error of a blocking engine call, which must not cross the thread as an
// exception (QFuture would wrap it).
template <class Work> QFuture<std::exception_ptr> runOffTheGuiThread(Work work) {
    return QtConcurrent::run([work = std::move(work)]() mutable -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

} // namespace

void AppState::setRecorderBuilder(std::function<void(RecordingSession&)> builder) {
    m_recorderBuilder = std::move(builder);
}

void AppState::setSessionsRoot(std::filesystem::path root) {
    m_sessionsRoot = std::move(root);
}

// ---- Hot keys and activation ----

void AppState::registerGlobalShortcuts() {
    const uint16_t modifiers = GlobalHotKey::super | GlobalHotKey::shift;
    QStringList taken;
    try {
        m_recordShortcut = std::make_unique<GlobalShortcut>(XK_r, modifiers);
        connect(m_recordShortcut.get(), &GlobalShortcut::activated, this, &AppState::performRecordAction);
    } catch (const HotKeyTakenError&) {
        taken << QString::fromStdString(GlobalHotKey::describe(XK_r, modifiers));
    } catch (const std::exception& error) {
        qWarning("Quorvane: the record hot key is not available: %s", error.what());
    }
    try {
        m_pauseShortcut = std::make_unique<GlobalShortcut>(XK_p, modifiers);
        connect(m_pauseShortcut.get(), &GlobalShortcut::activated, m_recording, &AppRecording::togglePause);
    } catch (const HotKeyTakenError&) {
        taken << QString::fromStdString(GlobalHotKey::describe(XK_p, modifiers));
    } catch (const std::exception& error) {
        qWarning("Quorvane: the pause hot key is not available: %s", error.what());
    }
    if (!taken.isEmpty()) {
        setBlockingError(taken.join(QStringLiteral(" and ")) +
                             (taken.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
                             QStringLiteral(" used by another program. Quit it or change its shortcut, then "
                                            "reopen Quorvane to use the hot key."),
                         MainPaletteControl::record);
    }
}

void AppState::performRecordAction() {
    if (isSelectingWindow()) {
        cancelWindowSelection();
        return;
    }
    if (m_recording->isRecording()) {
        requestStopRecording();
    } else {
        requestStartRecording();
    }
}

void AppState::requestStartRecording() {
    startWhileAlive(this, &AppState::startRecording);
}

void AppState::requestStopRecording() {
    startWhileAlive(this, &AppState::stopRecording);
}

void AppState::observeAppActivation() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) {
        return;
    }
    m_appActivationObserver = connect(application, &QGuiApplication::applicationStateChanged, this,
                                      [this](Qt::ApplicationState state) {
                                          if (state != Qt::ApplicationActive) {
                                              return;
                                          }
                                          [](QPointer<AppState> self) -> QCoro::Task<void> {
                                              if (!self) {
                                                  co_return;
                                              }
                                              QCoro::Task<void> refreshing = self->refreshPermissions();
                                              co_await refreshing;
                                              if (self) {
                                                  self->syncCameraPreview();
                                                  self->m_account->restoreAuthSession();
                                              }
                                          }(QPointer<AppState>(this));
                                      });
}

// ---- The start ----

QCoro::Task<void> AppState::startRecording() {
    if (m_recording->isRecording() || m_recording->isStoppingRecording() ||
        m_recording->isStartingRecording() || isSelectingWindow() || m_isQuitting) {
        co_return;
    }
    QPointer<AppState> self(this);
    m_recording->setIsStartingRecording(true);

    // The devices, the permission statuses and the displays and windows, brought up to date.
    QCoro::Task<void> refreshing = refreshPermissions();
    co_await refreshing;
    if (!self) {
        co_return;
    }
    // Screen recording: the probe above decides; there is nothing to ask the system on X11.
    if (m_permissions->permissionSnapshot().screenRecording != PermissionAuthorizationStatus::authorized) {
        QString message = QStringLiteral("Grant Screen Recording access to start.");
        for (const PermissionSummary& summary : m_permissions->permissionSummaries()) {
            if (summary.permission == AppPermission::screenRecording) {
                message = QString::fromStdString(summary.message);
                break;
            }
        }
        setBlockingError(message, MainPaletteControl::record);
        endStart();
        co_return;
    }
    if (m_sources->cameraEnabled() &&
        m_permissions->permissionSnapshot().camera != PermissionAuthorizationStatus::authorized) {
        setBlockingError(QStringLiteral("Camera is on. Grant Camera access or turn it off."),
                         MainPaletteControl::camera);
        endStart();
        co_return;
    }
    if (m_sources->micEnabled() &&
        m_permissions->permissionSnapshot().microphone != PermissionAuthorizationStatus::authorized) {
        setBlockingError(QStringLiteral("Mic is on. Grant Microphone access or turn it off."),
                         MainPaletteControl::microphone);
        endStart();
        co_return;
    }
    setBlockingError(std::nullopt, MainPaletteControl::record);
    m_settings->save();

    QCoro::Task<std::optional<CaptureTarget>> resolving = resolveCaptureTarget();
    std::optional<CaptureTarget> target = co_await resolving;
    if (!self) {
        co_return;
    }
    if (!target) {
        endStart();
        co_return;
    }

    const std::optional<AudioSource> microphone =
        m_sources->micEnabled() ? m_sources->selectedMic() : std::nullopt;

    // The webcam is recorded from the camera preview session, lent to the webcam recorder.
    if (m_sources->cameraEnabled()) {
        std::shared_ptr<CameraSession> camera;
        if (m_sources->selectedCamera()) {
            QCoro::Task<std::shared_ptr<CameraSession>> opening = startCameraPreviewSession(false);
            camera = co_await opening;
            if (!self) {
                co_return;
            }
        }
        if (!camera) {
            setBlockingError(m_sources->selectedCamera()
                                 ? QStringLiteral("Quorvane couldn't start the selected camera.")
                                 : QStringLiteral("No camera is available for webcam recording."),
                             MainPaletteControl::camera);
            hideRegionOverlay();
            endStart();
            co_return;
        }
    }

    QCoro::Task<void> warmingUp = warmUpScreenCaptureIfNeeded(target->filter);
    co_await warmingUp;
    if (!self) {
        co_return;
    }

    const auto main = mainOrFirstScreen(m_sources->availableDisplays());
    AppRecording::log("pre-roll began at " + AppRecording::secondsText(HostClock::nowSeconds()));
    const std::optional<ShareableDisplay> startScreen =
        main ? std::optional(m_sources->availableDisplays()[*main]) : std::nullopt;
    QCoro::Task<void> preRoll = runRecordStartPreRoll(startScreen);
    co_await preRoll;
    if (!self) {
        co_return;
    }
    AppRecording::log("pre-roll ended at " + AppRecording::secondsText(HostClock::nowSeconds()));
    // X11 cannot leave a window out of a screen grab: our windows leave the recorded area instead, and
    // are off it before the first frame is taken. A window recording shows only its own window.
    if (target->geometry.mode != RecordingMode::window) {
        const Rect recordedArea = target->geometry.cropRect;
        const std::vector<ShareableDisplay> displays = m_sources->availableDisplays();
        QCoro::Task<void> leaving =
            m_windowPlacement->moveOurWindowsOutOf(recordedArea, displays, canStopWithoutMainWindow());
        co_await leaving;
        if (!self) {
            co_return;
        }
    }

    auto session = std::make_shared<RecordingSession>();
    m_recording->setRecordingSession(session);
    session->onWriteFailure = [self](const std::string& message) {
        QMetaObject::invokeMethod(
            self,
            [self, text = QString::fromStdString(message)] {
                if (self) {
                    self->stopAfterWriteFailure(text);
                }
            },
            Qt::QueuedConnection);
    };

    // The camera as it is now (the toggle may have changed during the pre-roll): lent to the recording
    // only while the camera is on and its session is still there.
    const std::shared_ptr<CameraSession> webcam =
        m_sources->cameraEnabled() ? m_sources->cameraSession() : nullptr;

    RecordingOptions options;
    options.display.filter = target->filter;
    options.display.configuration = target->configuration;
    options.display.geometry = target->geometry;
    options.quality = target->quality;
    options.frameRate = m_settings->selectedFrameRate();
    options.cursorEditConfiguration = m_settings->cursorEditConfiguration();
    options.systemAudioEnabled = m_sources->systemAudioEnabled();
    options.webcamEnabled = webcam != nullptr;
    if (microphone) {
        options.microphoneName = microphone->description.empty() ? microphone->name : microphone->description;
        options.microphoneDeviceID = microphone->name;
    }
    const bool recordInput =
        m_permissions->permissionSnapshot().accessibility == PermissionAuthorizationStatus::authorized;
    const CaptureGeometry geometry = target->geometry;
    const bool systemAudio = m_sources->systemAudioEnabled();
    const bool withMicrophone = microphone.has_value();
    options.buildOtherRecorders = [geometry, systemAudio, withMicrophone, webcam, recordInput,
                                   extra = m_recorderBuilder](RecordingSession& recording) {
        recording.displayRecorder->onFirstSampleDelivered = [] {
            AppRecording::log("first frame written at " + AppRecording::secondsText(HostClock::nowSeconds()));
        };
        if (systemAudio) {
            auto systemAudioRecorder = std::make_shared<SystemAudioRecorder>();
            systemAudioRecorder->filter = recording.displayRecorder->filter;
            recording.systemAudioRecorder = systemAudioRecorder;
        }
        if (withMicrophone) {
            recording.microphoneRecorder = std::make_shared<MicrophoneRecorder>();
            recording.displayRecorder->onMicrophoneSample = recording.microphoneSampleForwarder();
        }
        if (webcam) {
            auto webcamRecorder = std::make_shared<WebcamRecorder>();
            webcamRecorder->captureSession = webcam;
            recording.webcamRecorder = webcamRecorder;
        }
        auto cursor = std::make_shared<CursorRecorder>();
        cursor->setCurrentGeometry(geometry);
        recording.cursorRecorder = cursor;
        if (recordInput) {
            recording.inputRecorder = std::make_shared<InputRecorder>();
        }
        if (extra) {
            extra(recording);
        }
    };
    const std::filesystem::path root = m_sessionsRoot.value_or(defaultSessionsRoot());

    QFuture<std::exception_ptr> starting =
        runOffTheGuiThread([session, root, options] { startRecordingInto(*session, root, options); });
    const std::exception_ptr error = co_await starting;
    if (!self) {
        co_return;
    }
    if (error) {
        // The engine has stopped and released whatever had started; the folder stays on disk.
        m_recording->setRecordingSession(nullptr);
        m_windowPlacement->setMainWindowFloating(false);
        setBlockingError(QString::fromStdString(startFailureMessage(error)), MainPaletteControl::record);
        hideRegionOverlay();
        m_windowPlacement->bringBackOurWindows();
        endStart();
        co_return;
    }
    if (session->sessionDirectory) {
        AppRecording::log("session folder " + session->sessionDirectory->string());
    }
    AppRecording::log("started at " + AppRecording::secondsText(session->clock->startTime().seconds()));

    m_recording->setIsRecording(true);
    m_recording->setIsPaused(false);
    m_recording->resetElapsedTime();
    // A main window hidden for the recording stays as it is: changing the flags of a hidden window makes
    // Qt (6.4, xcb) create a new native window for it.
    if (isMainWindowVisible()) {
        m_windowPlacement->setMainWindowFloating(true);
    }
    setBlockingError(std::nullopt, MainPaletteControl::record);
    m_recording->startRecordingTimer();
    endStart();
}

void AppState::endStart() {
    if (!m_recording->isRecording() && m_lastBlockingError) {
        AppRecording::log("not started: " + m_lastBlockingError->toStdString());
    }
    m_recording->setIsStartingRecording(false);
}

QCoro::Task<std::optional<CaptureTarget>> AppState::resolveCaptureTarget() {
    QPointer<AppState> self(this);
    const std::vector<ShareableDisplay> screens = m_sources->availableDisplays();
    const auto main = mainOrFirstScreen(screens);
    CaptureTarget target;
    target.quality = m_settings->selectedQuality();
    Size unlimited;

    switch (m_sources->selectedMode()) {
    case RecordingMode::screen: {
        if (!main) {
            setBlockingError(
                QStringLiteral(
                    "The system still is not exposing displays. Retry and reopen Quorvane if needed."),
                MainPaletteControl::record);
            co_return std::nullopt;
        }
        const ShareableDisplay& display = screens[*main];
        target.captureFrame = display.frame;
        unlimited = Size{std::trunc(display.frame.width()), std::trunc(display.frame.height())};
        target.filter = ContentFilter::forDisplay(display);
        break;
    }
    case RecordingMode::window: {
        QCoro::Task<std::optional<ShareableWindow>> picking = selectWindowForRecordingAsync();
        const std::optional<ShareableWindow> picked = co_await picking;
        if (!self) {
            co_return std::nullopt;
        }
        if (!picked) {
            setBlockingError(std::nullopt, MainPaletteControl::record);
            co_return std::nullopt;
        }
        const uint32_t windowID = picked->windowID;
        auto reloaded = std::make_shared<std::optional<ShareableWindow>>();
        QFuture<std::exception_ptr> reloading =
            runOffTheGuiThread([reloaded, windowID] { *reloaded = ShareableContent::window(windowID); });
        co_await reloading;
        if (!self) {
            co_return std::nullopt;
        }
        if (!*reloaded) {
            setBlockingError(QStringLiteral("Selected window is no longer available."),
                             MainPaletteControl::record);
            co_return std::nullopt;
        }
        m_sources->setSelectedWindow(*reloaded);
        const ShareableWindow& window = **reloaded;
        const auto best = bestScreen(window.frame, screens);
        target.filter = ContentFilter::forWindow(window.windowID, best ? screens[*best] : ShareableDisplay{});
        target.captureFrame = window.frame;
        unlimited = Size{std::trunc(window.frame.width()), std::trunc(window.frame.height())};
        break;
    }
    case RecordingMode::region: {
        hideRegionOverlay();
        QCoro::Task<std::optional<PickedRegion>> selecting = selectRegionAsync();
        const std::optional<PickedRegion> selection = co_await selecting;
        if (!self || !selection) {
            co_return std::nullopt;
        }
        const ShareableDisplay* display = nullptr;
        for (const ShareableDisplay& candidate : m_sources->availableDisplays()) {
            if (candidate.displayID == selection->screenDisplayID) {
                display = &candidate;
                break;
            }
        }
        if (!display) {
            setBlockingError(QStringLiteral("Couldn't locate the display you selected the region on."),
                             MainPaletteControl::record);
            co_return std::nullopt;
        }
        const Rect region = regionInDesktop(*selection, display->frame);
        m_sources->setSelectedRegion(region);
        target.captureFrame = region;
        showRegionOverlay(selection->rect);
        unlimited = Size{std::trunc(selection->rect.width()), std::trunc(selection->rect.height())};
        target.filter = ContentFilter::forDisplay(*display);
        break;
    }
    }

    const Size output = captureOutputSize(target.quality, unlimited.width, unlimited.height);
    target.configuration = baseStreamConfiguration(output, m_settings->selectedFrameRate());
    // The geometry follows the mode as it is now (the pick may have taken a while).
    switch (m_sources->selectedMode()) {
    case RecordingMode::screen:
        target.geometry =
            CaptureGeometry{RecordingMode::screen, target.captureFrame, target.captureFrame, output};
        break;
    case RecordingMode::window:
        target.geometry =
            captureGeometry(RecordingMode::window, m_sources->selectedWindow(), output, screens);
        break;
    case RecordingMode::region:
        target.geometry = CaptureGeometry{RecordingMode::region, main ? screens[*main].frame : Rect(),
                                          target.captureFrame, output};
        break;
    }
    if (target.filter.window == std::nullopt && m_sources->selectedMode() == RecordingMode::region) {
        target.configuration.sourceRect = target.captureFrame.offsetBy(-target.filter.display.frame.minX(),
                                                                       -target.filter.display.frame.minY());
        target.configuration.scalesToFit = true;
    }
    co_return target;
}

// ---- The pre-roll: start cue, effect, camera ----

std::optional<std::filesystem::path> AppState::makeStartCuePlayer() {
    return appResourcePath("sounds", "recording-start", "wav");
}

QCoro::Task<void> AppState::playStartCue(std::optional<std::filesystem::path> cue, double duration) {
    QPointer<AppState> self(this);
    auto playedOut = std::make_shared<std::atomic<bool>>(true);
    if (cue) {
        m_startCue = cue;
        if (!m_eventSounds) {
            m_eventSounds = std::make_unique<EventSounds>();
        }
        playedOut->store(false);
        m_eventSounds->playFile(*cue, [playedOut](bool) { playedOut->store(true); });
    }
    const auto cueTime =
        std::chrono::milliseconds(static_cast<int64_t>(std::llround((duration + kCueTail) * 1000.0)));
    QCoro::Task<void> cueSleep = QCoro::sleepFor(cueTime);
    co_await cueSleep;
    // The sound server may still be playing the cue's last buffers; the system-audio recorder, which
    // records that same output, starts only once they are out.
    const auto end = std::chrono::steady_clock::now() + kCuePlayOutLimit;
    while (self && !playedOut->load() && std::chrono::steady_clock::now() < end) {
        QCoro::Task<void> poll = QCoro::sleepFor(kPollInterval);
        co_await poll;
    }
}

QCoro::Task<void> AppState::waitForCameraWarmUp() {
    if (!m_sources->cameraEnabled() || !m_sources->cameraSession()) {
        co_return;
    }
    // The session is started off the GUI thread: it may not run yet. A camera that never comes up does
    // not stop the start; the webcam recorder is lent the session all the same.
    const std::shared_ptr<CameraSession> camera = m_sources->cameraSession();
    auto waited = 0ms;
    while (!camera->isRunning() && waited < kCameraPollLimit) {
        QCoro::Task<void> poll = QCoro::sleepFor(kCameraPollInterval);
        co_await poll;
        waited += kCameraPollInterval;
    }
    // The first frames of a camera that just started are often dark or still adjusting.
    QCoro::Task<void> settling = QCoro::sleepFor(kCameraSettleTime);
    co_await settling;
}

namespace {

// The toolkit's screen that shows `display` (same frame), else the primary screen.
QScreen* screenShowing(const ShareableDisplay& display) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        if (Rect(g.x(), g.y(), g.width(), g.height()) == display.frame) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

QCoro::Task<void> AppState::runRecordStartPreRoll(std::optional<ShareableDisplay> screen) {
    QPointer<AppState> self(this);
    const std::optional<std::filesystem::path> cue = makeStartCuePlayer();
    double duration = kCueFallback;
    if (cue) {
        if (const auto length = waveFileDuration(*cue)) {
            duration = *length;
        }
    }
    auto effectFinished = std::make_shared<bool>(true);
    // Kept until the effect has finished: dropping it takes the effect off the screen at once.
    std::unique_ptr<CaptureTargetPickers::StartEffect> effect;
    if (screen && m_captureTargetPickers) {
        if (QScreen* shown = screenShowing(*screen)) {
            *effectFinished = false;
            effect = m_captureTargetPickers->playStartEffect(shown, duration,
                                                             [effectFinished] { *effectFinished = true; });
        }
    }
    QCoro::Task<void> camera = waitForCameraWarmUp(); // runs beside the cue
    QCoro::Task<void> playing = playStartCue(cue, duration);
    co_await playing;
    co_await camera;
    // The first frame is taken only once the effect is off the screen.
    const auto end = std::chrono::steady_clock::now() + kStartEffectLimit;
    while (self && !*effectFinished && std::chrono::steady_clock::now() < end) {
        QCoro::Task<void> poll = QCoro::sleepFor(kPollInterval);
        co_await poll;
    }
}

// ---- The stop ----

QCoro::Task<void> AppState::stopRecording() {
    if (!m_recording->isRecording() || m_recording->isStoppingRecording()) {
        co_return;
    }
    QPointer<AppState> self(this);
    m_recording->setIsStoppingRecording(true);
    const std::shared_ptr<RecordingSession> session = m_recording->recordingSession();
    const std::optional<std::filesystem::path> folder = session ? session->sessionDirectory : std::nullopt;
    m_recording->setIsRecording(false);
    m_recording->setIsPaused(false);
    m_recording->resetElapsedTime();
    hideRegionOverlay();
    m_windowPlacement->setMainWindowFloating(false);

    std::optional<QString> problem;
    if (session) {
        QFuture<std::exception_ptr> stopping = runOffTheGuiThread([session] {
            // Logged where the recorders take their stop time, not before the worker was scheduled.
            AppRecording::log("stop at " + AppRecording::secondsText(HostClock::nowSeconds()));
            session->stop();
        });
        co_await stopping;
        if (const auto message = session->writeFailureMessage()) {
            problem = QString::fromStdString(*message);
        } else if (const auto unfinished = session->unfinishedFilesMessage()) {
            problem = QString::fromStdString(*unfinished);
        }
    }
    if (!self) {
        co_return;
    }
    m_windowPlacement->bringBackOurWindows();
    if (!m_eventSounds) {
        m_eventSounds = std::make_unique<EventSounds>();
    }
    m_eventSounds->playEvent("complete");
    m_recording->setRecordingSession(nullptr);
    // The camera was lent to the recording; the recorder window keeps it only for its preview.
    if (!(m_sources->cameraEnabled() && isMainWindowVisible())) {
        m_sources->setCameraPreviewVisible(false);
        releaseCameraCapture(true);
    }
    if (problem) {
        setBlockingError(problem, MainPaletteControl::record);
    }
    m_recording->setIsStoppingRecording(false);
    if (folder) {
        emit recordingFinished(QString::fromStdString(folder->string()));
        // The finished recording opens in the editor, unless the application is quitting (the folder
        // stays as it is).
        if (!m_isQuitting) {
            openEditor(*folder);
        }
    }
}

QCoro::Task<void> AppState::finishForQuit() {
    QPointer<AppState> self(this);
    m_isQuitting = true;
    cancelWindowSelection();
    // A start past the pickers becomes a recording (or fails) within moments; stopping it halfway would
    // leave recorders running. A region selector still waits for the user: nothing is recorded yet.
    while (self && ((m_recording->isStartingRecording() && !isSelectingRegion()) ||
                    m_recording->isStoppingRecording())) {
        QCoro::Task<void> poll = QCoro::sleepFor(kPollInterval);
        co_await poll;
    }
    if (self && m_recording->isRecording()) {
        AppRecording::log("quitting: the recording is stopped first");
        QCoro::Task<void> stopping = stopRecording();
        co_await stopping;
    }
}

bool AppState::canStopWithoutMainWindow() const {
    return hasRecordShortcut() || (m_trayIconCheck && m_trayIconCheck());
}

void AppState::stopAfterWriteFailure(const QString& message) {
    Q_UNUSED(message); // the session keeps it; the stop shows it
    if (m_recording->isRecording()) {
        requestStopRecording();
    }
}

} // namespace qv
