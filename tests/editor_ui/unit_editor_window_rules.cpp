// The editor window's pure rules: its size for a recording, and the zoom pin's place and drag.

#include "editor_ui/EditorWindowSize.h"
#include "editor_ui/ZoomPinGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

TEST(EditorWindowSize, FitsTheVideoWithoutEnlargingAndAddsTheInspectorAndBars) {
    struct Case {
        Size video;
        Size content;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{1920, 1080}, {1408, 616}}, {{800, 450}, {1248, 600}}, {{1080, 1920}, {1088, 796}},
        {{0, 0}, {1088, 600}},       {{960, 720}, {1408, 796}}, {{3840, 2160}, {1408, 616}},
        {{320, 180}, {1088, 600}},   {{nan, nan}, {1088, 600}},
    };
    for (const Case& c : cases) {
        const Size got = editorWindowContentSize(c.video);
        EXPECT_DOUBLE_EQ(got.width, c.content.width) << c.video.width << " x " << c.video.height;
        EXPECT_DOUBLE_EQ(got.height, c.content.height) << c.video.width << " x " << c.video.height;
    }
}

TEST(ZoomPinGeometry, ContentIsTheDrawnScreenFittedIntoTheView) {
    // "original" canvas of a 1920x1080 recording with 8 % padding, shown in a 960x540 view: halved.
    auto original = zoomPinContentRect({1920, 1080}, Rect(153.6, 86.4, 1612.8, 907.2), {960, 540});
    ASSERT_TRUE(original);
    EXPECT_NEAR(original->minX(), 76.8, 1e-9);
    EXPECT_NEAR(original->minY(), 43.2, 1e-9);
    EXPECT_NEAR(original->width(), 806.4, 1e-9);
    // A 1:1 canvas (1080x1080) with the screen across its middle, in a 960x540 view: the square is 540
    // high and centred, so the screen starts 210 from the left, not where the padding alone says.
    auto square = zoomPinContentRect({1080, 1080}, Rect(0, 236.25, 1080, 607.5), {960, 540});
    ASSERT_TRUE(square);
    EXPECT_NEAR(square->minX(), 210, 1e-9);
    EXPECT_NEAR(square->minY(), 118.125, 1e-9);
    EXPECT_NEAR(square->width(), 540, 1e-9);
    EXPECT_NEAR(square->height(), 303.75, 1e-9);
    EXPECT_FALSE(zoomPinContentRect({0, 0}, Rect(0, 0, 1, 1), {960, 540}));
    EXPECT_FALSE(zoomPinContentRect({1920, 1080}, Rect(0, 0, 1, 1), {0, 540}));
}

TEST(ZoomPinGeometry, PinKeepsItsInsetAndCentresOnNarrowContent) {
    const Rect content(100, 50, 400, 200);
    struct Case {
        Rect content;
        Point target;
        Point pin;
    };
    const Case cases[] = {
        {content, {0, 0}, {113, 237}},             // bottom-left corner, 13 in
        {content, {1, 1}, {487, 63}},              // top-right corner, 13 in
        {content, {0.5, 0.5}, {300, 150}},         // centre
        {content, {0.25, 0.75}, {200, 100}},       // y upwards
        {Rect(10, 10, 20, 200), {0, 1}, {20, 23}}, // 20 wide: the horizontal centre
    };
    for (const Case& c : cases) {
        const Point pin = zoomPinPosition(c.content, c.target, 13);
        EXPECT_NEAR(pin.x, c.pin.x, 1e-9) << c.target.x << ", " << c.target.y;
        EXPECT_NEAR(pin.y, c.pin.y, 1e-9) << c.target.x << ", " << c.target.y;
    }
}

TEST(ZoomPinGeometry, DragFollowsThePointerToTheContentEdges) {
    const Rect content(100, 50, 400, 200);
    struct Case {
        Point location;
        Point target;
    };
    const Case cases[] = {
        {{300, 150}, {0.5, 0.5}},   {{100, 250}, {0, 0}}, {{50, 10}, {0, 1}}, // left of and above the content
        {{900, 900}, {1, 0}},                                                 // right of and below it
        {{200, 100}, {0.25, 0.75}},
    };
    for (const Case& c : cases) {
        const Point target = zoomTargetForDrag(content, c.location);
        EXPECT_NEAR(target.x, c.target.x, 1e-9) << c.location.x << ", " << c.location.y;
        EXPECT_NEAR(target.y, c.target.y, 1e-9) << c.location.x << ", " << c.location.y;
    }
}

} // namespace
} // namespace qv
