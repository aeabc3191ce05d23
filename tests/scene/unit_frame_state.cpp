#include "scene/FrameState.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(WebcamDecoration, GrowsWithTheShorterSideWithinItsLimits) {
    struct Case {
        Rect presented;
        double border, blur, offset;
    };
    const Case cases[] = {
        {{0, 0, 300, 200}, 2, 16, 8},    {{10, 10, 50, 50}, 1, 8, 4},
        {{0, 0, 1000, 1000}, 2, 20, 12}, {{0, 0, 0, 0}, 1, 8, 4}, // degenerate: the shorter side counts as 1
        {{0, 0, 150, 150}, 1.5, 12, 6},                           // inside every limit
    };
    for (const auto& c : cases) {
        const auto style = WebcamFrameState::DecorationStyle::defaultFor(c.presented);
        EXPECT_DOUBLE_EQ(style.borderWidth, c.border);
        EXPECT_DOUBLE_EQ(style.shadowBlur, c.blur);
        EXPECT_DOUBLE_EQ(style.shadowOffsetY, c.offset);
        EXPECT_EQ(style.shadowOffsetX, 0);
        EXPECT_EQ(style.shadowSpread, 0);
        EXPECT_EQ(style.borderColor, (FrameColor{1, 1, 1, 0.16f}));
        EXPECT_EQ(style.shadowColor, (FrameColor{0, 0, 0, 0.22f}));
    }
}

TEST(FrameStateValue, CarriesVersionFourAndComparesRectanglesAsRectangles) {
    FrameState a;
    EXPECT_EQ(a.version, 4);
    EXPECT_EQ(a.zoomState, ZoomState{});
    EXPECT_EQ(a.zoomState.snapRatio, 0.25);
    FrameState b = a;
    b.canvasRect = Rect(100, 50, -100, -50); // the same area drawn from the opposite corner
    a.canvasRect = Rect(0, 0, 100, 50);
    EXPECT_EQ(a, b);
    b.cursor = CursorRenderDescriptor{};
    EXPECT_NE(a, b);
}

} // namespace
} // namespace qv
