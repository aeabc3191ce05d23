#include "SceneFixtures.h"

#include "scene/CursorOverlay.h"
#include "scene/DampedSpring.h"
#include "scene/TimeOrigin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

using testing::geometryEvent;
using testing::inputEntries;
using testing::overlay;
using testing::plainConfiguration;
using testing::sample;

TEST(CursorOverlayLoading, TimeOriginShiftsOnlyOldAbsoluteStamps) {
    struct Case {
        const char* name;
        std::optional<double> firstSample, firstClick;
        double duration;
        double origin;
    };
    const Case cases[] = {
        {"old stamps, the click first", 61.5, 61.2, 0, 61.2},
        {"under a minute", 59, std::nullopt, 0, 0},
        {"only a click", std::nullopt, 90, 0, 90},
        {"nothing", std::nullopt, std::nullopt, 0, 0},
        {"user idle for the first minute of a long recording", 75, 80, 600, 0},
        {"stamps beyond the recording's end", 75, 80, 70, 75},
        {"exactly a minute", 60, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessionTimeOrigin(c.firstSample, c.firstClick, c.duration), c.origin) << c.name;
    }

    // The whole session moves by the origin: samples, clicks and button events.
    const auto o =
        CursorOverlay::load({sample(61.5, 0.1, 0.1), sample(62.0, 0.2, 0.2)},
                            inputEntries({{61.2, "leftDown"}, {61.3, "leftUp"}}), {geometryEvent()},
                            plainConfiguration(), CursorAssetDescriptor::defaultArrow(), std::nullopt, 0);
    ASSERT_EQ(o->samples().size(), 2u);
    EXPECT_NEAR(o->samples()[0].t, 0.3, 1e-9);
    ASSERT_EQ(o->clickTimes().size(), 1u);
    EXPECT_EQ(o->clickTimes()[0], 0);
    ASSERT_EQ(o->inputEvents().size(), 2u);
    EXPECT_NEAR(o->inputEvents()[1].t, 0.1, 1e-9);

    // A recording whose pointer stays untouched for 75 s keeps its stamps.
    const auto idle = CursorOverlay::load(
        {sample(75, 0.1, 0.1), sample(76, 0.2, 0.2)}, inputEntries({{80, "leftDown"}}), {geometryEvent()},
        plainConfiguration(), CursorAssetDescriptor::defaultArrow(), std::nullopt, 600);
    EXPECT_EQ(idle->samples()[0].t, 75);
    EXPECT_EQ(idle->clickTimes()[0], 80);

    const auto inputs =
        CursorOverlay::loadInputs(inputEntries({{61.2, "leftDown"}}), std::vector{sample(61.5, 0, 0)}, 0);
    EXPECT_EQ(inputs.startOffset, 61.2);
    EXPECT_EQ(inputs.entries.size(), 1u);
}

TEST(CursorOverlayLoading, InputEntriesAreReadLeniently) {
    const Json mixed = Json::parse(R"([
        {"t": 1.0, "type": "leftDown"}, {"t": 1.1, "type": "leftUp"},
        {"t": 2.0, "type": "rightDown"}, {"t": 2.1, "type": "rightUp"},
        {"t": 3.0, "type": "keyDown", "keyCode": 4}, {"t": "4", "type": "leftDown"},
        {"type": "leftDown"}, {"t": 5.0}, {"t": 6.0, "type": 7}, {"t": 0.5, "type": "leftDown"}
    ])");
    EXPECT_EQ(CursorOverlay::loadClickTimes(mixed), (std::vector<double>{1.0, 2.0, 0.5}));
    const auto events = CursorOverlay::loadInputEvents(mixed);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].kind, RecordedInputEvent::Kind::rightUp);
    for (const Json& bad :
         {Json(), Json(3), Json::object(), Json::parse(R"([{"t": 1, "type": "leftDown"}, 4])")}) {
        EXPECT_TRUE(CursorOverlay::loadClickTimes(bad).empty()) << bad.dump();
        EXPECT_TRUE(CursorOverlay::loadInputEvents(bad).empty());
        EXPECT_TRUE(CursorOverlay::loadInputs(bad, std::nullopt, 0).entries.empty());
    }
    // Loaded clicks are sorted.
    EXPECT_EQ(overlay({sample(0, 0, 0)}, mixed)->clickTimes(), (std::vector<double>{0.5, 1.0, 2.0}));
}

TEST(CursorOverlayLoading, OneTimeOriginWhateverInputJsonHolds) {
    // Old absolute stamps: the drawn cursor (load) and the camera's cursor track (loadInputs) must move
    // by the same offset, also when "input.json" parsed to something that is not a list of events.
    const std::vector<RecordedCursorSample> samples{sample(500, 0.1, 0.1), sample(501, 0.2, 0.2)};
    for (const Json& input : {Json(), Json(3), Json::object(), Json::parse(R"({"t": 1, "type": "leftDown"})"),
                              Json::parse(R"([{"t": 1, "type": "leftDown"}, 4])"), Json::array(),
                              inputEntries({{499.5, "leftDown"}})}) {
        const auto drawn = CursorOverlay::load(samples, input, {geometryEvent()}, plainConfiguration(),
                                               CursorAssetDescriptor::defaultArrow(), std::nullopt, 10);
        const double drawnOrigin = samples.front().t - drawn->samples().front().t;
        EXPECT_EQ(CursorOverlay::loadInputs(input, samples, 10).startOffset, drawnOrigin) << input.dump();
        EXPECT_GT(drawnOrigin, 0) << input.dump();
    }
}

TEST(CursorOverlayLoading, TrackIsSortedDespikedAndThinned) {
    // Equal times: the later one in sorted order (larger x) remains.
    auto o = overlay({sample(1, 0.6, 0.5), sample(0, 0.1, 0.1), sample(1, 0.4, 0.5)});
    ASSERT_EQ(o->samples().size(), 2u);
    EXPECT_EQ(o->samples()[1].x, 0.6);

    // A jump of 0.01 and straight back within 0.1 s on both sides is removed; lasting 0.15 s it is kept.
    const auto spike = CursorOverlay::removeJitterSpikes(
        {sample(0, 0.5, 0.5), sample(0.05, 0.51, 0.5), sample(0.1, 0.5, 0.5), sample(0.2, 0.5, 0.5)});
    EXPECT_EQ(spike.size(), 3u);
    const auto slow = CursorOverlay::removeJitterSpikes(
        {sample(0, 0.5, 0.5), sample(0.15, 0.51, 0.5), sample(0.3, 0.5, 0.5), sample(0.4, 0.5, 0.5)});
    EXPECT_EQ(slow.size(), 4u);
    const auto far = CursorOverlay::removeJitterSpikes(
        {sample(0, 0.5, 0.5), sample(0.05, 0.52, 0.5), sample(0.1, 0.5, 0.5), sample(0.2, 0.5, 0.5)});
    EXPECT_EQ(far.size(), 4u);

    // Thinning: close in time and space is dropped, leaving the target is always kept.
    const auto thin = CursorOverlay::thinSamples({sample(0, 0.5, 0.5), sample(0.005, 0.5001, 0.5),
                                                  sample(0.012, 0.5005, 0.5), sample(0.02, 0.5006, 0.5),
                                                  sample(0.021, 1.0001, 0.5), sample(0.022, 1.0001, 0.5)});
    ASSERT_EQ(thin.size(), 3u);
    EXPECT_EQ(thin[1].t, 0.02);
    EXPECT_FALSE(thin[2].isInsideTarget);
}

TEST(CursorOverlayLoading, GeometryEventsStartAtZero) {
    const auto late = geometryEvent(0.4, Rect(100, 0, 800, 600));
    const auto o =
        overlay({sample(0, 0.5, 0.5)}, Json::array(), plainConfiguration(), std::nullopt,
                {geometryEvent(2.0, Rect(50, 0, 10, 10)), late, geometryEvent(2.0, Rect(10, 0, 10, 10))});
    ASSERT_EQ(o->geometryEvents().size(), 4u);
    EXPECT_EQ(o->geometryEvents()[0].time, 0);
    EXPECT_EQ(o->geometry(0.2)->cropRect, late.geometry.cropRect);
    EXPECT_EQ(o->geometry(2.0 - 5e-7)->cropRect, Rect(50, 0, 10, 10)); // within the tolerance; x order
    EXPECT_EQ(overlay({sample(0, 0, 0)}, Json::array(), plainConfiguration(), std::nullopt, {})->geometry(1),
              std::nullopt);
}

TEST(CursorOverlayMotion, PlainInterpolationAndTheStartOfTheTrack) {
    const auto o = overlay({sample(1, 0.2, 0.4), sample(2, 0.6, 0.2)});
    struct Case {
        double t;
        Point position;
        Vector velocity;
    };
    const Case cases[] = {{0.5, {0.2, 0.4}, {0, 0}},
                          {1, {0.2, 0.4}, {0, 0}},
                          {1.25, {0.3, 0.35}, {0.4, -0.2}},
                          {2, {0.6, 0.2}, {0, 0}},
                          {3, {0.6, 0.2}, {0, 0}}};
    for (const auto& c : cases) {
        const auto s = o->interpolatedSample(c.t);
        EXPECT_NEAR(s.position.x, c.position.x, 1e-12) << c.t;
        EXPECT_NEAR(s.position.y, c.position.y, 1e-12) << c.t;
        EXPECT_NEAR(s.velocity.dx, c.velocity.dx, 1e-12) << c.t;
        EXPECT_NEAR(s.velocity.dy, c.velocity.dy, 1e-12) << c.t;
    }
    EXPECT_FALSE(o->motionState(0, 1 - 2e-6));
    const auto atStart = o->motionState(0, 1);
    ASSERT_TRUE(atStart);
    EXPECT_EQ(atStart->position, (Point{0.2, 0.4}));
    EXPECT_EQ(atStart->velocity, (Vector{0, 0}));
    EXPECT_FALSE(o->motionState(0, std::nan("")));
    EXPECT_FALSE(overlay({})->motionState(0, 1));
}

TEST(CursorOverlayMotion, SpringFollowsDragsAndClicks) {
    const auto o =
        overlay({sample(0, 0, 0)},
                inputEntries({{2.0, "leftDown"}, {2.5, "rightDown"}, {2.6, "rightUp"}, {3.0, "leftUp"}}));
    struct Case {
        double t;
        CursorSpringConfiguration spring;
    };
    const Case cases[] = {
        {1.0, {470, 70, 3}},   {1.9, {530, 40, 1}}, {2.0, {1000, 40, 1}}, {2.45, {1000, 40, 1}},
        {2.55, {1000, 40, 1}}, {3.0, {470, 70, 3}}, {3.5, {470, 70, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(o->springParameters(c.t), c.spring) << c.t;
    }
}

// The smoothing exactly as described, simulated from the window start on every call.
Point referenceSmoothed(const CursorOverlay& o, double ws, double we, double s) {
    const double x = std::min(std::max(s, ws), we);
    double h = ws;
    Point p = o.interpolatedSample(ws).position;
    Vector v{0, 0};
    const auto& times = o.samples();
    const auto& clicks = o.clickTimes();
    while (x > h + 1e-6) {
        double w = std::min(x, h + 1.0 / 240);
        for (const auto& smp : times) {
            if (smp.t > h + 1e-6) {
                w = std::min(w, smp.t);
                break;
            }
        }
        const double boundary = (std::floor((h - ws) * 4) + 1) * 0.25 + ws;
        if (boundary > h + 1e-6) {
            w = std::min(w, boundary);
        }
        Point target = o.interpolatedSample(w).position;
        for (double c : clicks) {
            if (c > w) {
                if (c - w <= 0.5) {
                    target = o.interpolatedSample(c).position;
                }
                break;
            }
        }
        const auto k = o.springParameters(w);
        const auto sx = dampedSpringStep(p.x - target.x, v.dx, w - h, k.stiffness, k.damping, k.mass);
        const auto sy = dampedSpringStep(p.y - target.y, v.dy, w - h, k.stiffness, k.damping, k.mass);
        p = {target.x + sx.displacement, target.y + sy.displacement};
        v = {sx.velocity, sy.velocity};
        if (std::hypot(p.x - target.x, p.y - target.y) < 0.00001 && std::hypot(v.dx, v.dy) < 0.0001) {
            p = target;
            v = {0, 0};
        }
        h = w;
    }
    return p;
}

TEST(CursorOverlayMotion, SmoothingMatchesTheDescribedStepsAndRestartsPerSegment) {
    auto configuration = plainConfiguration();
    configuration.smoothingEnabled = true;
    const auto track = testing::wanderingTrack(12, 60);
    const Json clicks =
        inputEntries({{1.3, "leftDown"}, {1.4, "leftUp"}, {6.2, "leftDown"}, {7.0, "leftUp"}});

    const auto whole = overlay(track, clicks, configuration);
    for (double s : {0.0, 0.1, 0.26, 1.0, 1.2, 3.7, 6.5, 11.9}) {
        const auto state = whole->motionState(s, s);
        ASSERT_TRUE(state);
        const Point ref = referenceSmoothed(*whole, 0, 12, s);
        EXPECT_NEAR(state->position.x, ref.x, 1e-12) << s;
        EXPECT_NEAR(state->position.y, ref.y, 1e-12) << s;
        EXPECT_EQ(state->time, s);
    }
    // The smoothed cursor lags behind a moving pointer.
    const auto moving = whole->motionState(0.5, 0.5);
    EXPECT_GT(std::hypot(moving->position.x - whole->interpolatedSample(0.5).position.x,
                         moving->position.y - whole->interpolatedSample(0.5).position.y),
              1e-4);

    // Two segments: source [0, 3] and [5, 8]. The second restarts at rest on the path at 5 s.
    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 3, 1}, {5, 3, 1}};
    const auto cut = overlay(track, clicks, configuration, edit);
    const auto start = cut->motionState(3.0, 5.0);
    EXPECT_EQ(start->position, cut->interpolatedSample(5.0).position);
    EXPECT_EQ(start->velocity, (Vector{0, 0}));
    for (double e : {3.2, 4.0, 5.9}) {
        const double s = 5 + (e - 3);
        const Point ref = referenceSmoothed(*cut, 5, 8, s);
        const auto state = cut->motionState(e, s);
        EXPECT_NEAR(state->position.x, ref.x, 1e-12) << e;
        EXPECT_NEAR(state->position.y, ref.y, 1e-12) << e;
    }
    // A source time outside the segment is held at its end.
    EXPECT_EQ(cut->motionState(5.9, 9.0)->time, 8.0);
}

TEST(CursorOverlayMotion, AQuarterSecondDenseWithSamplesIsStillSmoothed) {
    // A fast device sampled at 8 kHz for a quarter second (each sample moves far enough to be kept),
    // then an ordinary 60 Hz track: the dense stretch holds about 2000 steps.
    auto configuration = plainConfiguration();
    configuration.smoothingEnabled = true;
    std::vector<RecordedCursorSample> track;
    for (int i = 0; i < 2000; ++i) {
        const double t = 0.25 + i / 8000.0;
        const int leg = i % 500;
        const double x = (i / 500) % 2 == 0 ? 0.2 + leg * 0.0012 : 0.8 - leg * 0.0012;
        track.push_back(sample(t, x, 0.5));
    }
    for (double t = 0.5; t <= 2.0 + 1e-9; t += 1.0 / 60) {
        track.push_back(sample(t, 0.2 + 0.3 * t, 0.5 + 0.1 * std::sin(4 * t)));
    }
    track.insert(track.begin(), sample(0, 0.2, 0.5));
    const auto o = overlay(track, Json::array(), configuration);
    ASSERT_GT(o->samples().size(), 1900u);
    for (double s : {0.4, 0.6, 1.0, 1.9}) {
        const auto state = o->motionState(s, s);
        ASSERT_TRUE(state);
        const Point ref = referenceSmoothed(*o, 0, o->samples().back().t, s);
        EXPECT_NEAR(state->position.x, ref.x, 1e-9) << s;
        EXPECT_NEAR(state->position.y, ref.y, 1e-9) << s;
        // And it is not the raw pointer.
        EXPECT_GT(std::hypot(state->position.x - o->interpolatedSample(s).position.x,
                             state->position.y - o->interpolatedSample(s).position.y),
                  1e-4)
            << s;
    }
}

TEST(CursorOverlayMotion, AnchorsAreReusedWithoutChangingResults) {
    auto configuration = plainConfiguration();
    configuration.smoothingEnabled = true;
    const auto track = testing::wanderingTrack(4);
    const auto cold = overlay(track, Json::array(), configuration);
    const auto warm = overlay(track, Json::array(), configuration);
    // 1.0 s in, then 0.9 s in: the second query resumes from the 0.75 s anchor.
    const auto warmFar = warm->motionState(1.0, 1.0);
    const auto warmNear = warm->motionState(0.9, 0.9);
    EXPECT_EQ(*warmNear, *cold->motionState(0.9, 0.9));
    EXPECT_EQ(*warmFar, *overlay(track, Json::array(), configuration)->motionState(1.0, 1.0));

    // A cold query deep into a segment leaves an anchor every quarter second behind it (also where 1/240 s
    // steps from a 120 Hz track arrive a hair before a boundary).
    const auto longTrack = overlay(testing::wanderingTrack(120), Json::array(), configuration);
    longTrack->motionState(100, 100);
    EXPECT_EQ(longTrack->cachedAnchorCount(), 401u);
}

} // namespace
} // namespace qv
