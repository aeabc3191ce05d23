#include "app/AppState.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace qv {

namespace {

// Platform objects are the same when they name the same thing on the system: a monitor by its index, a
// window by its X id, a camera by its device node, a sound source by its server name.
bool samePlatformObject(const ShareableDisplay& a, const ShareableDisplay& b) {
    return a.displayID == b.displayID;
}
bool samePlatformObject(const ShareableWindow& a, const ShareableWindow& b) {
    return a.windowID == b.windowID;
}
bool samePlatformObject(const CameraDevice& a, const CameraDevice& b) {
    return a.path == b.path;
}
bool samePlatformObject(const AudioSource& a, const AudioSource& b) {
    return a.name == b.name;
}
template <class T> bool samePlatformObjects(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return samePlatformObject(*a, *b);
}
template <class T> bool samePlatformObjects(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!samePlatformObject(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

AppState::AppState(std::shared_ptr<PreferenceStore> store, AppAuthService authService, bool underTestHarness,
                   QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_authService(std::move(authService)) {
    loadSettings();
    initPermissions();
    if (underTestHarness) {
        return;
    }
    restoreAuthSession();
    registerGlobalShortcuts();
    observeAppActivation();
    startPermissionRefresh();
    // The first refresh of sources joins here with the part of the application that provides them.
}

AppState::~AppState() = default;

bool AppState::testHarnessPresent() {
    return qEnvironmentVariableIsSet("QUORVANE_TEST_HARNESS");
}

void AppState::setIsRecording(bool value) {
    assignIfChanged(m_isRecording, value, &AppState::isRecordingChanged);
}

void AppState::setIsPaused(bool value) {
    assignIfChanged(m_isPaused, value, &AppState::isPausedChanged);
}

void AppState::setRecordingSeconds(qint64 value) {
    assignIfChanged(m_recordingSeconds, value, &AppState::recordingSecondsChanged);
}

void AppState::setTimerString(const QString& value) {
    assignIfChanged(m_timerString, value, &AppState::timerStringChanged);
}

void AppState::setPermissionSummaries(const std::vector<qv::PermissionSummary>& value) {
    assignIfChanged(m_permissionSummaries, value, &AppState::permissionSummariesChanged);
}

void AppState::setLastBlockingError(const std::optional<QString>& value) {
    assignIfChanged(m_lastBlockingError, value, &AppState::lastBlockingErrorChanged);
}

void AppState::setLastBlockingErrorAnchor(const std::optional<qv::MainPaletteControl>& value) {
    assignIfChanged(m_lastBlockingErrorAnchor, value, &AppState::lastBlockingErrorAnchorChanged);
}

void AppState::setAuthSession(const std::optional<qv::AppAuthSession>& value) {
    const bool wasSignedIn = isSignedIn();
    assignIfChanged(m_authSession, value, &AppState::authSessionChanged);
    if (wasSignedIn != isSignedIn()) {
        if (wasSignedIn) {
            // A question asked for the user who left is not theirs to answer.
            closeInputConsentQuestion();
        }
        emit isSignedInChanged();
    }
}

void AppState::setIsAuthenticating(bool value) {
    assignIfChanged(m_isAuthenticating, value, &AppState::isAuthenticatingChanged);
}

void AppState::setAuthError(const std::optional<QString>& value) {
    assignIfChanged(m_authError, value, &AppState::authErrorChanged);
}

void AppState::setSelectedMode(qv::RecordingMode value) {
    assignIfChanged(m_selectedMode, value, &AppState::selectedModeChanged);
}

void AppState::setSelectedQuality(qv::QualityPreset value) {
    assignIfChanged(m_selectedQuality, value, &AppState::selectedQualityChanged);
}

void AppState::setSelectedFrameRate(qv::FrameRate value) {
    assignIfChanged(m_selectedFrameRate, value, &AppState::selectedFrameRateChanged);
}

void AppState::setBackgroundStyle(qv::BackgroundStyle value) {
    assignIfChanged(m_backgroundStyle, value, &AppState::backgroundStyleChanged);
}

void AppState::setBackgroundPadding(double value) {
    // Not-a-number is never equal to anything, itself included, so it always counts as a change.
    assignIfChanged(m_backgroundPadding, value, &AppState::backgroundPaddingChanged);
}

void AppState::setCanvasAspectRatio(qv::CanvasAspectRatio value) {
    assignIfChanged(m_canvasAspectRatio, value, &AppState::canvasAspectRatioChanged);
}

void AppState::setCustomBackgroundImagePath(const std::optional<QString>& value) {
    assignIfChanged(m_customBackgroundImagePath, value, &AppState::customBackgroundImagePathChanged);
}

void AppState::setCustomBackgroundThumbnail(const std::optional<QImage>& value) {
    assignIfChanged(m_customBackgroundThumbnail, value, &AppState::customBackgroundThumbnailChanged);
}

void AppState::setCustomBackgrounds(const std::vector<qv::CustomBackgroundItem>& value) {
    assignIfChanged(m_customBackgrounds, value, &AppState::customBackgroundsChanged);
}

void AppState::setSelectedCustomBackgroundID(const std::optional<qv::Uuid>& value) {
    assignIfChanged(m_selectedCustomBackgroundID, value, &AppState::selectedCustomBackgroundIDChanged);
}

void AppState::setCursorEditConfiguration(const qv::CursorEditConfiguration& value) {
    assignIfChanged(m_cursorEditConfiguration, value, &AppState::cursorEditConfigurationChanged);
}

void AppState::setSystemAudioEnabled(bool value) {
    assignIfChanged(m_systemAudioEnabled, value, &AppState::systemAudioEnabledChanged);
}

void AppState::setCameraEnabled(bool value) {
    assignIfChanged(m_cameraEnabled, value, &AppState::cameraEnabledChanged);
}

void AppState::setCameraPreviewVisible(bool value) {
    assignIfChanged(m_cameraPreviewVisible, value, &AppState::cameraPreviewVisibleChanged);
}

void AppState::setMicEnabled(bool value) {
    assignIfChanged(m_micEnabled, value, &AppState::micEnabledChanged);
}

void AppState::setAvailableDisplays(const std::vector<qv::ShareableDisplay>& value) {
    assignIfChanged(m_availableDisplays, value, &AppState::availableDisplaysChanged,
                    [](const auto& a, const auto& b) { return samePlatformObjects(a, b); });
}

void AppState::setAvailableWindows(const std::vector<qv::ShareableWindow>& value) {
    assignIfChanged(m_availableWindows, value, &AppState::availableWindowsChanged,
                    [](const auto& a, const auto& b) { return samePlatformObjects(a, b); });
}

void AppState::setAvailableCameras(const std::vector<qv::CameraDevice>& value) {
    assignIfChanged(m_availableCameras, value, &AppState::availableCamerasChanged,
                    [](const auto& a, const auto& b) { return samePlatformObjects(a, b); });
}

void AppState::setAvailableMics(const std::vector<qv::AudioSource>& value) {
    assignIfChanged(m_availableMics, value, &AppState::availableMicsChanged,
                    [](const auto& a, const auto& b) { return samePlatformObjects(a, b); });
}

void AppState::setSelectedWindow(const std::optional<qv::ShareableWindow>& value) {
    assignIfChanged(m_selectedWindow, value, &AppState::selectedWindowChanged,
                    [](const auto& a, const auto& b) { return samePlatformObjects(a, b); });
}

void AppState::setSelectedCamera(const std::optional<qv::CameraDevice>& value) {
    assignIfChanged(m_selectedCamera, value, &AppState::selectedCameraChanged,
                    [](const auto& a, const auto& b) { return samePlatformObjects(a, b); });
}

void AppState::setSelectedMic(const std::optional<qv::AudioSource>& value) {
    assignIfChanged(m_selectedMic, value, &AppState::selectedMicChanged,
                    [](const auto& a, const auto& b) { return samePlatformObjects(a, b); });
}

void AppState::setSelectedRegion(const std::optional<qv::Rect>& value) {
    assignIfChanged(m_selectedRegion, value, &AppState::selectedRegionChanged);
}

void AppState::setRecordingSession(const std::shared_ptr<qv::RecordingSession>& value) {
    // A reference without equality: every assignment is a change.
    m_recordingSession = value;
    emit recordingSessionChanged();
}

void AppState::setPermissionSnapshot(const qv::PermissionSnapshot& value) {
    assignIfChanged(m_permissionSnapshot, value, &AppState::permissionSnapshotChanged);
}

void AppState::setIsStoppingRecording(bool value) {
    assignIfChanged(m_isStoppingRecording, value, &AppState::isStoppingRecordingChanged);
}

void AppState::setIsStartingRecording(bool value) {
    assignIfChanged(m_isStartingRecording, value, &AppState::isStartingRecordingChanged);
}

void AppState::setDidAttemptScreenPermissionRequest(bool value) {
    assignIfChanged(m_didAttemptScreenPermissionRequest, value,
                    &AppState::didAttemptScreenPermissionRequestChanged);
}

void AppState::setDidAttemptAccessibilityPermissionRequest(bool value) {
    assignIfChanged(m_didAttemptAccessibilityPermissionRequest, value,
                    &AppState::didAttemptAccessibilityPermissionRequestChanged);
}

void AppState::setDidLoadShareableContent(bool value) {
    assignIfChanged(m_didLoadShareableContent, value, &AppState::didLoadShareableContentChanged);
}

void AppState::setHasUsableShareableContent(bool value) {
    assignIfChanged(m_hasUsableShareableContent, value, &AppState::hasUsableShareableContentChanged);
}

void AppState::setHasWarmedUpScreenCapture(bool value) {
    assignIfChanged(m_hasWarmedUpScreenCapture, value, &AppState::hasWarmedUpScreenCaptureChanged);
}

void AppState::setBlockingError(const std::optional<QString>& message, MainPaletteControl anchor) {
    if (message) {
        setLastBlockingError(message);
        setLastBlockingErrorAnchor(anchor);
    } else {
        setLastBlockingError(std::nullopt);
        setLastBlockingErrorAnchor(std::nullopt);
    }
}

void AppState::restoreAuthSession() {
    // The keyring answers asynchronously. The program shows its window once it has, so a signed-in user
    // sees the recorder from the first frame; a keyring slower than kStoredSessionWait lets the sign-in
    // screen show meanwhile, and its late answer still signs the user in. A keyring that refuses
    // (locked) leaves the user signed out here, without touching the stored session.
    m_isReadingStoredSession = true;
    emit isReadingStoredSessionChanged();
    QTimer::singleShot(kStoredSessionWait, this, [this] { endReadingStoredSession(); });
    [](QPointer<AppState> self, AppAuthService service) -> QCoro::Task<void> {
        std::optional<AppAuthSession> stored;
        try {
            QCoro::Task<std::optional<AppAuthSession>> load = service.loadStoredSession();
            stored = co_await load;
        } catch (const std::exception& error) {
            qWarning("Quorvane: the stored sign-in could not be read: %s", error.what());
        }
        if (!self) {
            co_return;
        }
        // After the wait the user may have signed in meanwhile: that session stands.
        if (self->m_isReadingStoredSession || (!self->isSignedIn() && !self->isAuthenticating())) {
            self->setAuthSession(stored);
        }
        self->endReadingStoredSession();
    }(QPointer<AppState>(this), m_authService);
}

void AppState::endReadingStoredSession() {
    if (m_isReadingStoredSession) {
        m_isReadingStoredSession = false;
        emit isReadingStoredSessionChanged();
    }
}

QWindow* AppState::mainWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName().contains(QLatin1String("main"))) {
            return window;
        }
    }
    return nullptr;
}

void AppState::showMainWindow() {
    if (QWindow* window = mainWindow()) {
        if (window->windowStates() & Qt::WindowMinimized || !window->isVisible()) {
            window->showNormal();
        }
        window->raise();
        window->requestActivate();
    }
    syncCameraPreview();
}

void AppState::bringMainWindowToFront() {
    if (QWindow* window = mainWindow(); window && isMainWindowVisible()) {
        window->raise();
        window->requestActivate();
    }
}

void AppState::setMainWindowFloating(bool floating) {
    QWindow* window = mainWindow();
    if (!window) {
        return;
    }
    // QWindow::setFlag changes the window manager's keep-above state of a mapped window in place (no
    // unmap and map, which would flash the window and lose its position).
    window->setFlag(Qt::WindowStaysOnTopHint, floating);
    if (floating && isMainWindowVisible()) {
        bringMainWindowToFront();
    }
}

bool AppState::isMainWindowVisible() const {
    const QWindow* window = mainWindow();
    return window && window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
}

void AppState::hideMainWindow() {
    if (QWindow* window = mainWindow()) {
        window->hide();
    }
}

} // namespace qv
