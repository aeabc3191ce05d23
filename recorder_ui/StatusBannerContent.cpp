#include "recorder_ui/StatusBannerContent.h"

#include <algorithm>

namespace qv {

std::optional<QString> permissionButtonTitle(PermissionRecoveryAction action) {
    switch (action) {
    case PermissionRecoveryAction::requestAccess:
        return QStringLiteral("Grant Access");
    case PermissionRecoveryAction::openSystemSettings:
        return QStringLiteral("Open System Settings");
    case PermissionRecoveryAction::retry:
        return QStringLiteral("Retry");
    case PermissionRecoveryAction::none:
        break;
    }
    return std::nullopt;
}

std::optional<StatusBannerContent> statusBannerContent(const std::optional<QString>& blockingError,
                                                       const std::optional<QString>& authError,
                                                       const std::optional<PermissionSummary>& pending) {
    if (blockingError && !blockingError->isEmpty()) {
        return StatusBannerContent{*blockingError, std::nullopt, std::nullopt};
    }
    if (authError && !authError->isEmpty()) {
        return StatusBannerContent{*authError, std::nullopt, std::nullopt};
    }
    if (pending) {
        const auto title = permissionButtonTitle(pending->action);
        return StatusBannerContent{QString::fromStdString(pending->message), title,
                                   title ? std::optional(pending->permission) : std::nullopt};
    }
    return std::nullopt;
}

QString cameraPreviewHint(const std::vector<PermissionSummary>& summaries, bool cameraEnabled) {
    const auto camera = std::find_if(summaries.begin(), summaries.end(), [](const PermissionSummary& s) {
        return s.permission == AppPermission::camera;
    });
    if (camera != summaries.end() && cameraEnabled &&
        camera->status != PermissionAuthorizationStatus::authorized) {
        return QString::fromStdString(camera->message);
    }
    return QStringLiteral("Turn on Camera to preview yourself before recording.");
}

} // namespace qv
