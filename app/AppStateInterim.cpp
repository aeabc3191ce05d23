// Interim forms of the permission refresh and of the recording controls, so the recorder window works
// before the permission work and the recording start flow join this class. They keep to the same
// operations and messages; the full forms replace this file.

#include "app/AppState.h"

#include "platform/PlatformError.h"
#include "pulse/PulseConnection.h"

#include <QPointer>

namespace qv {

QCoro::Task<void> AppState::refreshPermissions() {
    QPointer<AppState> self(this);
    refreshCaptureDevices();
    co_await loadShareableContent();
    if (!self) {
        co_return;
    }
    PermissionSnapshot snapshot = m_permissionSnapshot;
    // Cameras need no grant on Linux: a device that cannot be opened shows as a camera that won't start.
    snapshot.camera = PermissionAuthorizationStatus::authorized;
    bool soundServer = true;
    try {
        PulseConnection server;
    } catch (const PlatformError&) {
        soundServer = false;
    }
    snapshot.microphone = soundServer ? PermissionAuthorizationStatus::authorized
                                      : PermissionAuthorizationStatus::needsSystemCompletion;
    setPermissionSnapshot(snapshot);
    applyPermissionSnapshot();
}

void AppState::applyPermissionSnapshot() {
    const auto evaluation = m_permissionSnapshot.evaluate(m_cameraEnabled, m_micEnabled, false);
    setPermissionSummaries(
        std::vector<PermissionSummary>(evaluation.summaries.begin(), evaluation.summaries.end()));
    if (m_permissionSnapshot.camera != PermissionAuthorizationStatus::authorized) {
        setCameraPreviewVisible(false);
        releaseCameraCapture(true);
    } else {
        syncCameraPreview();
    }
}

std::optional<PermissionSummary> AppState::pendingPermissionSummary() const {
    for (const PermissionSummary& summary : m_permissionSummaries) {
        if (summary.permission == AppPermission::camera && !m_cameraEnabled) {
            continue;
        }
        if (summary.permission == AppPermission::microphone && !m_micEnabled) {
            continue;
        }
        if (summary.status != PermissionAuthorizationStatus::authorized) {
            return summary;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> AppState::performPermissionAction(AppPermission) {
    setBlockingError(std::nullopt, MainPaletteControl::record);
    co_await refreshPermissions();
}

QCoro::Task<void> AppState::requestCapturePermission(AppPermission) {
    co_return; // nothing to ask on Linux
}

QCoro::Task<void> AppState::startRecording() {
    QPointer<AppState> self(this);
    setBlockingError(std::nullopt, MainPaletteControl::record);
    co_await refreshPermissions();
    if (!self) {
        co_return;
    }
    const auto evaluation = m_permissionSnapshot.evaluate(m_cameraEnabled, m_micEnabled, false);
    if (evaluation.blockingMessage) {
        setBlockingError(QString::fromStdString(*evaluation.blockingMessage), MainPaletteControl::record);
    }
}

void AppState::togglePause() {
    if (m_isRecording) {
        setIsPaused(!m_isPaused);
    }
}

QCoro::Task<void> AppState::stopRecording() {
    setIsRecording(false);
    setIsPaused(false);
    setTimerString(QStringLiteral("00:00"));
    co_return;
}

} // namespace qv
