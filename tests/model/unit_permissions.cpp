#include "model/MainPaletteControl.h"
#include "model/PermissionSnapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

using Status = PermissionAuthorizationStatus;
using Action = PermissionRecoveryAction;

struct MessageCase {
    AppPermission permission;
    Status status;
    bool required;
    std::string message;
};

// Every access, state and requirement. Screen Recording is listed both ways to show that its message
// does not depend on the requirement.
const std::vector<MessageCase> kMessages = {
    {AppPermission::screenRecording, Status::authorized, true,
     "Ready. Quorvane can see your capture sources."},
    {AppPermission::screenRecording, Status::authorized, false,
     "Ready. Quorvane can see your capture sources."},
    {AppPermission::screenRecording, Status::notDetermined, true,
     "Quorvane needs Screen Recording access before it can start any capture."},
    {AppPermission::screenRecording, Status::notDetermined, false,
     "Quorvane needs Screen Recording access before it can start any capture."},
    {AppPermission::screenRecording, Status::denied, true,
     "Screen Recording access is still blocked. Enable it in system settings to continue."},
    {AppPermission::screenRecording, Status::denied, false,
     "Screen Recording access is still blocked. Enable it in system settings to continue."},
    {AppPermission::screenRecording, Status::needsSystemCompletion, true,
     "Access appears granted, but the system still isn't exposing capture sources. Retry after finishing the "
     "system prompt. Reopen Quorvane if needed."},
    {AppPermission::screenRecording, Status::needsSystemCompletion, false,
     "Access appears granted, but the system still isn't exposing capture sources. Retry after finishing the "
     "system prompt. Reopen Quorvane if needed."},
    {AppPermission::camera, Status::authorized, true, "Ready. Webcam overlay can start immediately."},
    {AppPermission::camera, Status::authorized, false,
     "Camera access is available if you want webcam overlay."},
    {AppPermission::camera, Status::notDetermined, true,
     "Camera is enabled in Quorvane, so access is required before you continue."},
    {AppPermission::camera, Status::notDetermined, false,
     "Optional. Grant access only if you want webcam overlay."},
    {AppPermission::camera, Status::denied, true,
     "Camera is enabled in Quorvane, but access is blocked in system settings."},
    {AppPermission::camera, Status::denied, false,
     "Camera access is blocked. Enable it only if you want webcam overlay."},
    {AppPermission::camera, Status::needsSystemCompletion, true,
     "Finish the camera permission flow, then retry."},
    {AppPermission::camera, Status::needsSystemCompletion, false,
     "Finish the camera permission flow, then retry."},
    {AppPermission::microphone, Status::authorized, true,
     "Ready. Microphone recording can start immediately."},
    {AppPermission::microphone, Status::authorized, false,
     "Microphone access is available if you want voice capture."},
    {AppPermission::microphone, Status::notDetermined, true,
     "Microphone recording is enabled in Quorvane, so access is required before you continue."},
    {AppPermission::microphone, Status::notDetermined, false,
     "Optional. Grant access only if you want voice capture."},
    {AppPermission::microphone, Status::denied, true,
     "Microphone recording is enabled in Quorvane, but access is blocked in system settings."},
    {AppPermission::microphone, Status::denied, false,
     "Microphone access is blocked. Enable it only if you want voice capture."},
    {AppPermission::microphone, Status::needsSystemCompletion, true,
     "Finish the microphone permission flow, then retry."},
    {AppPermission::microphone, Status::needsSystemCompletion, false,
     "Finish the microphone permission flow, then retry."},
    {AppPermission::accessibility, Status::authorized, true,
     "Ready. Accessibility support is enabled for launch controls and input capture."},
    {AppPermission::accessibility, Status::authorized, false,
     "Accessibility support is available if you want stronger control and input capture."},
    {AppPermission::accessibility, Status::notDetermined, true,
     "Quorvane needs Accessibility access before you continue."},
    {AppPermission::accessibility, Status::notDetermined, false,
     "Enable Accessibility to capture clicks, scrolls, and cursor shapes in your recordings."},
    {AppPermission::accessibility, Status::denied, true,
     "Accessibility access is blocked in Quorvane's settings."},
    {AppPermission::accessibility, Status::denied, false,
     "Accessibility is blocked. Enable it in Quorvane's settings to capture clicks, scrolls, and cursor "
     "shapes."},
    {AppPermission::accessibility, Status::needsSystemCompletion, true,
     "Finish the Accessibility permission flow, then retry."},
    {AppPermission::accessibility, Status::needsSystemCompletion, false,
     "Finish the Accessibility permission flow, then retry."},
};

TEST(PermissionSummary, MessageAndActionOfEveryAccessStateAndRequirement) {
    ASSERT_EQ(kMessages.size(), 32u);
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(std::string(rawValue(c.permission)) + " " + std::string(rawValue(c.status)) +
                     (c.required ? " required" : " optional"));
        const PermissionSummary summary(c.permission, c.status, c.required);
        EXPECT_EQ(summary.permission, c.permission);
        EXPECT_EQ(summary.status, c.status);
        EXPECT_EQ(summary.isRequired, c.required);
        EXPECT_EQ(summary.message, c.message);
        const Action expected = c.status == Status::authorized      ? Action::none
                                : c.status == Status::notDetermined ? Action::requestAccess
                                : c.status == Status::denied        ? Action::openSystemSettings
                                                                    : Action::retry;
        EXPECT_EQ(summary.action, expected);
    }
}

TEST(PermissionSummary, BlockingMessages) {
    EXPECT_EQ(blockingMessage(AppPermission::screenRecording),
              "Screen Recording must be ready before Quorvane can open the recorder.");
    EXPECT_EQ(blockingMessage(AppPermission::camera),
              "Camera is enabled in Quorvane, so its permission must be resolved before continuing.");
    EXPECT_EQ(
        blockingMessage(AppPermission::microphone),
        "Microphone recording is enabled in Quorvane, so its permission must be resolved before continuing.");
    EXPECT_EQ(blockingMessage(AppPermission::accessibility),
              "Accessibility access must be resolved before Quorvane can open the recorder.");
}

struct EvaluationCase {
    const char* name;
    PermissionSnapshot snapshot;
    bool camera, microphone, accessibility;
    bool ready;
    std::optional<std::string> blocking;
};

TEST(PermissionSnapshot, Evaluate) {
    const Status A = Status::authorized, N = Status::notDetermined, D = Status::denied,
                 C = Status::needsSystemCompletion;
    const std::string screen(blockingMessage(AppPermission::screenRecording));
    const std::string camera(blockingMessage(AppPermission::camera));
    const std::string mic(blockingMessage(AppPermission::microphone));
    const std::string access(blockingMessage(AppPermission::accessibility));
    const std::vector<EvaluationCase> cases = {
        {"all granted", {A, A, A, A}, true, true, true, true, std::nullopt},
        {"initial snapshot blocks on screen", {}, false, false, false, false, screen},
        {"camera off and denied is not required", {A, D, N, N}, false, false, false, true, std::nullopt},
        {"screen comes before a required microphone", {N, A, D, A}, false, true, false, false, screen},
        {"camera switched on, never asked", {A, N, A, A}, true, true, false, false, camera},
        {"camera before microphone", {A, C, D, A}, true, true, false, false, camera},
        {"microphone switched on, denied", {A, A, D, A}, true, true, false, false, mic},
        {"accessibility denied never blocks as the app calls it",
         {A, A, A, D},
         true,
         true,
         false,
         true,
         std::nullopt},
        {"accessibility when a caller requires it", {A, A, A, C}, false, false, true, false, access},
        {"screen completing blocks", {C, A, A, A}, false, false, false, false, screen},
    };
    for (const EvaluationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PermissionEvaluation result = c.snapshot.evaluate(c.camera, c.microphone, c.accessibility);
        EXPECT_EQ(result.isReady, c.ready);
        EXPECT_EQ(result.blockingMessage, c.blocking);
        ASSERT_EQ(result.summaries.size(), 4u);
        const std::array<bool, 4> required{true, c.camera, c.microphone, c.accessibility};
        for (std::size_t i = 0; i < 4; ++i) {
            const AppPermission permission = allCases<AppPermission>()[i];
            EXPECT_EQ(result.summaries[i],
                      PermissionSummary(permission, c.snapshot.status(permission), required[i]));
        }
    }
}

TEST(PermissionSnapshot, CameraOffAndDeniedSummary) {
    const PermissionSnapshot snapshot{Status::authorized, Status::denied, Status::notDetermined,
                                      Status::notDetermined};
    const PermissionSummary cameraSummary = snapshot.evaluate(false, false, false).summaries[1];
    EXPECT_FALSE(cameraSummary.isRequired);
    EXPECT_EQ(cameraSummary.message, "Camera access is blocked. Enable it only if you want webcam overlay.");
    EXPECT_EQ(cameraSummary.action, Action::openSystemSettings);
}

TEST(PermissionEnumerations, RawValuesInOrder) {
    std::vector<std::string> permissions;
    for (AppPermission p : allCases<AppPermission>()) {
        permissions.emplace_back(rawValue(p));
    }
    EXPECT_EQ(permissions,
              (std::vector<std::string>{"screenRecording", "camera", "microphone", "accessibility"}));
    std::vector<std::string> controls;
    for (MainPaletteControl c : allCases<MainPaletteControl>()) {
        controls.emplace_back(rawValue(c));
    }
    EXPECT_EQ(controls,
              (std::vector<std::string>{"screenMode", "windowMode", "regionMode", "camera", "microphone",
                                        "systemAudio", "record", "settings", "close"}));
    EXPECT_EQ(fromRawValue<MainPaletteControl>("systemAudio"), MainPaletteControl::systemAudio);
    EXPECT_EQ(fromRawValue<AppPermission>("Camera"), std::nullopt);
}

} // namespace
} // namespace qv
