#include "model/PermissionSnapshot.h"

namespace qv {

PermissionAuthorizationStatus PermissionSnapshot::status(AppPermission permission) const {
    switch (permission) {
    case AppPermission::screenRecording:
        return screenRecording;
    case AppPermission::camera:
        return camera;
    case AppPermission::microphone:
        return microphone;
    case AppPermission::accessibility:
        return accessibility;
    }
    return PermissionAuthorizationStatus::notDetermined;
}

PermissionEvaluation PermissionSnapshot::evaluate(bool cameraEnabled, bool microphoneEnabled,
                                                  bool accessibilityRequired) const {
    const std::array<bool, 4> required{true, cameraEnabled, microphoneEnabled, accessibilityRequired};
    PermissionEvaluation result;
    for (std::size_t i = 0; i < allCases<AppPermission>().size(); ++i) {
        const AppPermission permission = allCases<AppPermission>()[i];
        result.summaries[i] = PermissionSummary(permission, status(permission), required[i]);
    }
    for (const PermissionSummary& summary : result.summaries) {
        if (summary.isRequired && summary.status != PermissionAuthorizationStatus::authorized) {
            result.isReady = false;
            result.blockingMessage = std::string(blockingMessage(summary.permission));
            break;
        }
    }
    return result;
}

} // namespace qv
