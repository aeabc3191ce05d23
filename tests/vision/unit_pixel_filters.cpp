#include "vision/PixelFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

// A picture whose left half is one colour and right half another.
PixelBufferRef halves(int w, int h, uint8_t left, uint8_t right) {
    auto ref = std::make_shared<PixelBuffer>(w, h);
    PixelBuffer& p = *ref;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.row(y) + 4 * x;
            const uint8_t v = x < w / 2 ? left : right;
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    }
    return ref;
}

} // namespace

TEST(PixelFilters, BlurKeepsEdgeBrightnessAndSpreadsEdges) {
    // radius 18 takes the reduced path, radius 2 the direct one: both must behave alike.
    for (double radius : {2.0, 18.0}) {
        SCOPED_TRACE(radius);
        PixelFilters filters;
        PixelBuffer flat(320, 180);
        flat.fill(200, 150, 100, 255);
        PixelBuffer out(320, 180);
        filters.gaussianBlur(flat, radius, out);
        // A flat picture stays flat right up to its border: no dark (transparent black) edge.
        for (const auto& [x, y] :
             {std::pair{0, 0}, {319, 0}, {0, 179}, {319, 179}, {160, 0}, {0, 90}, {160, 90}}) {
            const uint8_t* px = out.row(y) + 4 * x;
            EXPECT_NEAR(px[0], 200, 1) << x << "," << y;
            EXPECT_NEAR(px[1], 150, 1);
            EXPECT_NEAR(px[2], 100, 1);
            EXPECT_EQ(px[3], 255);
        }
        // A hard edge (between x = 159 and 160) becomes the Gaussian's ramp: 255·Φ(distance / radius).
        const PixelBufferRef edge = halves(320, 180, 0, 255);
        filters.gaussianBlur(*edge, radius, out);
        for (double sigmas : {-4.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 4.0}) {
            const int x = std::clamp(static_cast<int>(std::lround(160 - 0.5 + sigmas * radius)), 0, 319);
            const double expected = 255 * 0.5 * std::erfc(-((x + 0.5 - 160) / radius) / std::sqrt(2.0));
            EXPECT_NEAR(out.row(90)[4 * x], expected, 10) << "x " << x;
        }
    }
}

TEST(PixelFilters, BlendTakesTheForegroundWhereTheMatteIsWhite) {
    // Nine pixels: two runs of four (the vector path) and one left over.
    const PixelBufferRef fg = halves(9, 2, 250, 250);
    const PixelBufferRef bg = halves(9, 2, 10, 10);
    PersonMask matte(9, 2);
    const uint8_t values[] = {0, 255, 128, 64, 0, 255, 1, 254, 77};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 9; ++x) {
            matte.row(y)[x] = values[x];
        }
    }
    PixelBuffer out(9, 2);
    PixelFilters::blendWithMask(*fg, *bg, matte, out);
    for (int x = 0; x < 9; ++x) {
        const double expected = (250.0 * values[x] + 10.0 * (255 - values[x])) / 255.0;
        EXPECT_NEAR(out.row(1)[4 * x], expected, 0.51) << x;
        EXPECT_EQ(out.row(1)[4 * x + 3], 255);
    }
}

TEST(PixelFilters, MirrorFlipsLeftToRight) {
    PixelBuffer src(5, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            uint8_t* px = src.row(y) + 4 * x;
            px[0] = static_cast<uint8_t>(x);
            px[1] = static_cast<uint8_t>(y);
            px[2] = 7;
            px[3] = 255;
        }
    }
    PixelBuffer out(5, 3);
    PixelFilters::mirrorHorizontally(src, out);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(out.row(y)[4 * x], 4 - x);
            EXPECT_EQ(out.row(y)[4 * x + 1], y);
        }
    }
}

TEST(PixelFilters, MaskIsStretchedOverTheWholeFrame) {
    // A 4×2 mask whose left half is white covers the left half of a 64×32 frame.
    PersonMask mask(4, 2);
    for (int y = 0; y < 2; ++y) {
        mask.row(y)[0] = mask.row(y)[1] = 255;
    }
    PersonMask out;
    PixelFilters::scaleMask(mask, 64, 32, out);
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 32);
    EXPECT_EQ(out.row(0)[0], 255);
    EXPECT_EQ(out.row(31)[20], 255);
    EXPECT_EQ(out.row(31)[63], 0);
    EXPECT_EQ(out.row(0)[44], 0);
    EXPECT_GT(out.row(16)[32], 0); // the boundary is interpolated
    EXPECT_LT(out.row(16)[32], 255);
}

} // namespace qv
