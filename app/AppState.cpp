#include "app/AppState.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace qv {

AppState::AppState(std::shared_ptr<PreferenceStore> store, AppAuthService authService, bool underTestHarness,
                   QObject* parent)
    : QObject(parent)
    , m_recording(new AppRecording(this))
    , m_account(new AppAccount(std::move(authService), this))
    , m_sources(new AppSources(this))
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
