#include "media/ColorConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace qv {

namespace {
struct Planes {
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h)
        : y(w * h)
        , u(w * h / 4)
        , v(w * h / 4) {}
};
} // namespace

TEST(ColorConversion, Bt709LimitedRangeOfKnownColours) {
    // Reference values of BT.709 limited range; BT.601 would give red Y 81, U 90 — the mistake to catch.
    struct Case {
        uint8_t b, g, r;
        int y, u, v;
    };
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},   {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
        {0, 0, 255, 63, 102, 240}, {0, 255, 0, 173, 42, 26},       {255, 0, 0, 32, 240, 118},
    };
    for (const auto& c : cases) {
        const int w = 32, h = 2;
        std::vector<uint8_t> bgra(w * h * 4);
        for (int i = 0; i < w * h; ++i) {
            bgra[i * 4] = c.b;
            bgra[i * 4 + 1] = c.g;
            bgra[i * 4 + 2] = c.r;
            bgra[i * 4 + 3] = 255;
        }
        Planes p(w, h);
        convertBgraToI420Bt709(bgra.data(), w * 4, w, h, p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2);
        EXPECT_NEAR(p.y[5], c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(p.u[3], c.u, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(p.v[3], c.v, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(ColorConversion, SimdMatchesScalarIncludingRowTails) {
    std::mt19937 random(7);
    for (int w : {2, 16, 30, 34, 66, 100, 1920}) {
        const int h = 6;
        const int stride = w * 4 + 12;
        std::vector<uint8_t> bgra(stride * h);
        for (auto& byte : bgra) {
            byte = static_cast<uint8_t>(random());
        }
        Planes fast(w, h), slow(w, h);
        convertBgraToI420Bt709(bgra.data(), stride, w, h, fast.y.data(), w, fast.u.data(), w / 2,
                               fast.v.data(), w / 2);
        convertBgraToI420Bt709Scalar(bgra.data(), stride, w, h, slow.y.data(), w, slow.u.data(), w / 2,
                                     slow.v.data(), w / 2);
        EXPECT_EQ(fast.y, slow.y) << w;
        EXPECT_EQ(fast.u, slow.u) << w;
        EXPECT_EQ(fast.v, slow.v) << w;
    }
}

TEST(ColorConversion, ScaleCopiesOrResizesAndCanForceOpaque) {
    std::vector<uint8_t> src(8 * 8 * 4, 0);
    for (size_t i = 0; i < src.size(); i += 4) {
        src[i] = 10;
        src[i + 1] = 20;
        src[i + 2] = 30;
        src[i + 3] = 0;
    }
    std::vector<uint8_t> same(8 * 8 * 4), half(4 * 4 * 4);
    scaleBgra(src.data(), 32, 8, 8, same.data(), 32, 8, 8, true);
    EXPECT_EQ(same[4 * 9 + 2], 30);
    EXPECT_EQ(same[4 * 9 + 3], 255);
    scaleBgra(src.data(), 32, 8, 8, half.data(), 16, 4, 4, false);
    EXPECT_EQ(half[4 * 5 + 1], 20);
    EXPECT_EQ(half[4 * 5 + 3], 0);

    // Non-integer factors keep a flat colour (libyuv's own ARGB scaler turns 170 into 168 everywhere).
    struct Case {
        int sw, sh, dw, dh;
    };
    for (const Case c : {Case{400, 300, 150, 100}, Case{400, 300, 500, 375}, Case{1000, 600, 384, 216}}) {
        std::vector<uint8_t> flat(c.sw * c.sh * 4, 170), out(c.dw * c.dh * 4);
        scaleBgra(flat.data(), c.sw * 4, c.sw, c.sh, out.data(), c.dw * 4, c.dw, c.dh, true);
        double sum = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            ASSERT_NEAR(out[i + 1], 170, 1);
            ASSERT_EQ(out[i + 3], 255);
            sum += out[i] + out[i + 1] + out[i + 2];
        }
        EXPECT_NEAR(sum / (out.size() / 4 * 3), 170.0, 0.25) << c.sw << " to " << c.dw;
    }
}

TEST(ColorConversion, YuvToBgraIsTheExactConversionRounded) {
    // Every Y, U, V on a grid of 3, one flat 2×2 block each, for both matrices and ranges; the exact
    // conversion (clamped) must come out within 0.55 of a level.
    struct Case {
        YuvMatrix matrix;
        double kr, kb;
        bool full;
    };
    const Case cases[] = {{YuvMatrix::bt709, 0.2126, 0.0722, false},
                          {YuvMatrix::bt709, 0.2126, 0.0722, true},
                          {YuvMatrix::bt601, 0.299, 0.114, false},
                          {YuvMatrix::bt601, 0.299, 0.114, true}};
    std::vector<std::array<int, 3>> values;
    for (int y = 0; y < 256; y += 3) {
        for (int u = 0; u < 256; u += 3) {
            for (int v = 0; v < 256; v += 3) {
                values.push_back({y, u, v});
            }
        }
    }
    const int w = 512; // 256 blocks a row pair
    const int h = static_cast<int>((values.size() + 255) / 256) * 2;
    std::vector<uint8_t> yp(static_cast<size_t>(w) * h), up(static_cast<size_t>(w / 2) * (h / 2)),
        vp(up.size()), out(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t bx = i % 256, by = i / 256;
        for (size_t dy = 0; dy < 2; ++dy) {
            yp[(by * 2 + dy) * w + bx * 2] = yp[(by * 2 + dy) * w + bx * 2 + 1] =
                static_cast<uint8_t>(values[i][0]);
        }
        up[by * (w / 2) + bx] = static_cast<uint8_t>(values[i][1]);
        vp[by * (w / 2) + bx] = static_cast<uint8_t>(values[i][2]);
    }
    for (const auto& c : cases) {
        convertI420ToBgra(yp.data(), w, up.data(), w / 2, vp.data(), w / 2, w, h, c.matrix, c.full,
                          out.data(), w * 4);
        const double kg = 1 - c.kr - c.kb;
        double worst = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const double ys = c.full ? values[i][0] : (values[i][0] - 16) * 255.0 / 219;
            const double us = (values[i][1] - 128) * (c.full ? 1.0 : 255.0 / 224);
            const double vs = (values[i][2] - 128) * (c.full ? 1.0 : 255.0 / 224);
            const double exact[3] = {ys + 2 * (1 - c.kb) * us,
                                     ys - 2 * c.kb * (1 - c.kb) / kg * us - 2 * c.kr * (1 - c.kr) / kg * vs,
                                     ys + 2 * (1 - c.kr) * vs};
            const size_t bx = i % 256, by = i / 256;
            for (size_t dy = 0; dy < 2; ++dy) {
                for (size_t dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = out.data() + ((by * 2 + dy) * w + bx * 2 + dx) * 4;
                    for (int k = 0; k < 3; ++k) {
                        worst = std::max(worst, std::fabs(p[k] - std::clamp(exact[k], 0.0, 255.0)));
                    }
                    ASSERT_EQ(p[3], 255);
                }
            }
        }
        EXPECT_LE(worst, 0.55) << static_cast<int>(c.matrix) << " full " << c.full;
    }
}

TEST(ColorConversion, YuvToBgraSimdMatchesScalarIncludingOddSizes) {
    std::mt19937 random(3);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{2, 2}, {7, 3}, {16, 4}, {33, 5}, {1920, 6}}) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<uint8_t> yp(static_cast<size_t>(w + 5) * h), up(static_cast<size_t>(cw + 3) * ch),
            vp(up.size());
        for (auto* plane : {&yp, &up, &vp}) {
            for (auto& byte : *plane) {
                byte = static_cast<uint8_t>(random());
            }
        }
        for (const bool full : {false, true}) {
            std::vector<uint8_t> fast(static_cast<size_t>(w) * 4 * h), slow(fast.size());
            convertI420ToBgra(yp.data(), w + 5, up.data(), cw + 3, vp.data(), cw + 3, w, h, YuvMatrix::bt709,
                              full, fast.data(), w * 4);
            convertI420ToBgraScalar(yp.data(), w + 5, up.data(), cw + 3, vp.data(), cw + 3, w, h,
                                    YuvMatrix::bt709, full, slow.data(), w * 4);
            EXPECT_EQ(fast, slow) << w << "x" << h;
        }
    }
}

} // namespace qv
