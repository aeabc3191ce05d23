#include "SceneFixtures.h"

#include "scene/ZoomTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace qv {
namespace {

using testing::inputEntries;
using testing::sample;

std::vector<Click> clicksAt(std::initializer_list<double> times, double x = 0.5, double y = 0.5) {
    std::vector<Click> clicks;
    for (double t : times) {
        clicks.push_back({t, x, y});
    }
    return clicks;
}

ZoomRange range(double start, double end, double level, ZoomMode mode = ZoomMode::automatic,
                Point target = {0.5, 0.5}) {
    ZoomRange r;
    r.id = Uuid::random();
    r.startTime = start;
    r.endTime = end;
    r.zoomLevel = level;
    r.mode = mode;
    r.manualTarget = target;
    r.isAuto = mode == ZoomMode::automatic;
    return r;
}

std::shared_ptr<ZoomTimeline> timeline(std::vector<ZoomRange> ranges,
                                       std::vector<RecordedCursorSample> samples = {sample(0, 0.5, 0.5)},
                                       double duration = 20,
                                       std::map<Uuid, std::vector<ClickGroup>> groups = {}) {
    return std::make_shared<ZoomTimeline>(std::move(ranges), std::move(samples), duration,
                                          SpringConfig{200, 40, 2.25}, 60.0, std::move(groups));
}

TEST(AutoZoom, RangesFromClicks) {
    const AutoZoomConfiguration config;
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        std::vector<std::pair<double, double>> ranges;
    };
    const Case cases[] = {
        {"nearby clicks merge", clicksAt({1.0, 4.5}), {{0.7, 7.0}}},
        {"distant clicks stay apart", clicksAt({6.5, 1.0}), {{0.7, 3.5}, {6.2, 9.0}}},
        {"start clamps to 0", clicksAt({0.1}), {{0, 2.6}}},
        {"end clamps to the clip", clicksAt({18.5}), {{18.2, 20.0}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        const auto ranges = ZoomTimeline::autoZoomRanges(c.clicks, config, 20);
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.name;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_NEAR(ranges[i].startTime, c.ranges[i].first, 1e-12) << c.name;
            EXPECT_NEAR(ranges[i].endTime, c.ranges[i].second, 1e-12) << c.name;
            EXPECT_EQ(ranges[i].mode, ZoomMode::automatic);
            EXPECT_TRUE(ranges[i].isAuto);
            EXPECT_EQ(ranges[i].manualTarget, (Point{0.5, 0.5}));
        }
    }
    EXPECT_TRUE(ZoomTimeline::autoZoomRanges(clicksAt({1.0}), config, 0).empty());
    const auto two = ZoomTimeline::autoZoomRanges(clicksAt({1.0, 9.0}), config, 20);
    EXPECT_NE(two[0].id, two[1].id);
}

TEST(AutoZoom, ZoomLevelFollowsTheSpreadOfClicks) {
    const AutoZoomConfiguration config;
    struct Case {
        std::vector<Click> clicks;
        double level;
    };
    const Case cases[] = {
        {{}, 2.0},
        {{{1, 0.4, 0.4}, {2, 0.4, 0.4}, {3, 0.4, 0.4}}, 2.4},
        {{{1, 0.2, 0.5}, {2, 0.5, 0.5}}, 2.0},
        {{{1, 0.1, 0.1}, {2, 0.5, 0.4}}, 1.6},
        {{{1, 0.0, 0.5}, {2, 0.9, 0.5}}, 1.6},
        {{{1, 0.3, 0.3}, {2, 0.36, 0.38}}, 2.4},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ZoomTimeline::zoomLevel(c.clicks, config), c.level, 1e-12);
    }
}

TEST(AutoZoom, ClicksAreLeftPressesOnTheSessionTimeOrigin) {
    const auto samples = std::vector{sample(100, 0.2, 0.2), sample(110, 0.6, 0.4), sample(130, 0.6, 0.4)};
    const Json input = inputEntries({{100.5, "rightDown"},
                                     {101.0, "leftDown"},
                                     {101.1, "leftUp"},
                                     {105.0, "leftDown"},
                                     {119.2, "leftDown"},
                                     {90.0, "leftDown"}});
    // Origin 90 s (the first click): every click moves back by it, and so does the cursor track.
    const auto clicks = ZoomTimeline::loadClicks(input, samples, 90, 30, 1.0);
    // Right presses do not count; 29.2 s lies in the last second of the 30 s clip.
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[0].time, 11.0);
    EXPECT_NEAR(clicks[0].x, 0.2 + 0.4 * 0.1, 1e-12); // the pointer 1 s into its 10 s stroke
    EXPECT_EQ(clicks[1].time, 15.0);
    EXPECT_EQ(clicks[2].time, 0);
    // The last second of the clip is ignored; an unknown duration keeps everything.
    const auto tail =
        ZoomTimeline::loadClicks(inputEntries({{18.5, "leftDown"}, {19.2, "leftDown"}}), {}, 0, 20, 1);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].x, 0.5);
    EXPECT_EQ(ZoomTimeline::loadClicks(inputEntries({{19.2, "leftDown"}}), {}, 0, 0, 1).size(), 1u);
    EXPECT_TRUE(ZoomTimeline::loadClicks(Json("x"), samples, 0, 20, 1).empty());
}

TEST(AutoZoom, ThinnedCameraTrack) {
    // 120 samples per second of a resting pointer keep about one every 1/60 s.
    std::vector<RecordedCursorSample> rest;
    for (int i = 0; i <= 240; ++i) {
        rest.push_back(sample(i / 120.0, 0.5, 0.5, "arrow"));
    }
    const auto thin = ZoomTimeline::thinCursorSamples(rest, 0.0015, 1.0 / 60);
    EXPECT_GE(thin.size(), 80u);
    EXPECT_LE(thin.size(), 122u);
    for (size_t i = 1; i + 1 < thin.size(); ++i) {
        EXPECT_GE(thin[i].t - thin[i - 1].t, 1.0 / 60 - 1e-12);
        EXPECT_LE(thin[i].t - thin[i - 1].t, 1.0 / 40 + 1e-12);
    }
    EXPECT_EQ(thin.back().t, 2.0);
    // A change of shape (also to or from none) or a move of 0.0015 is always kept.
    const auto kept = ZoomTimeline::thinCursorSamples(
        {sample(0, 0.5, 0.5, "arrow"), sample(0.001, 0.5, 0.5, "ibeam"), sample(0.002, 0.5, 0.5),
         sample(0.003, 0.5015, 0.5), sample(0.004, 0.5016, 0.5), sample(0.005, 0.5016, 0.5)},
        0.0015, 1.0 / 60);
    EXPECT_EQ(kept.size(), 5u);
}

TEST(AutoZoom, ClickGroupsAndKeptRanges) {
    const ZoomRange r = range(0, 20, 2.0);
    // At zoom 2 a group may span 0.25 across and 0.35 down.
    const auto groups = ZoomTimeline::groupClicks(
        {{3, 0.52, 0.5}, {1, 0.3, 0.5}, {2, 0.5, 0.6}, {4, 0.56, 0.5}, {5, 0.5, 0.86}, {25, 0.5, 0.5}}, r);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_NEAR(groups[0].centerX, 0.44, 1e-12);
    EXPECT_NEAR(groups[0].centerY, 1.6 / 3, 1e-12);
    EXPECT_EQ(groups[0].startTime, 1);
    EXPECT_EQ(groups[0].endTime, 3);
    EXPECT_EQ(groups[1].startTime, 4);
    EXPECT_EQ(groups[2].startTime, 5);
    EXPECT_EQ(ZoomTimeline::groupClicks({{1, 0.1, 0.1}, {2, 0.55, 0.75}}, range(0, 5, 1.0)).size(), 1u);

    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 2, 1}, {5, 3, 2}};
    const auto kept = ZoomTimeline::clicksInKeptRanges(clicksAt({1, 2, 3, 5, 8, 8.5}), edit);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[1].time, 2);
    EXPECT_EQ(kept[3].time, 8);
    EXPECT_EQ(ZoomTimeline::clicksInKeptRanges(clicksAt({1, 3}), std::nullopt).size(), 2u);

    const ZoomRange manual = range(0, 20, 2.0, ZoomMode::manual);
    const auto byRange =
        ZoomTimeline::buildClickGroupsByRange({r, manual, range(30, 40, 2)}, clicksAt({1, 2}));
    ASSERT_EQ(byRange.size(), 1u);
    EXPECT_TRUE(byRange.count(r.id));
}

TEST(ZoomCamera, NoRangesFollowsTheCursorAtZoomOne) {
    const auto z = timeline({}, {sample(0, 0.2, 0.3), sample(10, 0.2, 0.3)});
    for (double t : {0.0, 3.0, 50.0}) {
        const ZoomState s = z->zoomState(t);
        EXPECT_NEAR(s.zoomAmount, 1, 1e-12);
        EXPECT_FALSE(s.isActive);
        EXPECT_EQ(s.snapRatio, 0.25);
        EXPECT_NEAR(s.panTargetX, 0.2, 1e-12);
        EXPECT_NEAR(s.panTargetY, 0.3, 1e-12); // back in track orientation
        EXPECT_EQ(s.cropRect, Rect(0, 0, 1, 1));
    }
    const auto empty =
        std::make_shared<ZoomTimeline>(std::vector<ZoomRange>{}, std::vector<RecordedCursorSample>{}, 0,
                                       SpringConfig{}, 60.0, std::map<Uuid, std::vector<ClickGroup>>{});
    EXPECT_EQ(empty->zoomState(1), ZoomState{});
    EXPECT_EQ(empty->frames()->size(), 121u); // the 2 s beyond the clip are still simulated
}

TEST(ZoomCamera, RangeZoomsInAndOut) {
    const auto z = timeline({range(2, 5, 2.0)});
    EXPECT_NEAR(z->zoomState(1.9).zoomAmount, 1, 1e-12);
    const ZoomState in = z->zoomState(2.5);
    EXPECT_GT(in.zoomAmount, 1.8);
    EXPECT_TRUE(in.isActive);
    EXPECT_NEAR(z->zoomState(4.5).zoomAmount, 2, 1e-3);
    EXPECT_EQ(z->zoomState(4.5).transitionProgress, 1);
    // transitionProgress reaches 1 just as the zoom passes 1.5.
    for (double t = 2.0; t < 2.6; t += 1.0 / 120) {
        const ZoomState s = z->zoomState(t);
        EXPECT_NEAR(s.transitionProgress, std::min(1.0, (s.zoomAmount - 1) * 2), 1e-12);
    }
    EXPECT_LT(z->zoomState(6.0).zoomAmount, 1.2);
    EXPECT_NEAR(z->zoomState(8.0).zoomAmount, 1, 1e-3);
    // Beyond the path's end (duration + 2 s) the last frame holds.
    EXPECT_EQ(z->zoomState(22.0), z->zoomState(500.0));
    EXPECT_EQ(z->frames()->back().time, 22.0);
}

TEST(ZoomCamera, HoldsOnAClickGroupUntilTheCursorStrays) {
    const ZoomRange r = range(0, 20, 2.0);
    std::map<Uuid, std::vector<ClickGroup>> groups{{r.id, {{0.3, 0.4, 1, 1}}}};
    // The cursor drifts right from the group; it strays past 0.225 at x = 0.525 (t = 2.25).
    const auto z = timeline({r}, {sample(0, 0.3, 0.4), sample(10, 1.3, 0.4)}, 20, groups);
    const CameraTarget hold = z->target(2.0);
    EXPECT_NEAR(hold.centerX, 0.3, 1e-12);
    EXPECT_NEAR(hold.centerY, 0.6, 1e-12);
    EXPECT_EQ(hold.zoom, 2);
    const CameraTarget follow = z->target(2.5);
    EXPECT_NEAR(follow.centerX, 0.55, 1e-12);
    EXPECT_NEAR(follow.centerY, 0.6, 1e-12);
    // Before the first group starts, the first group counts.
    EXPECT_NEAR(z->target(0.5).centerX, 0.3, 1e-12);
    // Outside any range the camera follows the cursor at zoom 1.
    EXPECT_EQ(z->target(25).zoom, 1);
}

TEST(ZoomCamera, ManualRangeHoldsItsTargetWithoutSnap) {
    const auto z = timeline({range(2, 5, 3.0, ZoomMode::manual, {0.7, 0.8})});
    const CameraTarget t = z->target(3);
    EXPECT_EQ(t.centerX, 0.7);
    EXPECT_EQ(t.centerY, 0.8);
    EXPECT_EQ(t.zoom, 3);
    EXPECT_EQ(z->zoomState(3).snapRatio, 0);
    EXPECT_EQ(z->zoomState(6).snapRatio, 0.25);
    EXPECT_NEAR(z->zoomState(4.9).panTargetY, 0.2, 1e-3);
    EXPECT_FALSE(z->activeRange(1.9));
    EXPECT_TRUE(z->activeRange(5.0));
    EXPECT_FALSE(z->activeRange(5.01));
}

TEST(ZoomCamera, ShutterSamples) {
    const auto z = timeline({range(2, 5, 2.0)});
    struct Case {
        std::int64_t count;
        double shutter, frame, t;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {16, 0, 1.0 / 60, 2.2, {1}},                           // closed shutter
        {1, 1, 1.0 / 60, 2.2, {1}},                            // one sample
        {5, 1, 1.0 / 60, 2.2, {0.2f, 0.6f, 1.0f, 0.6f, 0.2f}}, // moving camera
        {5, 1, 1.0 / 60, 10, {1}},                             // camera at rest
        {-3, 1, 1.0 / 60, 2.2, {1}},
    };
    for (const auto& c : cases) {
        const auto samples = z->shutterSamples(c.count, c.t, c.frame, c.shutter);
        ASSERT_EQ(samples.size(), c.weights.size()) << c.count;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_NEAR(samples[i].weight, c.weights[i], 1e-6);
        }
    }
    EXPECT_EQ(z->shutterSamples(40, 2.2, 1.0 / 60, 1).size(), 16u);
    // The samples spread over the open shutter: half a frame either side at shutter 1; a 1/1000 s frame
    // counts as 1/240 s.
    auto spread = [&](double frame, double shutter) {
        const auto s = z->shutterSamples(2, 2.2, frame, shutter);
        return std::pair{s.front(), s.back()};
    };
    const auto [first, last] = spread(1.0 / 1000, 1);
    EXPECT_EQ(first, [&] {
        auto expected = z->shutterSamples(1, 2.2 - 0.25 / 240, 1.0 / 60, 0)[0];
        expected.weight = 0.5f;
        return expected;
    }());
    EXPECT_EQ(last.zoomAmount, z->zoomState(2.2 + 0.25 / 240).zoomAmount);
    EXPECT_EQ(spread(1.0 / 60, 5).first.zoomAmount,
              z->zoomState(2.2 - 0.5 / 60).zoomAmount); // shutter 2 at most
}

TEST(ZoomCamera, SettledAwayFromEdgesAndTransitions) {
    const auto z = timeline({range(2, 5, 2.0)});
    struct Case {
        double t;
        bool settled;
    };
    const Case cases[] = {{1.0, true},  {1.9, false},  {2.1, false}, {2.25, true}, {4.0, true},
                          {4.79, true}, {4.81, false}, {5.1, false}, {9.0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(z->isSettled(c.t, 0.2), c.settled) << c.t;
    }
    // Without the edge tolerance only the zoom's way in counts (5 % to 95 %).
    EXPECT_TRUE(z->isSettled(2.0, 0));
    EXPECT_FALSE(z->isSettled(2.1, 0));
    EXPECT_TRUE(z->isSettled(2.2, 0));
}

TEST(ZoomCamera, ConcurrentFirstUseAndPrewarm) {
    auto z = timeline({range(2, 5, 2.0)});
    std::weak_ptr<const ZoomTimeline> weak = z;
    std::vector<std::thread> threads;
    std::vector<ZoomState> states(4);
    threads.emplace_back([weak] { ZoomTimeline::prewarmFrames(weak); });
    for (size_t i = 0; i < states.size(); ++i) {
        threads.emplace_back([&, i] { states[i] = z->zoomState(3.3); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& s : states) {
        EXPECT_EQ(s, states[0]);
    }
    z.reset();
    ZoomTimeline::prewarmFrames(weak); // a discarded timeline is simply not there any more
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace qv
