#include "recorder_ui/RecordingStartDimWindow.h"
#include "recorder_ui/RegionOverlayWindow.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(RegionOverlay, OutlineLiesOutsideTheRecordedRegion) {
    const Rect region(300, 200, 401, 301);
    const auto strips = RegionOverlayView::outlineStrips(region);
    ASSERT_EQ(strips.size(), 4u);
    for (const Rect& s : strips) {
        // Touching the region's edges is fine; covering any of its pixels is not.
        const auto overlap = s.intersection(region);
        EXPECT_TRUE(!overlap || overlap->width() == 0 || overlap->height() == 0)
            << s.minX() << "," << s.minY() << " " << s.width() << "x" << s.height();
    }
    // Together they close the ring one pixel out.
    EXPECT_EQ(strips[0], Rect(299, 199, 403, 1));
    EXPECT_EQ(strips[1], Rect(299, 501, 403, 1));
    EXPECT_EQ(strips[2], Rect(299, 200, 1, 301));
    EXPECT_EQ(strips[3], Rect(701, 200, 1, 301));
    EXPECT_TRUE(RegionOverlayView::outlineStrips(Rect(10, 10, 0, 50)).empty());
}

TEST(RecordingStartEffect, Timeline) {
    EXPECT_DOUBLE_EQ(RecordingStartEffect::totalSeconds(1.0), 1.42);
    // A duration of 0 or below plays as 0.1 s.
    EXPECT_DOUBLE_EQ(RecordingStartEffect::totalSeconds(0), 0.34);
    EXPECT_DOUBLE_EQ(RecordingStartEffect::totalSeconds(-3), 0.34);

    const double d = 1.0;
    auto at = [d](double t) { return startEffectFrame(t, d); };
    EXPECT_DOUBLE_EQ(at(0).dimOpacity, 0);
    EXPECT_NEAR(at(0.18).dimOpacity, 0.45, 1e-6);
    EXPECT_NEAR(at(0.5).dimOpacity, 0.45, 1e-6);
    // The radius-11 ring starts at once, the radius-16 one a tenth later, the radius-22 one two tenths.
    EXPECT_NEAR(at(0.15).ringOpacity[2], 0.7, 1e-6);
    EXPECT_NEAR(at(0.1).ringOpacity[1], 0.0, 1e-9);
    EXPECT_NEAR(at(0.25).ringOpacity[1], 0.7, 1e-6);
    EXPECT_NEAR(at(0.2).ringScale[0], 0.4, 1e-9);
    EXPECT_NEAR(at(d).ringScale[0], 2.8, 1e-6);
    EXPECT_NEAR(at(d).ringOpacity[0], 0.0, 1e-6);
    // The dot pops past its size and settles; it stays until the fade-out.
    EXPECT_NEAR(at(0.45).dotScale, 1.2, 1e-6);
    EXPECT_NEAR(at(1.1).dotScale, 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(at(1.2).rootOpacity, 1.0);
    EXPECT_LT(at(1.3).rootOpacity, 1.0);
    EXPECT_NEAR(at(1.42).rootOpacity, 0.0, 1e-6);
}
