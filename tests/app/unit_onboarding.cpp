// The onboarding's pages over AppState with probes that report what a test sets.

#include "AppTestSupport.h"

#include "app/OnboardingFlow.h"
#include "platform/AccessibilityConsent.h"
#include "web/RunToEnd.h"

#include <QSignalSpy>
#include <QThreadPool>

namespace qv {
namespace {

using Status = PermissionAuthorizationStatus;
using Step = OnboardingFlow::Step;

std::vector<PermissionSummary> summaries(Status screen, Status camera, Status microphone,
                                         Status accessibility) {
    return makePermissionSummaries(PermissionSnapshot{screen, camera, microphone, accessibility}, false,
                                   false);
}

TEST(OnboardingPages, NextPendingStepGoesScreenAccessibilityCameraMicrophone) {
    const Status A = Status::authorized, D = Status::denied, N = Status::notDetermined;
    struct Case {
        std::vector<PermissionSummary> summaries;
        std::set<AppPermission> skipped;
        std::optional<Step> expected;
    };
    const Case cases[] = {
        {summaries(N, N, N, N), {}, Step::screenRecording},
        {summaries(A, N, N, N), {}, Step::accessibility},
        {summaries(A, N, N, A), {}, Step::camera},
        {summaries(A, A, D, A), {}, Step::microphone},
        {summaries(A, A, A, A), {}, std::nullopt},
        // Camera and microphone count even when switched off; a skipped one does not.
        {summaries(A, D, D, A), {AppPermission::camera}, Step::microphone},
        {summaries(A, D, D, A), {AppPermission::camera, AppPermission::microphone}, std::nullopt},
        // A summary that is missing counts as not determined.
        {{}, {}, Step::screenRecording},
        {{PermissionSummary(AppPermission::screenRecording, A, true)}, {}, Step::accessibility},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnboardingFlow::nextPendingStep(c.summaries, c.skipped), c.expected);
    }
}

TEST(OnboardingPages, TextsAndButtonsFollowTheStatus) {
    EXPECT_EQ(OnboardingFlow::statusText(AppPermission::camera, Status::authorized, {}),
              QStringLiteral("Granted."));
    EXPECT_EQ(OnboardingFlow::statusText(AppPermission::microphone, Status::notDetermined, {}),
              QStringLiteral("Records audio alongside your screen so narration is captured in every clip."));
    EXPECT_EQ(
        OnboardingFlow::statusText(AppPermission::camera, Status::denied, QStringLiteral("video group")),
        QStringLiteral("video group"));
    EXPECT_EQ(OnboardingFlow::statusText(AppPermission::screenRecording, Status::needsSystemCompletion,
                                         QStringLiteral("no DAMAGE")),
              QStringLiteral("no DAMAGE"));
    EXPECT_EQ(OnboardingFlow::buttonTitle(AppPermission::camera, Status::authorized),
              QStringLiteral("Continue"));
    EXPECT_EQ(OnboardingFlow::buttonTitle(AppPermission::accessibility, Status::notDetermined),
              QStringLiteral("Allow"));
    EXPECT_EQ(OnboardingFlow::buttonTitle(AppPermission::screenRecording, Status::needsSystemCompletion),
              QStringLiteral("Retry"));
    EXPECT_EQ(OnboardingFlow::buttonTitle(AppPermission::accessibility, Status::denied),
              QStringLiteral("Open Settings"));
    EXPECT_TRUE(OnboardingFlow::isSkippable(AppPermission::camera, Status::denied));
    EXPECT_TRUE(OnboardingFlow::isSkippable(AppPermission::microphone, Status::needsSystemCompletion));
    EXPECT_FALSE(OnboardingFlow::isSkippable(AppPermission::accessibility, Status::denied));
    EXPECT_FALSE(OnboardingFlow::isSkippable(AppPermission::screenRecording, Status::needsSystemCompletion));
    EXPECT_FALSE(OnboardingFlow::isSkippable(AppPermission::camera, Status::notDetermined));
}

class Onboarding : public test::ProbedStateFixture {
protected:
    void SetUp() override {
        ProbedStateFixture::SetUp();
        flow.setAppState(state.get());
    }

    void refresh() { runToEnd(state->refreshPermissions(), std::chrono::seconds(30)); }

    OnboardingFlow flow;
};

TEST_F(Onboarding, WelcomeFinishesAtOnceWhenNothingIsPending) {
    state->preferenceStore().setBoolean(QStringLiteral("inputRecordingConsent"), true);
    QSignalSpy finished(&flow, &OnboardingFlow::finished);
    refresh();
    // Status changes never move the welcome page.
    EXPECT_EQ(flow.step(), Step::welcome);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(flow.buttonTitle(), QStringLiteral("Continue"));
    flow.advance();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(Onboarding, PagesFollowTheStatusesAndTheConsentFinishesThem) {
    // The camera refuses from the start: a refresh still running from one press reads the probes while
    // the next press is made, so what they report does not change in between.
    camera.refusedNodes = {"/dev/video0"};
    refresh();
    QSignalSpy finished(&flow, &OnboardingFlow::finished);
    flow.advance();
    ASSERT_EQ(flow.step(), Step::accessibility);
    EXPECT_EQ(flow.title(), QStringLiteral("Enable Accessibility"));
    EXPECT_EQ(flow.buttonTitle(), QStringLiteral("Allow"));

    // A refusal keeps the page with its guidance.
    answerWhenAsked(false);
    flow.pressButton();
    ASSERT_TRUE(test::processUntil([&] { return flow.buttonTitle() == QStringLiteral("Open Settings"); }));
    EXPECT_EQ(flow.step(), Step::accessibility);
    EXPECT_EQ(finished.count(), 0);

    // A camera that refuses appears before the end even though it is switched off; it can be skipped.
    QObject::disconnect(state->permissions(), &AppPermissions::isAskingInputConsentChanged, nullptr, nullptr);
    answerWhenAsked(true);
    flow.pressButton();
    ASSERT_TRUE(test::processUntil([&] { return flow.step() == Step::camera; }));
    EXPECT_TRUE(flow.canSkip());
    EXPECT_TRUE(flow.text().contains(QStringLiteral("/dev/video0")));
    EXPECT_EQ(finished.count(), 0);
    flow.skip();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(Onboarding, ARevokedPermissionMovesBackAndGrantingTheRestFinishes) {
    microphone.status = SoundServerAccess::Status::notAnswering;
    state->preferenceStore().setBoolean(QStringLiteral("inputRecordingConsent"), true);
    refresh();
    flow.advance();
    ASSERT_EQ(flow.step(), Step::microphone);
    EXPECT_EQ(flow.buttonTitle(), QStringLiteral("Retry"));

    // The consent is withdrawn (another process): the next change moves back to the earliest page.
    state->preferenceStore().remove(QStringLiteral("inputRecordingConsent"));
    refresh();
    EXPECT_EQ(flow.step(), Step::accessibility);

    // Granted again, and the sound server back: nothing is pending any more.
    state->preferenceStore().setBoolean(QStringLiteral("inputRecordingConsent"), true);
    microphone.status = SoundServerAccess::Status::answers;
    QSignalSpy finished(&flow, &OnboardingFlow::finished);
    refresh();
    EXPECT_EQ(finished.count(), 1);
}

// Signing out on a permission page while its question is open: the question closes unanswered, and the
// next sign-in starts from the welcome page; nothing finishes the onboarding in between.
TEST_F(Onboarding, SignOutClosesTheQuestionAndStartsAfresh) {
    state->account()->setAuthSession(test::sampleSession());
    camera.refusedNodes = {"/dev/video0"};
    refresh();
    QSignalSpy finished(&flow, &OnboardingFlow::finished);
    flow.advance();
    ASSERT_EQ(flow.step(), Step::accessibility);
    flow.pressButton();
    ASSERT_TRUE(test::processUntil([&] { return state->permissions()->isAskingInputConsent(); }));

    state->account()->setAuthSession(std::nullopt);
    EXPECT_FALSE(state->permissions()->isAskingInputConsent());
    EXPECT_EQ(flow.step(), Step::welcome);
    EXPECT_EQ(flow.title(), QStringLiteral("Quorvane"));
    EXPECT_EQ(flow.buttonTitle(), QStringLiteral("Continue"));
    // The closed question has no answer to give, and none was stored.
    state->permissions()->answerInputConsent(true);
    EXPECT_FALSE(state->preferenceStore().contains(QStringLiteral("inputRecordingConsent")));
    // The request that asked ends with its refresh; the welcome page stays.
    refresh();
    EXPECT_EQ(flow.step(), Step::welcome);

    // Signed in again: the welcome page, then the first missing permission; a skip made before does not
    // carry over.
    state->account()->setAuthSession(test::sampleSession());
    EXPECT_EQ(flow.step(), Step::welcome);
    flow.advance();
    EXPECT_EQ(flow.step(), Step::accessibility);
    EXPECT_EQ(finished.count(), 0);
}

} // namespace
} // namespace qv
