#pragma once

#include <array>
#include <optional>
#include <string>

#include "model/PermissionSummary.h"

namespace qv {

// The result of evaluating a snapshot: one summary per access in AppPermission order, whether the
// recorder may open, and the blocking message of the first required access that is missing.
struct PermissionEvaluation {
    std::array<PermissionSummary, 4> summaries;
    bool isReady = true;
    std::optional<std::string> blockingMessage;

    bool operator==(const PermissionEvaluation&) const = default;
};

// The four access states read by the last refresh. The application core starts from all four
// `notDetermined`.
struct PermissionSnapshot {
    PermissionAuthorizationStatus screenRecording = PermissionAuthorizationStatus::notDetermined;
    PermissionAuthorizationStatus camera = PermissionAuthorizationStatus::notDetermined;
    PermissionAuthorizationStatus microphone = PermissionAuthorizationStatus::notDetermined;
    PermissionAuthorizationStatus accessibility = PermissionAuthorizationStatus::notDetermined;

    bool operator==(const PermissionSnapshot&) const = default;

    PermissionAuthorizationStatus status(AppPermission permission) const;

    // Screen Recording is always required; camera and microphone when switched on; Accessibility as
    // the caller says (the application core never requires it). Pure; never fails.
    PermissionEvaluation evaluate(bool cameraEnabled, bool microphoneEnabled,
                                  bool accessibilityRequired) const;
};

} // namespace qv
