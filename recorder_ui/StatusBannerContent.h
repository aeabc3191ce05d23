#pragma once

#include "model/PermissionSummary.h"

#include <QString>

#include <optional>
#include <vector>

namespace qv {

/// What the recorder window's status banner shows: one line and, for a permission that can be fixed
/// from here, a button that runs the permission's recovery action.
struct StatusBannerContent {
    QString message;
    std::optional<QString> buttonTitle;      // none: no button
    std::optional<AppPermission> permission; // whose recovery action the button runs
    bool operator==(const StatusBannerContent&) const = default;
};

/// The banner's content by precedence: a blocking error, else a sign-in error (empty texts count as
/// none), else the pending permission's message with the button of its recovery action; none when
/// there is nothing to show. Pure.
std::optional<StatusBannerContent> statusBannerContent(const std::optional<QString>& blockingError,
                                                       const std::optional<QString>& authError,
                                                       const std::optional<PermissionSummary>& pending);

/// The button title of a recovery action; none for an action without a button.
std::optional<QString> permissionButtonTitle(PermissionRecoveryAction action);

/// The notice under "Camera unavailable": the camera permission's message while the camera is on and
/// its access is not granted, else the invitation to turn the camera on. Pure.
QString cameraPreviewHint(const std::vector<PermissionSummary>& summaries, bool cameraEnabled);

} // namespace qv
