#pragma once

#include <array>
#include <string_view>

#include "model/StringEnum.h"

namespace qv {

// The four accesses the recorder may need, in the order in which they are summarised and evaluated.
enum class AppPermission { screenRecording, camera, microphone, accessibility };

template <> struct EnumCases<AppPermission> {
    static constexpr std::array all{AppPermission::screenRecording, AppPermission::camera,
                                    AppPermission::microphone, AppPermission::accessibility};
};

std::string_view rawValue(AppPermission permission);

// The state of one access as the last probe saw it. These two enumerations have no stored form; their
// case names (rawValue) serve diagnostics and the command-line tools.
enum class PermissionAuthorizationStatus {
    authorized,            // access granted
    notDetermined,         // never asked
    denied,                // refused or restricted
    needsSystemCompletion, // granted but not usable yet: the system still has to finish its own flow
};

template <> struct EnumCases<PermissionAuthorizationStatus> {
    static constexpr std::array all{
        PermissionAuthorizationStatus::authorized, PermissionAuthorizationStatus::notDetermined,
        PermissionAuthorizationStatus::denied, PermissionAuthorizationStatus::needsSystemCompletion};
};

std::string_view rawValue(PermissionAuthorizationStatus status);

// What a permission summary's button does.
enum class PermissionRecoveryAction {
    none,
    requestAccess,      // ask for access
    openSystemSettings, // open the place where the access is granted
    retry,              // refresh again
};

template <> struct EnumCases<PermissionRecoveryAction> {
    static constexpr std::array all{PermissionRecoveryAction::none, PermissionRecoveryAction::requestAccess,
                                    PermissionRecoveryAction::openSystemSettings,
                                    PermissionRecoveryAction::retry};
};

std::string_view rawValue(PermissionRecoveryAction action);

// The message that blocks the recorder while this required access is missing.
std::string_view blockingMessage(AppPermission permission);

} // namespace qv
