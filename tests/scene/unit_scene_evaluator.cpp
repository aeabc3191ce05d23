#include "SceneFixtures.h"

#include "scene/SceneEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

using testing::geometryEvent;
using testing::inputEntries;
using testing::overlay;
using testing::plainConfiguration;
using testing::sample;

SceneStaticState staticState() {
    SceneStaticState s;
    s.renderSize = {1920, 1080};
    s.canvasRect = Rect(0, 0, 1920, 1080);
    s.contentRect = Rect(96, 54, 1728, 972);
    s.screen.rect = SceneEvaluator::aspectFitRect({1920, 1080}, s.contentRect);
    s.screen.presentationRect = s.canvasRect;
    s.screen.cornerRadius = 12;
    s.screen.shadow = ScreenFrameState::Shadow{{0, 0, 0, 0.55f}, 108, 21.6};
    WebcamFrameState webcam;
    webcam.rect = Rect(1500, 800, 300, 200);
    webcam.presentedRect = Rect(1550, 800, 200, 200);
    webcam.decoration = WebcamFrameState::DecorationStyle::defaultFor(webcam.presentedRect);
    s.webcam = webcam;
    s.backgroundStyle = BackgroundStyle::gradientJade;
    return s;
}

ZoomRange zoomRange(double start, double end, double level) {
    ZoomRange r;
    r.id = Uuid::random();
    r.startTime = start;
    r.endTime = end;
    r.zoomLevel = level;
    r.mode = ZoomMode::automatic;
    r.isAuto = true;
    return r;
}

ClipTimelineEdit editOf(std::vector<ClipEditRange> ranges) {
    ClipTimelineEdit e;
    e.keptRanges = std::move(ranges);
    return e;
}

TEST(SceneEvaluator, NoFrameForNonFiniteTimes) {
    SceneEvaluator evaluator;
    evaluator.staticState = staticState();
    for (double t :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(evaluator.frameState(t));
        EXPECT_FALSE(evaluator.isSceneStable(t));
    }
}

TEST(SceneEvaluator, WithoutCursorOrCameraTheStaticLayoutAndADefaultShutter) {
    SceneEvaluator evaluator;
    evaluator.staticState = staticState();
    const auto frame = evaluator.frameState(-1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->version, 4);
    EXPECT_EQ(frame->editedTime, -1);
    EXPECT_EQ(frame->sourceTime, -1.0); // passed on unclamped without an edit
    EXPECT_EQ(frame->renderSize, evaluator.staticState.renderSize);
    EXPECT_EQ(frame->canvasRect, evaluator.staticState.canvasRect);
    EXPECT_EQ(frame->contentRect, evaluator.staticState.contentRect);
    EXPECT_EQ(frame->screen, evaluator.staticState.screen);
    EXPECT_EQ(frame->webcam, evaluator.staticState.webcam);
    EXPECT_FALSE(frame->cursor);
    EXPECT_TRUE(frame->ripples.empty());
    EXPECT_EQ(frame->zoomState, ZoomState{});
    ASSERT_EQ(frame->shutter.samples.size(), 1u);
    const ShutterSample& s = frame->shutter.samples[0];
    EXPECT_EQ(s.panTargetX, 0.5);
    EXPECT_EQ(s.panTargetY, 0.5);
    EXPECT_EQ(s.zoomAmount, 1);
    EXPECT_EQ(s.transitionProgress, 0);
    EXPECT_EQ(s.cropRect, Rect(0, 0, 1, 1));
    EXPECT_EQ(s.snapRatio, 0.25);
    EXPECT_EQ(s.weight, 1);
    EXPECT_EQ(frame->blurAmount, 0);
}

TEST(SceneEvaluator, EditedTimeIsClampedIntoTheEdit) {
    SceneEvaluator evaluator;
    evaluator.staticState = staticState();
    evaluator.timelineEdit = editOf({{2, 4, 1}, {10, 12, 2}}); // 4 s + 6 s = 10 s edited
    struct Case {
        double t;
        std::optional<double> source;
    };
    const Case cases[] = {{-1, 2}, {0, 2}, {3, 5}, {5, 12}, {10, 22}, {12, 22}};
    for (const auto& c : cases) {
        const auto frame = evaluator.frameState(c.t);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->editedTime, c.t);
        EXPECT_EQ(frame->sourceTime, c.source) << c.t;
    }
    // Exactly on the cut the frame shows the later segment, as the composed video does.
    EXPECT_EQ(evaluator.frameState(4)->sourceTime, 10.0);
    EXPECT_EQ(evaluator.frameState(4 - 5e-7)->sourceTime, 10.0);

    // An edit without kept ranges: a gap frame.
    evaluator.timelineEdit = ClipTimelineEdit{};
    evaluator.cursorOverlay = overlay({sample(0, 0.5, 0.5)});
    const auto gap = evaluator.frameState(1);
    ASSERT_TRUE(gap);
    EXPECT_FALSE(gap->sourceTime);
    EXPECT_FALSE(gap->cursor);
    EXPECT_EQ(gap->zoomState, ZoomState{});
    ASSERT_EQ(gap->shutter.samples.size(), 1u);
    EXPECT_EQ(gap->shutter.samples[0].weight, 1);
    EXPECT_FALSE(evaluator.isSceneStable(1));
}

TEST(SceneEvaluator, RipplesAndCursorAtACutComeFromTheLaterSegment) {
    auto configuration = plainConfiguration();
    configuration.clickRippleIntensity = 1;
    // Source [0, 4] then [10, 14]; a click at 10.2 s. Without the segment's own mapping a frame on the cut
    // would show the cursor and ripples of source time 4.
    const auto edit = editOf({{0, 4, 1}, {10, 4, 1}});
    SceneEvaluator evaluator;
    evaluator.staticState = staticState();
    evaluator.timelineEdit = edit;
    evaluator.cursorOverlay =
        overlay({sample(0, 0.1, 0.5), sample(4, 0.2, 0.5), sample(10, 0.8, 0.5), sample(14, 0.9, 0.5)},
                inputEntries({{3.9, "leftDown"}, {10.2, "leftDown"}}), configuration, edit);
    const auto frame = evaluator.frameState(4);
    ASSERT_TRUE(frame->cursor);
    const Rect& r = evaluator.staticState.screen.rect;
    EXPECT_NEAR(frame->cursor->framePoint.x, r.minX() + r.width() * 0.8, 1e-9);
    EXPECT_TRUE(frame->ripples.empty()); // the click at 3.9 s belongs to the cut-away side
    const auto later = evaluator.frameState(4.3);
    ASSERT_EQ(later->ripples.size(), 1u);
    EXPECT_NEAR(later->ripples[0].center.x, r.minX() + r.width() * (0.8 + 0.1 * 0.2 / 4), 1e-9);
}

TEST(SceneEvaluator, CursorThroughTheCamera) {
    CursorRenderDescriptor d;
    d.framePoint = {98, 300};
    d.drawOrigin = {90, 290};
    d.size = {40, 40};
    const Rect screen(100, 50, 1000, 500);
    ZoomState zoomed;
    zoomed.zoomAmount = 2;
    zoomed.isActive = true;
    EXPECT_FALSE(SceneEvaluator::cursorInZoomedScreen(d, zoomed, screen)); // hot spot 2 pixels outside
    EXPECT_EQ(SceneEvaluator::cursorInZoomedScreen(d, ZoomState{}, screen), d);
    d.framePoint = {600, 300};
    d.drawOrigin = {590, 290};
    const auto inside = SceneEvaluator::cursorInZoomedScreen(d, zoomed, screen);
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->framePoint.x, 600, 1e-9);
    EXPECT_NEAR(inside->framePoint.y, 300, 1e-9);
    EXPECT_NEAR(inside->drawOrigin.x, 590, 1e-9);
    EXPECT_NEAR(inside->drawOrigin.y, 290, 1e-9);
    // A crop rectangle other than the unit one maps the point into it (y measured upwards).
    zoomed.cropRect = Rect(0.5, 0.5, 0.5, 0.5);
    const auto cropped = SceneEvaluator::cursorInZoomedScreen(d, zoomed, screen);
    ASSERT_TRUE(cropped);
    EXPECT_NEAR(cropped->framePoint.x, 100 + 1000 * 0.0 / 0.5, 1e-9);
    EXPECT_NEAR(cropped->framePoint.y, 50 + 500 * (1 - (0.5 - 0.5) / 0.5), 1e-9);
    EXPECT_NEAR(cropped->drawOrigin.x, cropped->framePoint.x - 10, 1e-9);

    // In a frame: the same cursor 2 pixels left of the screen is drawn at zoom 1 and not while zoomed in.
    SceneEvaluator evaluator;
    evaluator.staticState = staticState();
    const Rect& r = evaluator.staticState.screen.rect;
    const double x = -2 / r.width();
    evaluator.cursorOverlay = overlay({sample(0, x, 0.5), sample(20, x, 0.5)});
    evaluator.zoomTimeline = std::make_shared<ZoomTimeline>(
        std::vector{zoomRange(5, 10, 2)}, std::vector{sample(0, 0.5, 0.5)}, 20, SpringConfig{200, 40, 2.25},
        60.0, std::map<Uuid, std::vector<ClickGroup>>{});
    EXPECT_TRUE(evaluator.frameState(2)->cursor);
    const auto zoomedFrame = evaluator.frameState(7);
    EXPECT_GT(zoomedFrame->zoomState.zoomAmount, 1.001);
    EXPECT_FALSE(zoomedFrame->cursor);
}

TEST(SceneEvaluator, CameraAndShutterRunOnSourceTime) {
    SceneEvaluator evaluator;
    evaluator.staticState = staticState();
    evaluator.timelineEdit = editOf({{4, 8, 2}}); // edited 0..4 ↔ source 4..12
    auto zoom = std::make_shared<ZoomTimeline>(
        std::vector{zoomRange(5, 10, 2)}, std::vector{sample(0, 0.5, 0.5)}, 20, SpringConfig{200, 40, 2.25},
        60.0, std::map<Uuid, std::vector<ClickGroup>>{});
    evaluator.zoomTimeline = zoom;
    evaluator.motionBlurConfig = {1.0, 40};
    evaluator.renderFPS = 30;
    const auto frame = evaluator.frameState(0.55); // source 5.1: zooming in
    EXPECT_EQ(frame->zoomState, zoom->zoomState(5.1));
    EXPECT_EQ(frame->shutter.samples, zoom->shutterSamples(16, 5.1, 1.0 / 30, 1.0));
    EXPECT_EQ(frame->shutter.samples.size(), 16u);
}

void expectRectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.minX(), b.minX(), 1e-9);
    EXPECT_NEAR(a.minY(), b.minY(), 1e-9);
    EXPECT_NEAR(a.width(), b.width(), 1e-9);
    EXPECT_NEAR(a.height(), b.height(), 1e-9);
}

TEST(SceneEvaluator, AspectFit) {
    expectRectNear(SceneEvaluator::aspectFitRect({1920, 1080}, Rect(100, 50, 1000, 1000)),
                   Rect(100, 268.75, 1000, 562.5));
    EXPECT_EQ(SceneEvaluator::aspectFitRect({0, 0}, Rect(100, 50, 1000, 1000)), Rect(100, 50, 1000, 1000));
    EXPECT_EQ(SceneEvaluator::aspectFitRect({1080, 1920}, Rect(0, 0, 1920, 1080)),
              Rect((1920 - 607.5) / 2, 0, 607.5, 1080));
    EXPECT_EQ(SceneEvaluator::aspectFitRect({10, 10}, Rect(0, 0, 0, 100)), Rect(0, 0, 0, 100));
}

TEST(SceneEvaluator, SteadinessAroundCutsZoomEdgesAndMovement) {
    SceneEvaluator evaluator;
    evaluator.staticState = staticState();
    evaluator.timelineEdit = editOf({{0, 5, 1}, {10, 10, 1}}); // cut at 5, end at 15
    struct Case {
        double t;
        bool stable;
    };
    for (const auto& c : {Case{0.3, false}, Case{0.5, true}, Case{4.6, false}, Case{5.4, false},
                          Case{5.5, true}, Case{14.6, false}, Case{15, false}, Case{3, true}}) {
        EXPECT_EQ(evaluator.isSceneStable(c.t), c.stable) << c.t;
    }
    // A zoom range on source [13, 17] (edited 8..12): not stable near its edges.
    evaluator.zoomTimeline = std::make_shared<ZoomTimeline>(
        std::vector{zoomRange(13, 17, 2)}, std::vector{sample(0, 0.5, 0.5)}, 20, SpringConfig{200, 40, 2.25},
        60.0, std::map<Uuid, std::vector<ClickGroup>>{});
    EXPECT_FALSE(evaluator.isSceneStable(8.1));
    EXPECT_TRUE(evaluator.isSceneStable(10));
    // A moving cursor (the whole screen width in 4 s) is not steady; a still one is.
    evaluator.cursorOverlay = overlay({sample(0, 0.5, 0.5), sample(14, 0.5, 0.5), sample(18, 1.5, 0.5)});
    EXPECT_TRUE(evaluator.isSceneStable(3));
    EXPECT_FALSE(evaluator.isSceneStable(10));
}

} // namespace
} // namespace qv
