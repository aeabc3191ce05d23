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
    , m_recording(new AppRecording(this))
    , m_account(new AppAccount(std::move(authService), this))
    , m_store(std::move(store)) {
    connect(m_account, &AppAccount::signedInThroughBrowser, this, &AppState::showMainWindow);
    connect(m_account, &AppAccount::isSignedInChanged, this, [this] {
        if (!m_account->isSignedIn()) {
            // A question asked for the user who left is not theirs to answer.
            closeInputConsentQuestion();
        }
    });
    loadSettings();
    initPermissions();
    if (underTestHarness) {
        return;
    }
    m_account->restoreAuthSession();
    registerGlobalShortcuts();
    observeAppActivation();
    startPermissionRefresh();
    // The first refresh of sources joins here with the part of the application that provides them.
}

AppState::~AppState() = default;

bool AppState::testHarnessPresent() {
    return qEnvironmentVariableIsSet("QUORVANE_TEST_HARNESS");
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

void AppState::setPermissionSnapshot(const qv::PermissionSnapshot& value) {
    assignIfChanged(m_permissionSnapshot, value, &AppState::permissionSnapshotChanged);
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
