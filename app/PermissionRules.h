#pragma once

// The permission states of the recorder on this system, as pure functions of what the probes saw and of
// the application's own flags: one place that says which status each probe result means, which summary
// is pending, and what the summaries say. AppState applies them; tests run them from tables.

#include "model/PermissionSnapshot.h"
#include "model/PermissionSummary.h"
#include "pulse/SoundServerAccess.h"
#include "v4l2/CameraAccess.h"
#include "x11/ScreenCaptureSupport.h"
#include "x11/ShareableContent.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

/// What the system looked like at one refresh.
struct PermissionProbeResults {
    ScreenCaptureSupport screen;
    CameraAccess camera;
    SoundServerAccess microphone;
};

/// The probes a refresh runs; each blocks, so they run off the GUI thread. The system's real ones by
/// default; tests give their own.
struct PermissionProbes {
    std::function<ScreenCaptureSupport()> screen;
    std::function<CameraAccess()> camera;
    std::function<SoundServerAccess()> microphone;
    /// The displays and windows that can be recorded, asked once the screen probe finds it usable (a
    /// worker thread; throws PlatformError when the X server cannot be asked).
    std::function<ShareableContent()> content = [] { return ShareableContent::withWindows(); };

    /// The X server of $DISPLAY, the video nodes in /dev, the user's sound server.
    static PermissionProbes system();
    /// Runs the three probes (on the calling thread).
    PermissionProbeResults run() const;
};

/// Screen recording: a granted preflight check is `needsSystemCompletion` when the last content query
/// found nothing usable, else `authorized`; an ungranted one is `denied` once access was asked for in
/// this process, else `notDetermined`.
PermissionAuthorizationStatus screenRecordingStatus(bool preflightGranted, bool didAttemptRequest,
                                                    bool didLoadShareableContent,
                                                    bool hasUsableShareableContent);
/// Camera: `denied` when every video node that exists refused us; no camera at all is no denial.
PermissionAuthorizationStatus cameraStatus(const CameraAccess& access);
/// Microphone: `authorized` when the sound server answers, `denied` when it refused this client,
/// `needsSystemCompletion` (retry) when none answered.
PermissionAuthorizationStatus microphoneStatus(const SoundServerAccess& access);
/// Input recording: the user's consent; `denied` once asked for in this process without consent.
PermissionAuthorizationStatus accessibilityStatus(bool consentGranted, bool didAttemptRequest);

/// What is missing, in words, for a status that is not granted; none when there is nothing to add to
/// the summary's own message.
std::optional<QString> screenCaptureProblem(const ScreenCaptureSupport& support);
std::optional<QString> cameraProblem(const CameraAccess& access);
std::optional<QString> microphoneProblem(const SoundServerAccess& access);

/// The four summaries in permission order: required are screen recording always, the camera and the
/// microphone as given, input recording never. A summary that is not granted and has a problem in
/// `problems` (indexed like the permissions) carries that text as its message.
std::vector<PermissionSummary>
makePermissionSummaries(const PermissionSnapshot& snapshot, bool cameraRequired, bool microphoneRequired,
                        const std::array<std::optional<QString>, 4>& problems = {});

/// The first summary that is not granted, in permission order, counting the camera only while
/// `cameraEnabled` and the microphone only while `micEnabled`; none when all are.
std::optional<PermissionSummary> pendingPermissionSummary(const std::vector<PermissionSummary>& summaries,
                                                          bool cameraEnabled, bool micEnabled);

/// The first summary of `permission`, or none.
std::optional<PermissionSummary> findPermissionSummary(const std::vector<PermissionSummary>& summaries,
                                                       AppPermission permission);

} // namespace qv
