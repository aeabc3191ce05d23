// The permission states: the pure rules from tables, and AppState's refresh, actions and consent over
// probes that report what a test sets.

#include "AppTestSupport.h"

#include "app/PermissionRules.h"
#include "platform/AccessibilityConsent.h"
#include "web/RunToEnd.h"

#include <QSignalSpy>
#include <QThreadPool>

namespace qv {
namespace {

using Status = PermissionAuthorizationStatus;
using Action = PermissionRecoveryAction;

template <class T> T run(QCoro::Task<T> task) {
    test::application();
    return runToEnd(std::move(task), std::chrono::seconds(30));
}

TEST(PermissionRules, ScreenRecordingStatusFollowsTheTable) {
    struct Case {
        bool preflight, attempted, loaded, usable;
        Status expected;
    };
    const Case cases[] = {
        {true, false, false, false, Status::authorized},
        {true, true, false, false, Status::authorized},
        {true, false, true, true, Status::authorized},
        {true, false, true, false, Status::needsSystemCompletion},
        {true, true, true, false, Status::needsSystemCompletion},
        {false, false, true, true, Status::notDetermined},
        {false, false, false, false, Status::notDetermined},
        {false, true, false, false, Status::denied},
        {false, true, true, true, Status::denied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenRecordingStatus(c.preflight, c.attempted, c.loaded, c.usable), c.expected)
            << c.preflight << c.attempted << c.loaded << c.usable;
    }
}

TEST(PermissionRules, ProbeResultsMapToStatusesAndSayWhatIsMissing) {
    using Sound = SoundServerAccess::Status;
    // Cameras: only a refusal of every node is a denial.
    EXPECT_EQ(cameraStatus({}), Status::authorized);
    EXPECT_EQ(cameraStatus({{}, {"/dev/video0", "/dev/video1"}}), Status::denied);
    EXPECT_EQ(cameraStatus({{"/dev/video2"}, {"/dev/video0"}}), Status::authorized);
    EXPECT_FALSE(cameraProblem({{"/dev/video2"}, {"/dev/video0"}}));
    const auto camera = cameraProblem({{}, {"/dev/video0"}});
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->contains(QStringLiteral("/dev/video0")));
    EXPECT_TRUE(camera->contains(QStringLiteral("video group")));

    EXPECT_EQ(microphoneStatus({Sound::answers, {}}), Status::authorized);
    EXPECT_EQ(microphoneStatus({Sound::refused, "Access denied"}), Status::denied);
    EXPECT_EQ(microphoneStatus({Sound::notAnswering, "Connection refused"}), Status::needsSystemCompletion);
    EXPECT_FALSE(microphoneProblem({Sound::answers, {}}));
    EXPECT_TRUE(
        microphoneProblem({Sound::refused, "Access denied"})->contains(QStringLiteral("Access denied")));

    EXPECT_EQ(accessibilityStatus(true, false), Status::authorized);
    EXPECT_EQ(accessibilityStatus(true, true), Status::authorized);
    EXPECT_EQ(accessibilityStatus(false, false), Status::notDetermined);
    EXPECT_EQ(accessibilityStatus(false, true), Status::denied);

    ScreenCaptureSupport screen;
    screen.serverAnswered = true;
    screen.monitorCount = 1;
    EXPECT_FALSE(screenCaptureProblem(screen));
    screen.missingExtensions = {"MIT-SHM", "DAMAGE"};
    EXPECT_EQ(*screenCaptureProblem(screen),
              QStringLiteral("The X server doesn't offer MIT-SHM and DAMAGE, which screen capture needs. "
                             "Enable them in the X server's configuration, then retry."));
    screen.missingExtensions.clear();
    screen.monitorCount = 0;
    EXPECT_TRUE(screenCaptureProblem(screen)->contains(QStringLiteral("no monitor")));
}

TEST(PermissionRules, SummariesCarryTheActionOfTheirStatusAndTheProblemWhenNotGranted) {
    PermissionSnapshot snapshot;
    snapshot.screenRecording = Status::needsSystemCompletion;
    snapshot.camera = Status::denied;
    snapshot.microphone = Status::authorized;
    snapshot.accessibility = Status::notDetermined;
    const auto summaries =
        makePermissionSummaries(snapshot, true, false,
                                {QStringLiteral("screen problem"), QStringLiteral("camera problem"),
                                 QStringLiteral("never shown: granted"), std::nullopt});
    ASSERT_EQ(summaries.size(), 4u);
    const std::array<Action, 4> actions{Action::retry, Action::openSystemSettings, Action::none,
                                        Action::requestAccess};
    const std::array<bool, 4> required{true, true, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(summaries[i].permission, allCases<AppPermission>()[i]);
        EXPECT_EQ(summaries[i].action, actions[i]) << i;
        EXPECT_EQ(summaries[i].isRequired, required[i]) << i;
    }
    EXPECT_EQ(summaries[0].message, "screen problem");
    EXPECT_EQ(summaries[1].message, "camera problem");
    EXPECT_EQ(summaries[2].message,
              std::string(permissionMessage(AppPermission::microphone, Status::authorized, false)));
    EXPECT_EQ(summaries[3].message,
              std::string(permissionMessage(AppPermission::accessibility, Status::notDetermined, false)));
}

TEST(PermissionRules, PendingSummaryCountsCameraAndMicrophoneOnlyWhenSwitchedOn) {
    struct Case {
        Status screen, camera, microphone, accessibility;
        bool cameraOn, micOn;
        std::optional<AppPermission> expected;
    };
    const Status A = Status::authorized, D = Status::denied, N = Status::notDetermined,
                 C = Status::needsSystemCompletion;
    const Case cases[] = {
        {A, A, A, A, true, true, std::nullopt},
        {C, A, A, A, false, false, AppPermission::screenRecording},
        {A, D, A, A, false, true, std::nullopt},
        {A, D, A, A, true, true, AppPermission::camera},
        {A, D, C, N, false, true, AppPermission::microphone},
        {A, D, C, N, false, false, AppPermission::accessibility},
        {A, A, A, N, true, true, AppPermission::accessibility},
    };
    for (const Case& c : cases) {
        const PermissionSnapshot snapshot{c.screen, c.camera, c.microphone, c.accessibility};
        const auto summaries = makePermissionSummaries(snapshot, c.cameraOn, c.micOn);
        const auto pending = pendingPermissionSummary(summaries, c.cameraOn, c.micOn);
        EXPECT_EQ(pending ? std::optional(pending->permission) : std::nullopt, c.expected);
    }
    EXPECT_FALSE(pendingPermissionSummary({}, true, true));
}

// AppState over probes that report what the test sets.
class PermissionState : public test::ProbedStateFixture {
protected:
    Status status(AppPermission permission) const {
        const auto summary = state->permissions()->permissionSummary(permission);
        return summary ? summary->status : Status::notDetermined;
    }
};

TEST_F(PermissionState, RefreshStoresTheProbedStatusesAndNotifiesOnlyOnChange) {
    QSignalSpy snapshots(state->permissions(), &AppPermissions::permissionSnapshotChanged);
    QSignalSpy summaries(state->permissions(), &AppPermissions::permissionSummariesChanged);
    run(state->refreshPermissions());
    EXPECT_EQ(state->permissions()->permissionSnapshot(),
              (PermissionSnapshot{Status::authorized, Status::authorized, Status::authorized,
                                  Status::notDetermined}));
    EXPECT_EQ(state->permissions()->permissionSummaries().size(), 4u);
    EXPECT_EQ(snapshots.count(), 1);
    EXPECT_EQ(summaries.count(), 1);
    run(state->refreshPermissions());
    EXPECT_EQ(snapshots.count(), 1);
    EXPECT_EQ(summaries.count(), 1);
    EXPECT_EQ(state->permissions()->pendingPermission().value(QStringLiteral("permission")).toString(),
              QStringLiteral("accessibility"));
}

TEST_F(PermissionState, MissingExtensionsNeedCompletionAndRetryFindsThemOnceThere) {
    screen.missingExtensions = {"Composite"};
    run(state->refreshPermissions());
    const auto summary = state->permissions()->permissionSummary(AppPermission::screenRecording);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->status, Status::needsSystemCompletion);
    EXPECT_EQ(summary->action, Action::retry);
    EXPECT_NE(summary->message.find("Composite"), std::string::npos);
    EXPECT_EQ(state->permissions()->pendingPermissionSummary()->permission, AppPermission::screenRecording);

    screen.missingExtensions.clear();
    state->setBlockingError(QStringLiteral("blocked"), MainPaletteControl::record);
    run(state->performPermissionAction(AppPermission::screenRecording));
    EXPECT_FALSE(state->lastBlockingError());
    EXPECT_EQ(status(AppPermission::screenRecording), Status::authorized);
}

// The probe finds the screen usable, but the content query that follows cannot open the display: the
// permission side, told so, shows the screen as needing completion with Retry; the lists stay empty.
TEST_F(PermissionState, AFailingContentQueryLeavesTheScreenNeedingCompletionWithRetry) {
    contentQueryFails = true;
    run(state->refreshPermissions());
    const auto summary = state->permissions()->permissionSummary(AppPermission::screenRecording);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->status, Status::needsSystemCompletion);
    EXPECT_EQ(summary->action, Action::retry);
    EXPECT_EQ(state->permissions()->pendingPermissionSummary()->permission, AppPermission::screenRecording);
    EXPECT_EQ(state->permissions()->permissionSnapshot().screenRecording, Status::needsSystemCompletion);
    EXPECT_TRUE(state->sources()->didLoadShareableContent());
    EXPECT_FALSE(state->sources()->hasUsableShareableContent());
    EXPECT_TRUE(state->sources()->availableDisplays().empty());
    EXPECT_TRUE(state->sources()->availableWindows().empty());
    // The other probes' findings stand.
    EXPECT_EQ(status(AppPermission::camera), Status::authorized);
    EXPECT_EQ(status(AppPermission::microphone), Status::authorized);

    // A refresh that fails alike changes nothing on the way (the probe alone finds the screen usable, but
    // the last query's answer holds until the new one comes).
    QSignalSpy snapshots(state->permissions(), &AppPermissions::permissionSnapshotChanged);
    run(state->refreshPermissions());
    EXPECT_EQ(snapshots.count(), 0);
    EXPECT_EQ(state->permissions()->permissionSnapshot().screenRecording, Status::needsSystemCompletion);
}

TEST_F(PermissionState, ACameraThatRefusesIsDeniedAndHidesThePreview) {
    camera.refusedNodes = {"/dev/video0"};
    state->sources()->setCameraPreviewVisible(true);
    state->sources()->setCameraEnabled(false);
    run(state->refreshPermissions());
    EXPECT_EQ(status(AppPermission::camera), Status::denied);
    EXPECT_EQ(state->permissions()->permissionSummary(AppPermission::camera)->action,
              Action::openSystemSettings);
    EXPECT_FALSE(state->sources()->cameraPreviewVisible());
    // Switched off, the camera is not pending; switched on it is, and the pending value follows.
    EXPECT_NE(state->permissions()->pendingPermissionSummary()->permission, AppPermission::camera);
    QSignalSpy pending(state->permissions(), &AppPermissions::pendingPermissionChanged);
    state->sources()->setCameraEnabled(true);
    EXPECT_EQ(pending.count(), 1);
    EXPECT_EQ(state->permissions()->pendingPermissionSummary()->permission, AppPermission::camera);
    // Its action has nothing to open: it reads again, and a fixed access shows.
    camera.refusedNodes.clear();
    run(state->performPermissionAction(AppPermission::camera));
    EXPECT_EQ(status(AppPermission::camera), Status::authorized);
}

TEST_F(PermissionState, ASoundServerThatDoesNotAnswerIsRetriedAndARefusalIsDenied) {
    microphone = {SoundServerAccess::Status::notAnswering, "Connection refused"};
    run(state->refreshPermissions());
    EXPECT_EQ(status(AppPermission::microphone), Status::needsSystemCompletion);
    EXPECT_EQ(state->permissions()->permissionSummary(AppPermission::microphone)->action, Action::retry);
    microphone = {SoundServerAccess::Status::refused, "Access denied"};
    run(state->performPermissionAction(AppPermission::microphone));
    EXPECT_EQ(status(AppPermission::microphone), Status::denied);
}

TEST_F(PermissionState, InputRecordingIsTheUsersStoredConsent) {
    run(state->refreshPermissions());
    EXPECT_EQ(status(AppPermission::accessibility), Status::notDetermined);

    // "Allow" on the request asks; a refusal makes it denied for this process.
    answerWhenAsked(false);
    run(state->performPermissionAction(AppPermission::accessibility));
    EXPECT_TRUE(state->permissions()->didAttemptAccessibilityPermissionRequest());
    EXPECT_EQ(status(AppPermission::accessibility), Status::denied);
    EXPECT_FALSE(AccessibilityConsent::isGranted());

    // The denied action asks again; this time the consent is given, stored and in force.
    QObject::disconnect(state->permissions(), &AppPermissions::isAskingInputConsentChanged, nullptr, nullptr);
    answerWhenAsked(true);
    run(state->performPermissionAction(AppPermission::accessibility));
    EXPECT_EQ(status(AppPermission::accessibility), Status::authorized);
    EXPECT_TRUE(AccessibilityConsent::isGranted());
    EXPECT_FALSE(state->permissions()->isAskingInputConsent());

    // A new start reads it back.
    AccessibilityConsent::setGranted(false);
    state.reset();
    state = makeState();
    EXPECT_TRUE(AccessibilityConsent::isGranted());
}

TEST_F(PermissionState, WithoutAnyRequestAnUngrantedConsentIsNotDeterminedAgainAfterARestart) {
    answerWhenAsked(false);
    run(state->requestPermission(AppPermission::accessibility));
    EXPECT_EQ(status(AppPermission::accessibility), Status::denied);
    state = makeState();
    state->setPermissionProbes(probes());
    run(state->refreshPermissions());
    EXPECT_EQ(status(AppPermission::accessibility), Status::notDetermined);
}

} // namespace
} // namespace qv
