#include "SceneFixtures.h"

#include "scene/CursorOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qv {
namespace {

using testing::geometryEvent;
using testing::inputEntries;
using testing::overlay;
using testing::plainConfiguration;
using testing::sample;

const Rect kScreen(100, 50, 1000, 500);

// Cursor height at full size on kScreen over a 1080-point capture.
constexpr double kHeight = 75.0 / 1080 * 500;

TEST(CursorFrame, PlacementSizeAndClickPress) {
    const auto o = overlay({sample(0, 0.5, 0.5), sample(20, 0.5, 0.5)}, inputEntries({{10.0, "leftDown"}}));
    struct Case {
        double t, scale;
    };
    const Case cases[] = {{9.99, 1},      {10.0, 1},  {10.0325, 1 - 0.18 * 0.5},
                          {10.065, 0.82}, {10.13, 1}, {10.2, 1}};
    for (const auto& c : cases) {
        EXPECT_NEAR(o->clickPressScale(c.t), c.scale, 1e-9) << c.t;
        const auto d = o->renderDescriptor(c.t, c.t, kScreen, std::nullopt);
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->size.height, kHeight * c.scale, 1e-9) << c.t;
        EXPECT_NEAR(d->size.width, d->size.height, 1e-12); // the arrow's picture is square
    }
    const auto d = *o->renderDescriptor(1, 1, kScreen, std::nullopt);
    EXPECT_EQ(d.framePoint, (Point{600, 300}));
    EXPECT_NEAR(d.drawOrigin.x, 600 - kHeight * 0.31284375, 1e-9);
    EXPECT_NEAR(d.drawOrigin.y, 300 - kHeight * 0.23146875, 1e-9);
    EXPECT_EQ(d.time, 1);
    EXPECT_EQ(d.opacity, 1);
    EXPECT_TRUE(d.isVisible);

    // A size factor and a smaller capture area scale the cursor.
    auto big = plainConfiguration();
    big.size = 2;
    const auto region = overlay({sample(0, 0.5, 0.5)}, Json::array(), big, std::nullopt,
                                {geometryEvent(0, Rect(0, 0, 960, 540))});
    EXPECT_NEAR(region->renderDescriptor(1, 1, kScreen, std::nullopt)->size.height, 75.0 / 540 * 500 * 2,
                1e-9);
}

TEST(CursorFrame, NothingToDrawWithoutData) {
    auto hidden = plainConfiguration();
    hidden.isVisible = false;
    EXPECT_FALSE(
        overlay({sample(0, 0.5, 0.5)}, Json::array(), hidden)->renderDescriptor(1, 1, kScreen, std::nullopt));
    EXPECT_FALSE(overlay({})->renderDescriptor(1, 1, kScreen, std::nullopt));
    EXPECT_FALSE(overlay({sample(0, 0.5, 0.5)}, Json::array(), plainConfiguration(), std::nullopt, {})
                     ->renderDescriptor(1, 1, kScreen, std::nullopt));
    const auto o = overlay({sample(2, 0.5, 0.5)});
    EXPECT_FALSE(o->renderDescriptor(1, 1, Rect(0, 0, 0, 100), std::nullopt));
    EXPECT_FALSE(o->renderDescriptor(1, 1, kScreen, std::nullopt)); // before the track
    EXPECT_TRUE(o->renderDescriptor(2, 2, kScreen, std::nullopt));
}

TEST(CursorFrame, EdgeFadeOverTheBackgroundMargin) {
    // The cursor image's right edge `gap` pixels left of the screen, with a background margin on the left.
    auto descriptorAt = [&](double gap, std::optional<Rect> bounds) {
        const double imageWidth = kHeight;
        const double hotspotX = kScreen.minX() - gap - imageWidth + imageWidth * 0.31284375;
        const double x = (hotspotX - kScreen.minX()) / kScreen.width();
        return overlay({sample(0, x, 0.5)})->renderDescriptor(1, 1, kScreen, bounds);
    };
    const Rect canvas(60, 0, 1080, 600); // 40 pixels of background left of the screen
    struct Case {
        double gap;
        std::optional<Rect> bounds;
        std::optional<double> opacity;
    };
    const Case cases[] = {
        {8, canvas, 0.896},         {8, std::nullopt, 0.5},
        {8, kScreen, 0.5},          {16, std::nullopt, std::nullopt},
        {40, canvas, std::nullopt}, {20, canvas, 1 - (3 - 1.0) * 0.25},
        {-1, std::nullopt, 1.0},
    };
    for (const auto& c : cases) {
        const auto d = descriptorAt(c.gap, c.bounds);
        ASSERT_EQ(d.has_value(), c.opacity.has_value()) << c.gap;
        if (d) {
            EXPECT_NEAR(d->opacity, *c.opacity, 1e-9) << c.gap;
        }
    }
}

TEST(CursorFrame, MotionBlurFollowsSpeed) {
    auto configuration = plainConfiguration();
    configuration.motionBlurAmount = 1;
    // Horizontal speeds in pixels per second on the 1000-pixel-wide screen.
    struct Case {
        double pixelsPerSecond;
        double radius;
    };
    const Case cases[] = {{0, 0}, {120, 0}, {240, 0.35}, {2400, 3.5}, {100000, kHeight * 0.45}};
    for (const auto& c : cases) {
        const double dx = c.pixelsPerSecond / 1000;
        const auto o =
            overlay({sample(0, 0.1, 0.5), sample(10, 0.1 + dx * 10, 0.5)}, Json::array(), configuration);
        const auto d = o->renderDescriptor(1, 1, kScreen, Rect(-1e6, -1e6, 2e6, 2e6));
        ASSERT_TRUE(d) << c.pixelsPerSecond;
        EXPECT_NEAR(d->motionBlurRadius, c.radius, 1e-9) << c.pixelsPerSecond;
    }
    // Upwards on screen (y decreasing) is +90°; amounts above 1 blur no more than 1.
    configuration.motionBlurAmount = 3;
    const auto up = overlay({sample(0, 0.5, 0.9), sample(1, 0.5, 0.1)}, Json::array(), configuration);
    const auto d = up->renderDescriptor(0.5, 0.5, kScreen, std::nullopt);
    EXPECT_NEAR(d->motionBlurAngle, std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(d->motionBlurRadius, 0.8 * 500 / 240 * 0.35, 1e-9);
}

TEST(CursorFrame, IdleCursorFadesOutAndBackIn) {
    auto configuration = plainConfiguration();
    configuration.hideNotMovingCursorAfterMs = 1000;
    // The last sample away from the resting point is at 5.0 s; still samples follow every 0.1 s until 9.0 s
    // and the pointer moves again at 9.1 s.
    std::vector<RecordedCursorSample> track;
    for (int i = 0; i <= 50; ++i) {
        track.push_back(sample(i * 0.1, 0.1 + i * 0.005, 0.5));
    }
    for (int i = 1; i <= 40; ++i) {
        track.push_back(sample(5.0 + i * 0.1, 0.36, 0.5));
    }
    track.push_back(sample(9.1, 0.4, 0.5));
    const auto o = overlay(track, Json::array(), configuration);
    struct Case {
        double t;
        double g; // how far the cursor has faded
    };
    const Case cases[] = {
        {4.0, 0},
        {5.9, 0},
        {6.0, 0},
        {6.2, 0.5},
        {6.4, 1},
        {8.0, 1},
        // Fading back in over the quarter second before the movement at 9.1 s; moving again at 9.05 s.
        {8.85, 1},
        {8.9, 1 - 0.104},
        {8.95, 1 - (3 - 0.8) * 0.16},
        {9.05, 0},
    };
    for (const auto& c : cases) {
        const auto idle = o->idleState(c.t);
        EXPECT_NEAR(idle.opacity, 1 - c.g, 1e-9) << c.t;
        EXPECT_NEAR(idle.scale, 1 - 0.2 * c.g, 1e-9) << c.t;
        EXPECT_NEAR(idle.blur, 5 * c.g, 1e-9) << c.t;
    }
    const auto faded = o->renderDescriptor(7, 7, kScreen, std::nullopt);
    ASSERT_TRUE(faded);
    EXPECT_EQ(faded->opacity, 0);
    EXPECT_NEAR(faded->idleScale, 0.8, 1e-12);
    EXPECT_NEAR(faded->idleBlur, 5, 1e-12);
    // Without a delay the cursor never hides.
    configuration.hideNotMovingCursorAfterMs.reset();
    EXPECT_EQ(overlay(track, Json::array(), configuration)->idleState(8).opacity, 1);
}

TEST(CursorFrame, TiltLeansWithHorizontalTravel) {
    auto configuration = plainConfiguration();
    configuration.rotationAmount = 1;
    const Rect wide(0, 0, 1000, 500);
    struct Case {
        double fromX, toX, base, degrees;
    };
    const Case cases[] = {
        {0.2, 0.7, 0, 8},
        {0.7, 0.2, 0, -8},
        {0.5, 0.5001, 0, 1000 * 0.0001 * 0.03},
        {0.2, 0.7, 10, 18},
    };
    for (const auto& c : cases) {
        const auto o = overlay({sample(0, c.fromX, 0.5), sample(0.4, c.toX, 0.5), sample(5, c.toX, 0.5)},
                               Json::array(), [&] {
                                   auto k = configuration;
                                   k.cursorBaseRotation = c.base;
                                   return k;
                               }());
        EXPECT_NEAR(o->renderDescriptor(0.4, 0.4, wide, std::nullopt)->rotationZ,
                    c.degrees * std::numbers::pi / 180, 1e-9);
    }
    configuration.rotationAmount = 0;
    configuration.cursorBaseRotation = 10;
    const auto o = overlay({sample(0, 0.2, 0.5), sample(0.4, 0.7, 0.5)}, Json::array(), configuration);
    EXPECT_EQ(o->renderDescriptor(0.4, 0.4, wide, std::nullopt)->rotationZ, 10 * std::numbers::pi / 180);
}

TEST(CursorFrame, RipplesGrowAndFadeAfterEachClick) {
    auto configuration = plainConfiguration();
    configuration.clickRippleIntensity = 1;
    const Json clicks = inputEntries({{10.0, "leftDown"}, {10.25, "rightDown"}});
    const auto o = overlay({sample(0, 0.2, 0.4), sample(20, 0.6, 0.4)}, clicks, configuration);
    const double maxRadius = 500 * (75.0 / 1080) * 1.5;
    const double peak = 0.5;

    auto ripples = o->ripples(3.5, 10.2, kScreen);
    ASSERT_EQ(ripples.size(), 1u);
    EXPECT_NEAR(ripples[0].radius, 0.5 * maxRadius, 1e-9);
    EXPECT_NEAR(ripples[0].opacity, 0.5 * peak, 1e-9);
    EXPECT_EQ(ripples[0].time, 3.5);
    EXPECT_NEAR(ripples[0].center.x, 100 + 1000 * (0.2 + 0.4 * 0.5), 1e-9); // where the pointer was at 10 s
    EXPECT_NEAR(ripples[0].center.y, 50 + 500 * 0.4, 1e-9);

    ripples = o->ripples(0, 10.3, kScreen); // both clicks, in click order
    ASSERT_EQ(ripples.size(), 2u);
    EXPECT_GT(ripples[0].radius, ripples[1].radius);
    EXPECT_TRUE(o->ripples(0, 10.4, kScreen).size() == 1u);
    EXPECT_TRUE(o->ripples(0, 10.66, kScreen).empty());
    EXPECT_TRUE(o->ripples(0, 10.0, kScreen).empty()); // radius 0 at the click itself

    configuration.clickRippleIntensity = 2;
    EXPECT_EQ(overlay({sample(0, 0.2, 0.4), sample(20, 0.6, 0.4)}, clicks, configuration)
                  ->ripples(3.5, 10.2, kScreen),
              o->ripples(3.5, 10.2, kScreen));
    configuration.clickRippleIntensity = 0;
    EXPECT_TRUE(overlay({sample(0, 0.2, 0.4)}, clicks, configuration)->ripples(0, 10.2, kScreen).empty());
}

TEST(CursorFrame, SteadinessIsNinetyPixelsPerSecond) {
    struct Case {
        double pixelsPerSecond;
        bool steady;
    };
    for (const auto& c : {Case{0, true}, Case{89, true}, Case{90, true}, Case{91, false}}) {
        const double dx = c.pixelsPerSecond / 1000;
        const auto o = overlay({sample(0, 0.1, 0.5), sample(10, 0.1 + dx * 10, 0.5)});
        EXPECT_EQ(o->isCursorSteady(1, 1, kScreen), c.steady) << c.pixelsPerSecond;
    }
    const auto o = overlay({sample(0, 0.1, 0.5), sample(1, 0.9, 0.5)});
    EXPECT_FALSE(o->isCursorSteady(std::nan(""), 0.5, kScreen));
    EXPECT_TRUE(o->isCursorSteady(0, -5, kScreen)); // not drawn before the track
}

} // namespace
} // namespace qv
