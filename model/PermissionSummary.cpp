#include "model/PermissionSummary.h"

namespace qv {

namespace {

using Status = PermissionAuthorizationStatus;

// Screen Recording is always required, so its messages do not depend on the requirement.
std::string_view screenRecordingMessage(Status status) {
    switch (status) {
    case Status::authorized:
        return "Ready. Quorvane can see your capture sources.";
    case Status::notDetermined:
        return "Quorvane needs Screen Recording access before it can start any capture.";
    case Status::denied:
        return "Screen Recording access is still blocked. Enable it in system settings to continue.";
    case Status::needsSystemCompletion:
        return "Access appears granted, but the system still isn't exposing capture sources. Retry after "
               "finishing the system prompt. Reopen Quorvane if needed.";
    }
    return "";
}

std::string_view cameraMessage(Status status, bool required) {
    switch (status) {
    case Status::authorized:
        return required ? "Ready. Webcam overlay can start immediately."
                        : "Camera access is available if you want webcam overlay.";
    case Status::notDetermined:
        return required ? "Camera is enabled in Quorvane, so access is required before you continue."
                        : "Optional. Grant access only if you want webcam overlay.";
    case Status::denied:
        return required ? "Camera is enabled in Quorvane, but access is blocked in system settings."
                        : "Camera access is blocked. Enable it only if you want webcam overlay.";
    case Status::needsSystemCompletion:
        return "Finish the camera permission flow, then retry.";
    }
    return "";
}

std::string_view microphoneMessage(Status status, bool required) {
    switch (status) {
    case Status::authorized:
        return required ? "Ready. Microphone recording can start immediately."
                        : "Microphone access is available if you want voice capture.";
    case Status::notDetermined:
        return required
                   ? "Microphone recording is enabled in Quorvane, so access is required before you continue."
                   : "Optional. Grant access only if you want voice capture.";
    case Status::denied:
        return required
                   ? "Microphone recording is enabled in Quorvane, but access is blocked in system settings."
                   : "Microphone access is blocked. Enable it only if you want voice capture.";
    case Status::needsSystemCompletion:
        return "Finish the microphone permission flow, then retry.";
    }
    return "";
}

// On Linux the consent to record mouse and keyboard events is asked and kept by Quorvane itself, so
// the blocked messages point at Quorvane's settings.
std::string_view accessibilityMessage(Status status, bool required) {
    switch (status) {
    case Status::authorized:
        return required
                   ? "Ready. Accessibility support is enabled for launch controls and input capture."
                   : "Accessibility support is available if you want stronger control and input capture.";
    case Status::notDetermined:
        return required
                   ? "Quorvane needs Accessibility access before you continue."
                   : "Enable Accessibility to capture clicks, scrolls, and cursor shapes in your recordings.";
    case Status::denied:
        return required
                   ? "Accessibility access is blocked in Quorvane's settings."
                   : "Accessibility is blocked. Enable it in Quorvane's settings to capture clicks, scrolls, "
                     "and cursor shapes.";
    case Status::needsSystemCompletion:
        return "Finish the Accessibility permission flow, then retry.";
    }
    return "";
}

} // namespace

PermissionRecoveryAction recoveryAction(PermissionAuthorizationStatus status) {
    switch (status) {
    case Status::authorized:
        return PermissionRecoveryAction::none;
    case Status::notDetermined:
        return PermissionRecoveryAction::requestAccess;
    case Status::denied:
        return PermissionRecoveryAction::openSystemSettings;
    case Status::needsSystemCompletion:
        return PermissionRecoveryAction::retry;
    }
    return PermissionRecoveryAction::none;
}

std::string_view permissionMessage(AppPermission permission, PermissionAuthorizationStatus status,
                                   bool isRequired) {
    switch (permission) {
    case AppPermission::screenRecording:
        return screenRecordingMessage(status);
    case AppPermission::camera:
        return cameraMessage(status, isRequired);
    case AppPermission::microphone:
        return microphoneMessage(status, isRequired);
    case AppPermission::accessibility:
        return accessibilityMessage(status, isRequired);
    }
    return "";
}

PermissionSummary::PermissionSummary(AppPermission permission_, PermissionAuthorizationStatus status_,
                                     bool isRequired_)
    : permission(permission_)
    , status(status_)
    , isRequired(isRequired_)
    , message(permissionMessage(permission_, status_, isRequired_))
    , action(recoveryAction(status)) {}

} // namespace qv
