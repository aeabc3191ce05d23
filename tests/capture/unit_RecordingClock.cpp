#include "capture/RecordingClock.h"
#include "tests/support/ManualTime.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv {

namespace {
void resumeAt(RecordingClock& clock, double seconds) {
    std::lock_guard guard(clock.lock);
    clock.resume(MediaTime::fromSeconds(seconds, 1'000'000'000), guard);
}
} // namespace

TEST(RecordingClock, ElapsedIsZeroBeforeStart) {
    test::ManualTime time{100};
    RecordingClock clock(time.source());
    EXPECT_EQ(clock.elapsedSeconds(), 0.0);
    clock.pause();
    resumeAt(clock, 101);
    EXPECT_TRUE(clock.pauseEvents().empty()) << "a resume before the start records nothing";
}

// Pauses (10, 15) and (20, 30) from a start at host time 0, sampled at every step.
TEST(RecordingClock, PauseTable) {
    test::ManualTime time{0};
    RecordingClock clock(time.source());
    clock.start();
    struct Step {
        double at;
        enum { Read, Pause, Resume } action;
        double elapsed;
    };
    const Step steps[] = {
        {5, Step::Read, 5},     {10, Step::Pause, 10}, {12, Step::Read, 10},
        {13, Step::Read, 10},   {14, Step::Pause, 10}, // a second pause keeps the first start
        {15, Step::Resume, 10}, {16, Step::Read, 11},  {20, Step::Pause, 15},
        {30, Step::Resume, 15}, {40, Step::Read, 25},
    };
    for (const auto& step : steps) {
        time.seconds = step.at;
        if (step.action == Step::Pause) {
            clock.pause();
        } else if (step.action == Step::Resume) {
            resumeAt(clock, step.at);
        }
        EXPECT_NEAR(clock.elapsedSeconds(), step.elapsed, 1e-9) << "at " << step.at;
    }
    EXPECT_EQ(clock.pauseEvents(), (std::vector<PauseEvent>{{10, 15}, {20, 30}}));
    EXPECT_NEAR(clock.totalPauseDuration().seconds(), 15.0, 1e-9);
    EXPECT_FALSE(clock.isPaused());

    resumeAt(clock, 41); // not paused: nothing happens
    EXPECT_EQ(clock.pauseEvents().size(), 2u);

    // A pause still open is closed by a resume at the stop time.
    time.seconds = 50;
    clock.pause();
    time.seconds = 53;
    clock.resumeNow();
    EXPECT_EQ(clock.pauseEvents().back(), (PauseEvent{50, 53}));
    EXPECT_NEAR(clock.totalPauseDuration().seconds(), 18.0, 1e-9);

    // A restart forgets every pause.
    time.seconds = 60;
    clock.start();
    EXPECT_TRUE(clock.pauseEvents().empty());
    EXPECT_EQ(clock.totalPauseDuration().seconds(), 0.0);
    time.seconds = 61;
    EXPECT_NEAR(clock.elapsedSeconds(), 1.0, 1e-9);
}

TEST(RecordingClock, HostClockReadsFromManyThreads) {
    RecordingClock clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            double last = 0;
            for (int i = 0; i < 2000; ++i) {
                const double now = clock.elapsedSeconds();
                EXPECT_GE(now, last);
                last = now;
                (void)clock.totalPauseDuration();
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        clock.pause();
        clock.resumeNow();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(clock.pauseEvents().size(), 200u);
}

// The stop is one moment on the recording's timeline: taken once (a later stop changes nothing), a pause
// still open closes there, and no sample is taken after it.
TEST(RecordingClock, StopKeepsOneMomentAndEndsSampling) {
    test::ManualTime time{100};
    RecordingClock clock(time.source());
    clock.start();
    EXPECT_FALSE(clock.recordingStopTime().isValid());
    time.seconds = 102;
    clock.pause();
    EXPECT_FALSE(clock.sampleSeconds()) << "paused";
    time.seconds = 104;
    resumeAt(clock, 104);
    time.seconds = 105;
    ASSERT_TRUE(clock.sampleSeconds());
    EXPECT_NEAR(*clock.sampleSeconds(), 3, 1e-9);
    time.seconds = 106;
    clock.pause();
    time.seconds = 107;
    clock.stop();
    time.seconds = 109;
    clock.stop(); // the first stop counts
    EXPECT_NEAR(clock.recordingStopTime().seconds(), 107 - 3, 1e-9) << "host time minus the pauses";
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(clock.pauseEvents(), (std::vector<PauseEvent>{{2, 4}, {6, 7}}));
    EXPECT_FALSE(clock.sampleSeconds()) << "stopped";
}

} // namespace qv
