// Pause, resume and stop as the application state drives them, on a session without recorders (the
// recorders' own files are the capture engine's tests).

#include "AppTestSupport.h"

#include <QSignalSpy>

#include <thread>

namespace qv {
namespace {

using test::StateFixture;
using namespace std::chrono_literals;

class RecordingState : public StateFixture {
protected:
    // A state that records: the flag, a session whose clock runs, and the timer.
    std::shared_ptr<RecordingSession> recordingState(AppState& state) {
        auto session = std::make_shared<RecordingSession>();
        session->clock->start();
        state.recording()->setRecordingSession(session);
        state.recording()->setIsRecording(true);
        state.recording()->startRecordingTimer();
        return session;
    }

    static void stop(AppState& state) {
        bool done = false;
        // A named lambda: a coroutine's captures live in the closure, which must outlive the coroutine.
        auto run = [&]() -> QCoro::Task<void> {
            co_await state.stopRecording();
            done = true;
        };
        auto task = run();
        ASSERT_TRUE(test::processUntil([&] { return done; }));
    }
};

TEST_F(RecordingState, UnderTheTestHarnessNoHotKeyIsGrabbed) {
    auto state = makeState(true);
    EXPECT_FALSE(state->hasRecordShortcut());
    EXPECT_FALSE(state->hasPauseShortcut());
}

TEST_F(RecordingState, PauseAndStopOutsideARecordingChangeNothing) {
    auto state = makeState();
    QSignalSpy paused(state->recording(), &AppRecording::isPausedChanged);
    QSignalSpy stopping(state->recording(), &AppRecording::isStoppingRecordingChanged);
    state->recording()->togglePause();
    stop(*state);
    EXPECT_EQ(paused.count(), 0);
    EXPECT_EQ(stopping.count(), 0);
}

TEST_F(RecordingState, TwoPausesLeaveTwoEntriesAndTheirTotal) {
    auto state = makeState();
    auto session = recordingState(*state);
    for (int i = 0; i < 2; ++i) {
        state->recording()->togglePause();
        EXPECT_TRUE(state->recording()->isPaused());
        EXPECT_TRUE(session->clock->isPaused());
        std::this_thread::sleep_for(30ms);
        state->recording()->togglePause();
        EXPECT_FALSE(state->recording()->isPaused());
        EXPECT_FALSE(session->clock->isPaused());
    }
    const auto pauses = session->clock->pauseEvents();
    ASSERT_EQ(pauses.size(), 2u);
    double total = 0;
    for (const PauseEvent& pause : pauses) {
        EXPECT_GE(pause.resumedAt - pause.pausedAt, 0.025);
        EXPECT_GE(pause.pausedAt, 0);
        total += pause.resumedAt - pause.pausedAt;
    }
    EXPECT_NEAR(session->clock->totalPauseDuration().seconds(), total, 0.002);
}

TEST_F(RecordingState, AClockAlreadyPausedKeepsItsFirstPauseStart) {
    auto state = makeState();
    auto session = recordingState(*state);
    session->clock->pause(); // out of step with the flag
    std::this_thread::sleep_for(40ms);
    state->recording()->togglePause(); // pauses again: no new start
    state->recording()->togglePause(); // resumes
    const auto pauses = session->clock->pauseEvents();
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_GE(pauses[0].resumedAt - pauses[0].pausedAt, 0.035);
}

TEST_F(RecordingState, TheTimerCountsOnlyWhileNotPaused) {
    auto state = makeState();
    recordingState(*state);
    for (int i = 0; i < 59; ++i) {
        state->recording()->recordingTimerTick();
    }
    EXPECT_EQ(state->recording()->timerString(), QStringLiteral("00:59"));
    state->recording()->togglePause();
    state->recording()->recordingTimerTick();
    EXPECT_EQ(state->recording()->recordingSeconds(), 59);
    state->recording()->togglePause();
    state->recording()->recordingTimerTick();
    EXPECT_EQ(state->recording()->timerString(), QStringLiteral("01:00"));
}

TEST_F(RecordingState, StoppingWhilePausedResetsEverythingAndHandsTheFolderOn) {
    auto state = makeState();
    auto session = recordingState(*state);
    QTemporaryDir folder;
    session->sessionDirectory = folder.path().toStdString();
    state->recording()->recordingTimerTick();
    state->recording()->togglePause();
    QSignalSpy finished(state.get(), &AppState::recordingFinished);
    QSignalSpy sessionChanged(state->recording(), &AppRecording::recordingSessionChanged);
    stop(*state);
    EXPECT_FALSE(state->recording()->isRecording());
    EXPECT_FALSE(state->recording()->isPaused());
    EXPECT_FALSE(state->recording()->isStoppingRecording());
    EXPECT_EQ(state->recording()->recordingSeconds(), 0);
    EXPECT_EQ(state->recording()->timerString(), QStringLiteral("00:00"));
    EXPECT_EQ(state->recording()->recordingSession(), nullptr);
    EXPECT_EQ(sessionChanged.count(), 1);
    // The open pause was closed by the session's stop.
    EXPECT_FALSE(session->clock->isPaused());
    EXPECT_EQ(session->clock->pauseEvents().size(), 1u);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), folder.path());
}

TEST_F(RecordingState, ARecordingWithoutASessionIsStillResetAndOpensNothing) {
    auto state = makeState();
    state->recording()->setIsRecording(true);
    QSignalSpy finished(state.get(), &AppState::recordingFinished);
    stop(*state);
    EXPECT_FALSE(state->recording()->isRecording());
    EXPECT_FALSE(state->recording()->isStoppingRecording());
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(RecordingState, AStartIsRefusedWhileAStopRuns) {
    auto state = makeState();
    state->recording()->setIsStoppingRecording(true);
    QSignalSpy starting(state->recording(), &AppRecording::isStartingRecordingChanged);
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await state->startRecording();
        done = true;
    };
    auto task = run();
    EXPECT_TRUE(done); // returned at once
    EXPECT_EQ(starting.count(), 0);
}

} // namespace
} // namespace qv
