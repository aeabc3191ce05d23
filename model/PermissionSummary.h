#pragma once

#include <string>

#include "model/AppPermission.h"

namespace qv {

// What the onboarding pages, the recorder window and the settings menu show for one access: its state,
// whether the recorder needs it right now, the message and the recovery action of its button.
struct PermissionSummary {
    AppPermission permission = AppPermission::screenRecording;
    PermissionAuthorizationStatus status = PermissionAuthorizationStatus::notDetermined;
    bool isRequired = false;
    std::string message;
    PermissionRecoveryAction action = PermissionRecoveryAction::none;

    PermissionSummary() = default;
    // The summary with the fixed message and action of this access, state and requirement.
    PermissionSummary(AppPermission permission, PermissionAuthorizationStatus status, bool isRequired);

    bool operator==(const PermissionSummary&) const = default;
};

// The recovery action of a state, the same for every access.
PermissionRecoveryAction recoveryAction(PermissionAuthorizationStatus status);

// The message for an access, state and requirement.
std::string_view permissionMessage(AppPermission permission, PermissionAuthorizationStatus status,
                                   bool isRequired);

} // namespace qv
