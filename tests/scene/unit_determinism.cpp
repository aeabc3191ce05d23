// Frame states must not depend on what the shared caches hold, on the order frames are asked for, or on
// the thread: the overlay's anchors and the camera path are computed lazily by whichever thread comes first.
#include "SceneFixtures.h"

#include "scene/SceneEvaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace qv {
namespace {

struct Session {
    std::vector<RecordedCursorSample> track = testing::wanderingTrack(90);
    Json input = testing::inputEntries(testing::regularClicks(90, 40));
    ClipTimelineEdit edit = [] {
        ClipTimelineEdit e;
        e.keptRanges = {{0, 20, 1}, {25, 15, 2}, {45, 10, 0.5}, {60, 30, 1.5}};
        return e;
    }();

    // A new evaluator with cold caches, as a fresh build of the session would make it.
    SceneEvaluator evaluator() const {
        CursorEditConfiguration configuration;
        configuration.clickRippleIntensity = 0.8;
        configuration.hideNotMovingCursorAfterMs = 800;
        const auto inputs = CursorOverlay::loadInputs(input, track, 90);
        const auto clicks = ZoomTimeline::loadClicks(input, track, inputs.startOffset, 90, 1.0);
        SceneEvaluator e;
        e.staticState.renderSize = {1280, 720};
        e.staticState.canvasRect = Rect(0, 0, 1280, 720);
        e.staticState.contentRect = Rect(64, 36, 1152, 648);
        e.staticState.screen.rect = e.staticState.contentRect;
        e.staticState.screen.presentationRect = e.staticState.canvasRect;
        e.timelineEdit = edit;
        e.cursorOverlay = CursorOverlay::load(track, input, {testing::geometryEvent()}, configuration,
                                              CursorAssetDescriptor::defaultArrow(), edit, 90);
        e.zoomTimeline =
            ZoomTimeline::makeForSession(ZoomTimeline::autoZoomRanges(clicks, AutoZoomConfiguration{}, 90),
                                         track, inputs.startOffset, clicks, edit, 90);
        e.motionBlurConfig = {1.0, 16};
        e.renderFPS = 60;
        return e;
    }

    // Frame times across the whole edited clip, cuts included, plus a few odd ones.
    std::vector<double> times() const {
        std::vector<double> t;
        const double duration = edit.editedDuration();
        for (int i = 0; i < 400; ++i) {
            t.push_back(duration * i / 400.0 + 0.0013 * (i % 7));
        }
        for (const auto& segment : edit.segments()) {
            t.push_back(segment.editedStartSeconds);
            t.push_back(segment.editedStartSeconds + 0.25);
            t.push_back(segment.editedStartSeconds + segment.editedDurationSeconds - 1e-7);
        }
        t.insert(t.end(), {-1.0, duration, duration + 3});
        return t;
    }
};

std::vector<FrameState> evaluateInOrder(const SceneEvaluator& evaluator, const std::vector<double>& times) {
    std::vector<FrameState> frames;
    for (double t : times) {
        frames.push_back(*evaluator.frameState(t));
    }
    return frames;
}

TEST(SceneDeterminism, ColdWarmAndShuffledCachesGiveIdenticalFrames) {
    const Session session;
    const auto times = session.times();
    // Reference: frames asked for in timeline order from one evaluator; every seventh one (and every
    // segment edge) also from its own cold evaluator.
    const auto reference = evaluateInOrder(session.evaluator(), times);
    for (size_t i = 0; i < times.size(); ++i) {
        if (i % 7 == 0 || i >= 400) {
            EXPECT_EQ(*session.evaluator().frameState(times[i]), reference[i]) << "t = " << times[i];
        }
    }
    // One evaluator warmed in reverse order, one in shuffled order after random warm-ups.
    {
        const SceneEvaluator e = session.evaluator();
        std::vector<FrameState> frames(times.size());
        for (size_t i = times.size(); i-- > 0;) {
            frames[i] = *e.frameState(times[i]);
        }
        EXPECT_EQ(frames, reference);
    }
    {
        const SceneEvaluator e = session.evaluator();
        std::mt19937 random(7);
        std::uniform_real_distribution<double> anywhere(-2, session.edit.editedDuration() + 2);
        for (int i = 0; i < 200; ++i) {
            e.frameState(anywhere(random));
        }
        std::vector<size_t> order(times.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), random);
        for (size_t i : order) {
            EXPECT_EQ(*e.frameState(times[i]), reference[i]) << "t = " << times[i];
        }
        const SceneEvaluator inOrder = session.evaluator();
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_EQ(e.isSceneStable(times[i]), inOrder.isSceneStable(times[i])) << times[i];
        }
    }
}

TEST(SceneDeterminism, EightThreadsOverShuffledTimesMatchOneThread) {
    const Session session;
    const auto times = session.times();
    const auto reference = evaluateInOrder(session.evaluator(), times);

    const SceneEvaluator shared = session.evaluator();
    constexpr int kThreads = 8;
    std::vector<std::vector<FrameState>> results(kThreads, std::vector<FrameState>(times.size()));
    std::vector<std::thread> threads;
    // The camera path may also be computed by a pre-warm task while frames are being asked for.
    threads.emplace_back([weak = std::weak_ptr<const ZoomTimeline>(shared.zoomTimeline)] {
        ZoomTimeline::prewarmFrames(weak);
    });
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            const SceneEvaluator copy = shared; // copies share the overlay and the camera
            std::vector<size_t> order(times.size());
            for (size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            std::mt19937 random(static_cast<unsigned>(100 + k));
            std::shuffle(order.begin(), order.end(), random);
            for (size_t i : order) {
                results[static_cast<size_t>(k)][i] = *copy.frameState(times[i]);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int k = 0; k < kThreads; ++k) {
        EXPECT_EQ(results[static_cast<size_t>(k)], reference) << "thread " << k;
    }
}

} // namespace
} // namespace qv
