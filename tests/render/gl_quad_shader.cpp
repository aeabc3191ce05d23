// The quad program's arithmetic, checked pixel by pixel against a C++ copy of the same functions.

#include "GlTestSupport.h"

#include "gl/GlContext.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlTextureUpload.h"
#include "render/QuadShaderProgram.h"
#include "render/QuadShaderSource.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace qv {
namespace {

using testing::glContext;

// ---- C++ copy of the shader's functions -------------------------------------------------------------

struct V2 {
    double x, y;
};
struct V4 {
    double r, g, b, a;
};

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double roundedRectDistance(V2 p, std::array<double, 4> rect, double radius) {
    const double cx = rect[0] + rect[2] / 2, cy = rect[1] + rect[3] / 2;
    const double bx = std::max(rect[2] / 2 - radius, 0.0), by = std::max(rect[3] / 2 - radius, 0.0);
    const double qx = std::abs(p.x - cx) - bx, qy = std::abs(p.y - cy) - by;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double roundedRectAlpha(V2 p, std::array<double, 4> rect, double radius, double feather) {
    return 1 - smoothstep(0, std::max(feather, 0.0001), roundedRectDistance(p, rect, radius));
}

double erfApprox(double x) {
    const double s = x < 0 ? -1 : (x > 0 ? 1 : 0);
    const double a = std::abs(x);
    const double t = 1 / (1 + 0.3275911 * a);
    const double y =
        1 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) *
                t * std::exp(-a * a);
    return s * y;
}

unsigned selector(double v) {
    return static_cast<unsigned>(std::max(v, 0.0));
}

std::array<double, 4> arr(const float (&v)[4]) {
    return {v[0], v[1], v[2], v[3]};
}

V4 quadFragment(const QuadUniforms& u, V2 local, const std::function<V4(V2)>& sample, V2 tex) {
    V4 c{u.tintColor[0], u.tintColor[1], u.tintColor[2], u.tintColor[3]};
    if (u.shapeParams[3] > 0.5) {
        const V4 t = sample(tex);
        c = {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a};
    }
    double mask = 1;
    if (selector(u.shapeParams[0]) == 1) {
        const V2 p{local.x * u.quadSize[0], local.y * u.quadSize[1]};
        const double spread = std::max<double>(u.effectParams[2], 0);
        auto rect = arr(u.shapeRect);
        rect = {rect[0] - spread, rect[1] - spread, rect[2] + 2 * spread, rect[3] + 2 * spread};
        const double outerRadius = std::max(u.shapeParams[1] + spread, 0.0);
        const double feather = u.shapeParams[2];
        const double outer = roundedRectAlpha(p, rect, outerRadius, feather);
        mask = outer;
        if (selector(u.effectParams[0]) == 1) {
            const double w = std::max<double>(u.effectParams[1], 0);
            const std::array<double, 4> inner{rect[0] + w, rect[1] + w, std::max(rect[2] - 2 * w, 0.0),
                                              std::max(rect[3] - 2 * w, 0.0)};
            if (inner[2] > 0 && inner[3] > 0) {
                mask = std::max(outer - roundedRectAlpha(p, inner, std::max(outerRadius - w, 0.0), feather),
                                0.0);
            }
        }
    }
    c.a *= mask;
    return c;
}

double shapeAlpha(const QuadUniforms& u, V2 local) {
    if (selector(u.shapeParams[0]) != 1) {
        return 1;
    }
    return roundedRectAlpha({local.x * u.quadSize[0], local.y * u.quadSize[1]}, arr(u.shapeRect),
                            std::max<double>(u.shapeParams[1], 0), u.shapeParams[2]);
}

V4 shutterFragment(const QuadUniforms& u, const ShutterUniforms& s, V2 local,
                   const std::function<V4(V2)>& sample) {
    V4 acc{0, 0, 0, 0};
    double total = 0;
    for (int i = 0; i < std::min(s.count, 16); ++i) {
        const double w = s.samples[i].weight[0];
        const V2 uv{s.samples[i].crop[0] + local.x * s.samples[i].crop[2],
                    s.samples[i].crop[1] + local.y * s.samples[i].crop[3]};
        const V4 t = sample(uv);
        acc = {acc.r + t.r * w, acc.g + t.g * w, acc.b + t.b * w, acc.a + t.a * w};
        total += w;
    }
    const double d = std::max(total, 0.000001);
    V4 c{acc.r / d, acc.g / d, acc.b / d, acc.a / d};
    c.a *= shapeAlpha(u, local);
    return {c.r * u.tintColor[0], c.g * u.tintColor[1], c.b * u.tintColor[2], c.a * u.tintColor[3]};
}

V4 shadowFragment(const QuadUniforms& u, V2 local) {
    const V2 p{local.x * u.quadSize[0], local.y * u.quadSize[1]};
    const double sigma = std::max<double>(u.effectParams[1], 0.5);
    const double dist = roundedRectDistance(p, arr(u.shapeRect), std::max<double>(u.shapeParams[1], 0));
    const double alpha = 0.5 * (1 - erfApprox(dist / (sigma * 1.41421356)));
    return {u.tintColor[0], u.tintColor[1], u.tintColor[2], u.tintColor[3] * alpha};
}

// ---- GPU side -------------------------------------------------------------------------------------

// The test texture: red = column, green = row on a 256 x 256 grid, so that bilinear sampling of it is
// a linear function of the coordinate, exact to compute here.
constexpr int kRamp = 256;

V4 sampleRamp(V2 uv) {
    const double x = std::clamp(uv.x * kRamp - 0.5, 0.0, kRamp - 1.0);
    const double y = std::clamp(uv.y * kRamp - 0.5, 0.0, kRamp - 1.0);
    return {x / 255, y / 255, 128 / 255.0, 1};
}

PixelBufferRef makeRamp() {
    auto ramp = std::make_shared<PixelBuffer>(kRamp, kRamp);
    for (int y = 0; y < kRamp; ++y) {
        for (int x = 0; x < kRamp; ++x) {
            uint8_t* p = ramp->row(y) + x * 4;
            p[0] = 128;
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x);
            p[3] = 255;
        }
    }
    return ramp;
}

QuadUniforms uniforms(std::array<float, 4> tint, std::array<float, 2> size, std::array<float, 4> rect,
                      std::array<float, 4> shape, std::array<float, 4> effect) {
    QuadUniforms u{};
    std::copy(tint.begin(), tint.end(), u.tintColor);
    std::copy(size.begin(), size.end(), u.quadSize);
    std::copy(rect.begin(), rect.end(), u.shapeRect);
    std::copy(shape.begin(), shape.end(), u.shapeParams);
    std::copy(effect.begin(), effect.end(), u.effectParams);
    return u;
}

// One quad over the whole target, local (0, 0) in read-back row 0 and texture (0, 0) there too.
QuadDraw fullTargetQuad(QuadPipeline pipeline, const QuadUniforms& u) {
    QuadDraw draw;
    draw.pipeline = pipeline;
    draw.uniforms = u;
    draw.vertices = {QuadVertex{{-1, -1}, {0, 0}, {0, 0}}, QuadVertex{{1, -1}, {1, 0}, {1, 0}},
                     QuadVertex{{-1, 1}, {0, 1}, {0, 1}}, QuadVertex{{1, 1}, {1, 1}, {1, 1}}};
    return draw;
}

struct ShaderCase {
    std::string name;
    QuadPipeline pipeline;
    QuadUniforms u;
    bool textured = false;
    ShutterUniforms shutter{};
};

constexpr int kWidth = 48;
constexpr int kHeight = 32;

ShutterUniforms shutterBlock(std::initializer_list<std::pair<std::array<float, 4>, float>> samples,
                             int count) {
    ShutterUniforms s{};
    int i = 0;
    for (const auto& [crop, weight] : samples) {
        std::copy(crop.begin(), crop.end(), s.samples[i].crop);
        s.samples[i].weight[0] = weight;
        ++i;
    }
    s.count = count;
    return s;
}

std::vector<ShaderCase> cases() {
    const std::array<float, 4> tint{0.2f, 0.4f, 0.6f, 1};
    const std::array<float, 2> size{kWidth, kHeight};
    std::vector<ShaderCase> list = {
        {"filled, radius 8, feather 1.5", QuadPipeline::quad,
         uniforms(tint, size, {4, 4, 40, 24}, {1, 8, 1.5f, 0}, {})},
        {"radius beyond half the shorter side (stadium)", QuadPipeline::quad,
         uniforms(tint, size, {4, 4, 40, 24}, {1, 100, 1, 0}, {})},
        {"hard edge, feather 0", QuadPipeline::quad,
         uniforms(tint, size, {3.5f, 2.25f, 30, 20}, {1, 5, 0, 0}, {})},
        {"no mask when the kind is not 1", QuadPipeline::quad,
         uniforms(tint, size, {10, 10, 5, 5}, {0.99f, 4, 1, 0}, {})},
        {"border ring 3 wide", QuadPipeline::quad,
         uniforms(tint, size, {4, 4, 40, 24}, {1, 6, 1, 0}, {1, 3, 0, 0})},
        {"border wider than half fills the shape", QuadPipeline::quad,
         uniforms(tint, size, {4, 4, 40, 24}, {1, 6, 1, 0}, {1, 13, 0, 0})},
        {"spread 4 grows the rectangle and radius", QuadPipeline::quad,
         uniforms(tint, size, {10, 10, 28, 12}, {1, 3, 1.5f, 0}, {0, 0, 4, 0})},
        {"shadow sigma 3", QuadPipeline::shadow,
         uniforms({0, 0, 0, 0.8f}, size, {10, 8, 28, 16}, {1, 5, 0, 0}, {0, 3, 0, 0})},
        {"shadow sigma 0.2 is drawn with 0.5", QuadPipeline::shadow,
         uniforms({0.1f, 0.2f, 0.3f, 1}, size, {10, 8, 28, 16}, {1, 5, 0, 0}, {0, 0.2f, 0, 0})},
    };
    ShaderCase textured{"texture flag multiplies by the texture", QuadPipeline::quad,
                        uniforms({1, 1, 1, 0.5f}, size, {2, 2, 44, 28}, {1, 6, 1.5f, 1}, {})};
    textured.textured = true;
    list.push_back(textured);

    auto shutterCase = [&](std::string name, ShutterUniforms block) {
        ShaderCase c{std::move(name), QuadPipeline::shutter,
                     uniforms({1, 1, 1, 1}, size, {0, 0, kWidth, kHeight}, {1, 6, 1.5f, 1}, {})};
        c.textured = true;
        c.shutter = block;
        return c;
    };
    list.push_back(shutterCase(
        "shutter weights 1, 2, 1",
        shutterBlock({{{0, 0, 1, 1}, 1}, {{0.1f, 0.05f, 0.8f, 0.8f}, 2}, {{0.2f, 0.1f, 0.6f, 0.6f}, 1}}, 3)));
    list.push_back(shutterCase("shutter with all-zero weights is transparent black",
                               shutterBlock({{{0, 0, 1, 1}, 0}, {{0.2f, 0.2f, 0.5f, 0.5f}, 0}}, 2)));
    list.push_back(shutterCase("shutter count 0 is transparent black", shutterBlock({{{0, 0, 1, 1}, 1}}, 0)));
    {
        ShutterUniforms many{};
        for (int i = 0; i < 16; ++i) {
            const float k = static_cast<float>(i) / 40.0f;
            std::array<float, 4> crop{k, k / 2, 1 - k, 1 - k};
            std::copy(crop.begin(), crop.end(), many.samples[i].crop);
            many.samples[i].weight[0] = static_cast<float>(1 + i % 3);
        }
        many.count = 20; // more than the block holds: the loop stops at 16
        list.push_back(shutterCase("shutter count above 16 uses 16", many));
    }
    return list;
}

class QuadShader : public ::testing::TestWithParam<GlApi> {};

TEST_P(QuadShader, MatchesTheReferenceFunctionsPixelByPixel) {
    glContext(GetParam());
    QuadShaderProgram program;
    GlOffscreenTarget target(kWidth, kHeight);
    GlTextureUpload texture(false);
    ASSERT_TRUE(texture.upload(*makeRamp()));

    for (const ShaderCase& c : cases()) {
        SCOPED_TRACE(c.name);
        glBindFramebuffer(GL_FRAMEBUFFER, target.target().framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_BLEND); // the raw function output, straight colour and coverage
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        QuadDraw draw = fullTargetQuad(c.pipeline, c.u);
        draw.texture = c.textured ? texture.texture() : 0;
        draw.shutter = c.pipeline == QuadPipeline::shutter ? &c.shutter : nullptr;
        program.draw({&draw, 1});
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        auto pixels = testing::readBack(target.target());

        int mismatches = 0;
        double worst = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const V2 local{(x + 0.5) / kWidth, (y + 0.5) / kHeight};
                V4 e{};
                switch (c.pipeline) {
                case QuadPipeline::quad:
                    e = quadFragment(c.u, local, sampleRamp, local);
                    break;
                case QuadPipeline::shutter:
                    e = shutterFragment(c.u, c.shutter, local, sampleRamp);
                    break;
                case QuadPipeline::shadow:
                    e = shadowFragment(c.u, local);
                    break;
                case QuadPipeline::cursor:
                    break;
                }
                const auto p = testing::pixelAt(*pixels, x, y);
                const double d = std::max({std::abs(p.r - e.r * 255), std::abs(p.g - e.g * 255),
                                           std::abs(p.b - e.b * 255), std::abs(p.a - e.a * 255)});
                worst = std::max(worst, d);
                if (d > 2.0 && ++mismatches <= 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got rgba " << p.r << " " << p.g << " "
                                  << p.b << " " << p.a << ", expected " << e.r * 255 << " " << e.g * 255
                                  << " " << e.b * 255 << " " << e.a * 255;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "worst difference " << worst;
    }
}

INSTANTIATE_TEST_SUITE_P(BothApis, QuadShader, ::testing::Values(GlApi::openGL, GlApi::openGLES),
                         [](const auto& param) {
                             return param.param == GlApi::openGL ? "OpenGL" : "OpenGLES";
                         });

// The edge cases the program promises, in numbers.
TEST(QuadShaderReference, EdgeValues) {
    // On the edge: coverage 1 and shadow alpha 0.5.
    EXPECT_DOUBLE_EQ(roundedRectAlpha({10, 5}, {0, 0, 10, 10}, 0, 1.5), 1.0);
    EXPECT_NEAR(0.5 * (1 - erfApprox(0)), 0.5, 1e-12);
    // Feather 1.5: half coverage 0.75 outside, none from 1.5 on.
    EXPECT_NEAR(roundedRectAlpha({10.75, 5}, {0, 0, 10, 10}, 0, 1.5), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(roundedRectAlpha({11.5, 5}, {0, 0, 10, 10}, 0, 1.5), 0.0);
    // erf_approx: odd, zero at zero, within 1.5e-7 of erf.
    EXPECT_EQ(erfApprox(0), 0.0);
    for (double x : {0.1, 0.5, 1.0, 2.0, 3.5}) {
        EXPECT_DOUBLE_EQ(erfApprox(-x), -erfApprox(x));
        EXPECT_NEAR(erfApprox(x), std::erf(x), 1.5e-7);
    }
    EXPECT_NEAR(erfApprox(1), 0.8427008, 1.5e-7);
}

TEST(QuadShaderSource, BuildsTheStageTextWithTheContextHeader) {
    const std::string text = quadShaderStageSource("#version 300 es\n", "#define QV_VERTEX");
    EXPECT_EQ(text.rfind("#version 300 es\n#define QV_VERTEX\n", 0), 0u);
    for (const char* name : {"quad_vertex", "quad_fragment", "quad_fragment_shutter", "quad_fragment_shadow",
                             "rounded_rect_alpha", "shape_alpha", "erf_approx"}) {
        EXPECT_NE(kQuadShaderSource.find(name), std::string_view::npos) << name;
    }
}

} // namespace
} // namespace qv
