#include "app/PermissionRules.h"

#include <QStringList>

namespace qv {

using Status = PermissionAuthorizationStatus;

PermissionProbes PermissionProbes::system() {
    return {[] { return ScreenCaptureSupport::probe(); }, [] { return CameraAccess::probe(); },
            [] { return SoundServerAccess::probe(); }};
}

PermissionProbeResults PermissionProbes::run() const {
    return {screen(), camera(), microphone()};
}

Status screenRecordingStatus(bool preflightGranted, bool didAttemptRequest, bool didLoadShareableContent,
                             bool hasUsableShareableContent) {
    if (preflightGranted) {
        return didLoadShareableContent && !hasUsableShareableContent ? Status::needsSystemCompletion
                                                                     : Status::authorized;
    }
    return didAttemptRequest ? Status::denied : Status::notDetermined;
}

Status cameraStatus(const CameraAccess& access) {
    return access.isDenied() ? Status::denied : Status::authorized;
}

Status microphoneStatus(const SoundServerAccess& access) {
    switch (access.status) {
    case SoundServerAccess::Status::answers:
        return Status::authorized;
    case SoundServerAccess::Status::refused:
        return Status::denied;
    case SoundServerAccess::Status::notAnswering:
        return Status::needsSystemCompletion;
    }
    return Status::needsSystemCompletion;
}

Status accessibilityStatus(bool consentGranted, bool didAttemptRequest) {
    if (consentGranted) {
        return Status::authorized;
    }
    return didAttemptRequest ? Status::denied : Status::notDetermined;
}

std::optional<QString> screenCaptureProblem(const ScreenCaptureSupport& support) {
    if (!support.serverAnswered) {
        return QString::fromStdString(support.serverProblem) +
               QStringLiteral(" Quorvane records X11 desktops: start it inside an X11 session, then retry.");
    }
    if (!support.missingExtensions.empty()) {
        QStringList names;
        for (const std::string& name : support.missingExtensions) {
            names << QString::fromStdString(name);
        }
        const QString list = names.size() == 1 ? names.front()
                                               : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                                     QStringLiteral(" and ") + names.back();
        return QStringLiteral("The X server doesn't offer %1, which screen capture needs. Enable %2 in "
                              "the X server's configuration, then retry.")
            .arg(list, names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    if (support.monitorCount == 0) {
        return QStringLiteral("The X server shows no monitor to capture. Turn on a display, then retry.");
    }
    return std::nullopt;
}

std::optional<QString> cameraProblem(const CameraAccess& access) {
    if (!access.isDenied()) {
        return std::nullopt;
    }
    return QStringLiteral("Quorvane isn't allowed to open %1. Camera access is usually granted through "
                          "the video group: add your user to it (sudo usermod -aG video $USER), then log "
                          "out and back in.")
        .arg(QString::fromStdString(access.refusedNodes.front()));
}

std::optional<QString> microphoneProblem(const SoundServerAccess& access) {
    switch (access.status) {
    case SoundServerAccess::Status::answers:
        return std::nullopt;
    case SoundServerAccess::Status::refused:
        return QStringLiteral("The sound server refused Quorvane (%1). Allow this user's applications in "
                              "the sound server's settings, then retry.")
            .arg(QString::fromStdString(access.detail));
    case SoundServerAccess::Status::notAnswering:
        return QStringLiteral("The sound server isn't answering. Start PulseAudio or PipeWire, then retry.");
    }
    return std::nullopt;
}

std::vector<PermissionSummary>
makePermissionSummaries(const PermissionSnapshot& snapshot, bool cameraRequired, bool microphoneRequired,
                        const std::array<std::optional<QString>, 4>& problems) {
    const PermissionEvaluation evaluation = snapshot.evaluate(cameraRequired, microphoneRequired, false);
    std::vector<PermissionSummary> summaries(evaluation.summaries.begin(), evaluation.summaries.end());
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        if (summaries[i].status != Status::authorized && problems[i]) {
            summaries[i].message = problems[i]->toStdString();
        }
    }
    return summaries;
}

std::optional<PermissionSummary> pendingPermissionSummary(const std::vector<PermissionSummary>& summaries,
                                                          bool cameraEnabled, bool micEnabled) {
    for (const AppPermission permission : allCases<AppPermission>()) {
        if ((permission == AppPermission::camera && !cameraEnabled) ||
            (permission == AppPermission::microphone && !micEnabled)) {
            continue;
        }
        const std::optional<PermissionSummary> summary = findPermissionSummary(summaries, permission);
        if (summary && summary->status != Status::authorized) {
            return summary;
        }
    }
    return std::nullopt;
}

std::optional<PermissionSummary> findPermissionSummary(const std::vector<PermissionSummary>& summaries,
                                                       AppPermission permission) {
    for (const PermissionSummary& summary : summaries) {
        if (summary.permission == permission) {
            return summary;
        }
    }
    return std::nullopt;
}

} // namespace qv
