#include "model/AppPermission.h"

namespace qv {

std::string_view rawValue(AppPermission permission) {
    switch (permission) {
    case AppPermission::screenRecording:
        return "screenRecording";
    case AppPermission::camera:
        return "camera";
    case AppPermission::microphone:
        return "microphone";
    case AppPermission::accessibility:
        return "accessibility";
    }
    return "screenRecording";
}

std::string_view rawValue(PermissionAuthorizationStatus status) {
    switch (status) {
    case PermissionAuthorizationStatus::authorized:
        return "authorized";
    case PermissionAuthorizationStatus::notDetermined:
        return "notDetermined";
    case PermissionAuthorizationStatus::denied:
        return "denied";
    case PermissionAuthorizationStatus::needsSystemCompletion:
        return "needsSystemCompletion";
    }
    return "notDetermined";
}

std::string_view rawValue(PermissionRecoveryAction action) {
    switch (action) {
    case PermissionRecoveryAction::none:
        return "none";
    case PermissionRecoveryAction::requestAccess:
        return "requestAccess";
    case PermissionRecoveryAction::openSystemSettings:
        return "openSystemSettings";
    case PermissionRecoveryAction::retry:
        return "retry";
    }
    return "none";
}

std::string_view blockingMessage(AppPermission permission) {
    switch (permission) {
    case AppPermission::screenRecording:
        return "Screen Recording must be ready before Quorvane can open the recorder.";
    case AppPermission::camera:
        return "Camera is enabled in Quorvane, so its permission must be resolved before continuing.";
    case AppPermission::microphone:
        return "Microphone recording is enabled in Quorvane, so its permission must be resolved before "
               "continuing.";
    case AppPermission::accessibility:
        return "Accessibility access must be resolved before Quorvane can open the recorder.";
    }
    return "";
}

} // namespace qv
