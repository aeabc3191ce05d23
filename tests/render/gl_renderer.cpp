// The GPU renderer: orientation first, then geometry read from the bounding boxes of drawn pixels.

#include "GlTestSupport.h"

#include "render/FrameComparison.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlSceneRenderer.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>

namespace qv {
namespace {

using probe::Box;
using probe::boxOf;
using probe::frameOf;
using probe::green;
using probe::solidPicture;
using testing::Bgra;
using testing::glContext;
using testing::pixelAt;

bool lit(const Bgra& p) {
    return p.r + p.g + p.b > 30;
}

// Every renderer test runs on desktop OpenGL and on OpenGL ES.
class Renderer : public ::testing::TestWithParam<GlApi> {
protected:
    void SetUp() override {
        glContext(GetParam());
        std::string failure;
        renderer = GlSceneRenderer::create(RenderScene{}, &failure);
        ASSERT_TRUE(renderer) << failure;
    }

    PixelBufferRef render(const FrameState& f, const PixelBufferRef& display,
                          const PixelBufferRef& webcam = nullptr, std::optional<Rect> viewport = std::nullopt,
                          bool topRowFirst = true) {
        const int w = static_cast<int>(f.renderSize.width);
        const int h = static_cast<int>(f.renderSize.height);
        GlOffscreenTarget offscreen(w, h);
        GlRenderTarget target = offscreen.target();
        target.topRowFirst = topRowFirst;
        EXPECT_TRUE(renderer->encodeFrame(f, display, webcam, target, viewport.value_or(Rect(0, 0, w, h)),
                                          Size{static_cast<double>(w), static_cast<double>(h)}));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return testing::readBack(target);
    }

    std::unique_ptr<GlSceneRenderer> renderer;
};

// The first thing to hold: row 0 of the output is the top of the picture, column 0 its left edge, in
// both target orientations; the scissor and the rounded corners cut where they should.
TEST_P(Renderer, OutputHasATopLeftOrigin) {
    const int w = 64;
    const int h = 48;
    auto picture = solidPicture(w, h, 0, 255, 0);
    for (int x = 0; x < w; ++x) {
        std::copy_n(std::array<uint8_t, 4>{0, 0, 255, 255}.data(), 4, picture->row(0) + x * 4); // red top row
    }
    for (int y = 1; y < h; ++y) {
        std::copy_n(std::array<uint8_t, 4>{255, 0, 0, 255}.data(), 4, picture->row(y)); // blue left column
    }
    const FrameState f = frameOf(w, h, Rect(0, 0, w, h), Rect(0, 0, w, h));
    for (bool topRowFirst : {true, false}) {
        SCOPED_TRACE(topRowFirst ? "top row first" : "GL orientation");
        const auto out = render(f, picture, nullptr, std::nullopt, topRowFirst);
        for (int x = 1; x < w; ++x) {
            ASSERT_EQ(pixelAt(*out, x, 0), (Bgra{0, 0, 255, 255})) << "row 0, x " << x;
        }
        for (int y = 1; y < h; ++y) {
            ASSERT_EQ(pixelAt(*out, 0, y), (Bgra{255, 0, 0, 255})) << "column 0, y " << y;
        }
        EXPECT_EQ(pixelAt(*out, w - 1, h - 1), (Bgra{0, 255, 0, 255}));

        // A viewport hanging off the bottom-right of the bounds is cut to the part inside: the frame's
        // top-left quarter shows at the bottom right, black elsewhere.
        const auto cut = render(f, solidPicture(w, h, 0, 255, 0), nullptr, Rect(32, 30, 64, 48), topRowFirst);
        EXPECT_EQ(boxOf(*cut, green), (Box{32, 30, 64, 48, false}));
        EXPECT_EQ(pixelAt(*cut, 10, 10), (Bgra{0, 0, 0, 255}));
    }

    // Rounded corners cut the screen's own corners: a screen in the canvas's top-left part (the screen is
    // placed centred in its content rectangle, as the composer lays it out).
    FrameState rounded = frameOf(w, h, Rect(4, 2, 40, 30), Rect(4, 2, 40, 30));
    rounded.screen.cornerRadius = 10;
    const auto out = render(rounded, solidPicture(40, 30, 0, 255, 0));
    EXPECT_EQ(boxOf(*out, green), (Box{4, 2, 44, 32, false}));
    for (const auto& [x, y] : {std::pair{4, 2}, std::pair{43, 2}, std::pair{4, 31}, std::pair{43, 31}}) {
        EXPECT_LT(pixelAt(*out, x, y).g, 40) << x << ", " << y;
    }
    EXPECT_EQ(pixelAt(*out, 24, 2).g, 255);
    EXPECT_EQ(pixelAt(*out, 4, 17).g, 255);
    // Away from the corners every pixel of the screen is the picture's: no seam where the renderer splits
    // the masked quad into its interior and border strips.
    for (int y = 2; y < 32; ++y) {
        for (int x = 4; x < 44; ++x) {
            const bool corner = (x < 14 || x >= 34) && (y < 12 || y >= 22);
            if (!corner) {
                ASSERT_EQ(pixelAt(*out, x, y), (Bgra{0, 255, 0, 255})) << x << ", " << y;
            }
        }
    }
}

struct ZoomCase {
    const char* name;
    double amount, transition, panX, panY, snap;
    Box expected;
};

TEST_P(Renderer, ZoomedScreenSlidesAcrossTheContentRectangle) {
    // 200 x 100 canvas, content (20, 10, 160, 80), the screen 120 x 60 centred in it.
    const FrameState base = frameOf(200, 100, Rect(20, 10, 160, 80), Rect(40, 20, 120, 60));
    const ZoomCase cases[] = {
        {"no zoom", 1, 0, 0.5, 0.5, 0.25, {40, 20, 160, 80, false}},
        {"zoom below 1 is no zoom", 0.8, 1, 0, 0, 0.25, {40, 20, 160, 80, false}},
        {"1.2 fits and is centred", 1.5, 0.4, 0, 1, 0.25, {28, 14, 172, 86, false}},
        {"2x pan (0, 0): left and top edges on the content's", 2, 1, 0, 0, 0, {20, 10, 200, 100, false}},
        {"2x pan (1, 1): right and bottom edges on the content's", 2, 1, 1, 1, 0, {0, 0, 180, 90, false}},
        {"snap 0.2 holds pan 0.2 at the edge", 2, 1, 0.2, 0.2, 0.2, {20, 10, 200, 100, false}},
        {"snap 0.2 holds pan 0.8 at the other edge", 2, 1, 0.8, 0.8, 0.2, {0, 0, 180, 90, false}},
        {"snap 0.5 uses the pan as it is, clamped", 2, 1, 0.25, 1.5, 0.5, {0, 0, 200, 90, false}},
        {"snap 0 uses the pan as it is", 2, 1, 0.125, 0.5, 0, {10, 0, 200, 100, false}},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameState f = base;
        f.zoomState.zoomAmount = c.amount;
        f.zoomState.transitionProgress = c.transition;
        f.zoomState.panTargetX = c.panX;
        f.zoomState.panTargetY = c.panY;
        f.zoomState.snapRatio = c.snap;
        f.zoomState.isActive = c.amount > 1.001;
        const auto out = render(f, solidPicture(120, 60, 0, 255, 0));
        EXPECT_EQ(boxOf(*out, green), c.expected);
    }
}

TEST_P(Renderer, SolidBackgroundFillsThePaddingAndNoneLeavesBlack) {
    FrameState f = frameOf(160, 90, Rect(16, 9, 128, 72), Rect(16, 9, 128, 72));
    renderer->update(RenderScene{{BackgroundStyle::solidBone, {}, {}}}, f, std::nullopt);
    auto out = render(f, solidPicture(128, 72, 0, 255, 0));
    EXPECT_EQ(pixelAt(*out, 5, 5), (Bgra{232, 239, 243, 255}));
    EXPECT_EQ(pixelAt(*out, 150, 85), (Bgra{232, 239, 243, 255}));
    EXPECT_EQ(boxOf(*out, green), (Box{16, 9, 144, 81, false}));
    EXPECT_EQ(renderer->backgroundTextureCanvasSize(), (Size{160, 90}));

    renderer->update(RenderScene{}, std::nullopt, std::nullopt); // style None
    out = render(f, solidPicture(128, 72, 0, 255, 0));
    EXPECT_EQ(pixelAt(*out, 5, 5), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(renderer->backgroundTextureCanvasSize(), (Size{0, 0}));
}

TEST_P(Renderer, UpdateKeepsWhatItIsNotGivenAndMarksOnlyRealBackgroundChanges) {
    const RenderScene custom{{BackgroundStyle::custom, std::string("/a.png"), {}}};
    renderer->update(custom, frameOf(10, 10, Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)),
                     RenderFrameInputs{solidPicture(4, 4, 1, 2, 3), nullptr});
    FrameState f = frameOf(10, 10, Rect(0, 0, 10, 10), Rect(0, 0, 10, 10));
    render(f, nullptr); // builds the background: the flag clears
    EXPECT_FALSE(renderer->needsBackgroundTextureRefresh());

    renderer->update(custom, std::nullopt, std::nullopt);
    EXPECT_FALSE(renderer->needsBackgroundTextureRefresh());
    ASSERT_TRUE(renderer->frame());
    EXPECT_EQ(renderer->frame()->renderSize, (Size{10, 10}));
    ASSERT_TRUE(renderer->latestInputs().displayPixelBuffer);
    EXPECT_EQ(renderer->latestInputs().displayPixelBuffer->width(), 4);

    renderer->update(RenderScene{{BackgroundStyle::custom, std::string("/b.png"), {}}}, std::nullopt,
                     std::nullopt);
    EXPECT_TRUE(renderer->needsBackgroundTextureRefresh());
}

TEST_P(Renderer, LiveDrawFitsTheFrameIntoTheBoundsAndWaitsForAFrameState) {
    GlOffscreenTarget offscreen(100, 100);
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen.target().framebuffer);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer->draw(offscreen.target(), Size{50, 50}); // no frame state yet: untouched
    EXPECT_EQ(pixelAt(*testing::readBack(offscreen.target()), 50, 50), (Bgra{0, 0, 255, 255}));

    // A 2:1 frame in square bounds of 50 view units over 100 pixels: letterboxed, centred.
    const FrameState f = frameOf(200, 100, Rect(0, 0, 200, 100), Rect(0, 0, 200, 100));
    renderer->update(RenderScene{}, f, RenderFrameInputs{solidPicture(200, 100, 0, 255, 0), nullptr});
    renderer->draw(offscreen.target(), Size{50, 50});
    const auto out = testing::readBack(offscreen.target());
    EXPECT_EQ(boxOf(*out, green), (Box{0, 25, 100, 75, false}));
    EXPECT_EQ(pixelAt(*out, 50, 10), (Bgra{0, 0, 0, 255}));
}

TEST_P(Renderer, ShutterSamplesBlendTheScreenUnderEachSamplesCamera) {
    // A horizontal ramp, so every camera position shows different pixels.
    auto ramp = std::make_shared<PixelBuffer>(200, 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = ramp->row(y) + x * 4;
            p[0] = static_cast<uint8_t>(y * 2);
            p[1] = static_cast<uint8_t>(x);
            p[2] = 40;
            p[3] = 255;
        }
    }
    const FrameState base = frameOf(200, 100, Rect(0, 0, 200, 100), Rect(0, 0, 200, 100));
    auto camera = [](double panX, float weight) {
        ShutterSample s;
        s.zoomAmount = 2;
        s.transitionProgress = 1;
        s.panTargetX = panX;
        s.panTargetY = 0.5;
        s.snapRatio = 0;
        s.weight = weight;
        return s;
    };
    auto framed = [&](double panX, std::vector<ShutterSample> samples) {
        FrameState f = base;
        f.zoomState.zoomAmount = 2;
        f.zoomState.transitionProgress = 1;
        f.zoomState.panTargetX = panX;
        f.zoomState.snapRatio = 0;
        f.shutter.samples = std::move(samples);
        return f;
    };
    const auto plainA = render(framed(0.2, {camera(0.2, 1)}), ramp);
    const auto plainB = render(framed(0.7, {camera(0.7, 1)}), ramp);
    // Weights (1, 0) give the first sample's view, (0, 1) the second's, whatever the frame's own camera.
    const auto onlyA = render(framed(0.7, {camera(0.2, 1), camera(0.7, 0)}), ramp);
    const auto onlyB = render(framed(0.2, {camera(0.2, 0), camera(0.7, 1)}), ramp);
    int worst = 0;
    for (int y = 0; y < 100; y += 3) {
        for (int x = 0; x < 200; x += 3) {
            worst = std::max(worst, std::abs(pixelAt(*onlyA, x, y).g - pixelAt(*plainA, x, y).g));
            worst = std::max(worst, std::abs(pixelAt(*onlyB, x, y).g - pixelAt(*plainB, x, y).g));
        }
    }
    EXPECT_LE(worst, 1);
    // Equal weights: the average of the two views.
    const auto both = render(framed(0.2, {camera(0.2, 1), camera(0.7, 1)}), ramp);
    EXPECT_NEAR(pixelAt(*both, 100, 50).g, (pixelAt(*plainA, 100, 50).g + pixelAt(*plainB, 100, 50).g) / 2.0,
                1.5);
}

struct WebcamCase {
    const char* name;
    WebcamOverlayFrameType type;
    Rect presented;
    double transition;
    Box expected;
};

TEST_P(Renderer, WebcamCropFitAndShrinkTowardTheNearestCorner) {
    // A 16:9 picture: red outer bands, green centre 9/16 of its width.
    auto picture = solidPicture(320, 180, 0, 0, 255);
    for (int y = 0; y < 180; ++y) {
        for (int x = 70; x < 250; ++x) {
            std::copy_n(std::array<uint8_t, 4>{0, 255, 0, 255}.data(), 4, picture->row(y) + x * 4);
        }
    }
    const WebcamCase cases[] = {
        {"square shows the centre 9/16",
         WebcamOverlayFrameType::square,
         Rect(100, 20, 80, 80),
         0,
         {100, 20, 180, 100, false}},
        {"rectangle fits the picture's aspect",
         WebcamOverlayFrameType::rectangle,
         Rect(100, 20, 96, 72),
         0,
         {100, 29, 196, 83, false}},
        {"full zoom: 70 %, toward the bottom-right corner",
         WebcamOverlayFrameType::square,
         Rect(140, 100, 40, 40),
         1,
         {158, 118, 186, 146, false}},
    };
    for (const WebcamCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameState f = frameOf(200, 160, Rect(0, 0, 200, 160), Rect(0, 0, 200, 160));
        f.zoomState.transitionProgress = c.transition;
        WebcamFrameState cam;
        cam.rect = c.presented;
        cam.presentedRect = c.presented;
        cam.frameType = c.type;
        cam.roundness = 0;
        f.webcam = cam; // no border or shadow: the decoration is all zero
        const auto out = render(f, nullptr, picture);
        if (c.type == WebcamOverlayFrameType::square) {
            EXPECT_EQ(boxOf(*out, [](const Bgra& p) { return p.r > 128; }).empty, true) << "a red band shows";
            EXPECT_EQ(boxOf(*out, green), c.expected);
        } else {
            EXPECT_EQ(boxOf(*out, lit), c.expected);
        }
    }
}

FrameState cursorFrame(double size, double rotation, double idleScale = 1) {
    FrameState f = frameOf(1600, 1600, Rect(0, 0, 1600, 1600), Rect(0, 0, 1600, 1600));
    CursorRenderDescriptor d;
    d.size = {size, size};
    d.drawOrigin = {100, 100};
    d.framePoint = {100 + size * 0.31284375, 100 + size * 0.23146875};
    d.rotationZ = rotation;
    d.idleScale = idleScale;
    f.cursor = d;
    return f;
}

TEST_P(Renderer, CursorTurnsOnlyBeyondTheThresholdAndShrinksAroundItsTip) {
    const auto straight = render(cursorFrame(1400, 0), nullptr);
    const auto atThreshold = render(cursorFrame(1400, 0.001), nullptr);
    const auto beyond = render(cursorFrame(1400, -0.0011), nullptr);
    EXPECT_EQ(std::memcmp(straight->data(), atThreshold->data(), straight->byteCount()), 0);
    EXPECT_NE(std::memcmp(straight->data(), beyond->data(), straight->byteCount()), 0);

    // Counter-clockwise on screen for a positive angle, about the tip: the arrow's foot swings right.
    const Box plain = boxOf(*straight, lit);
    const Box turned = boxOf(*render(cursorFrame(1400, 0.3), nullptr), lit);
    EXPECT_GT(turned.x1, plain.x1 + 100);
    EXPECT_NEAR(turned.y0, plain.y0, 3); // the tip stays on top

    // Idle scale 0.5 halves the arrow about its tip.
    const Box half = boxOf(*render(cursorFrame(1400, 0, 0.5), nullptr), lit);
    const double tipX = 100 + 1400 * 0.31284375;
    const double tipY = 100 + 1400 * 0.23146875;
    EXPECT_NEAR(half.width(), plain.width() / 2.0, 2);
    EXPECT_NEAR(half.height(), plain.height() / 2.0, 2);
    EXPECT_NEAR(half.x0 - tipX, (plain.x0 - tipX) / 2, 2);
    EXPECT_NEAR(half.y0 - tipY, (plain.y0 - tipY) / 2, 2);
}

TEST_P(Renderer, CursorBlursAlongItsMotionAndEverywhereWhenIdle) {
    auto frame = [](double radius, double angle, double idleBlur) {
        FrameState f = frameOf(400, 400, Rect(0, 0, 400, 400), Rect(0, 0, 400, 400));
        CursorRenderDescriptor d;
        d.size = {200, 200};
        d.drawOrigin = {100, 100};
        d.motionBlurRadius = radius;
        d.motionBlurAngle = angle;
        d.idleBlur = idleBlur;
        f.cursor = d;
        return f;
    };
    auto faint = [](const Bgra& p) { return p.a > 0 && p.r + p.g + p.b > 6; };
    const Box sharp = boxOf(*render(frame(0, 0, 0), nullptr), faint);
    // A line of 20 pixels either way; its faint ends past a thin tip fall below the threshold.
    const Box sideways = boxOf(*render(frame(20, 0, 0), nullptr), faint);
    EXPECT_GE(sideways.width(), sharp.width() + 28);
    EXPECT_LE(sideways.width(), sharp.width() + 42);
    EXPECT_NEAR(sideways.height(), sharp.height(), 2);
    const Box upwards = boxOf(*render(frame(20, std::numbers::pi / 2, 0), nullptr), faint);
    EXPECT_GE(upwards.height(), sharp.height() + 28);
    EXPECT_LE(upwards.height(), sharp.height() + 42);
    EXPECT_NEAR(upwards.width(), sharp.width(), 2);
    const Box idle = boxOf(*render(frame(0, 0, 5), nullptr), faint);
    EXPECT_GT(idle.width(), sharp.width() + 8);
    EXPECT_GT(idle.height(), sharp.height() + 8);
}

// Where every pixel costs CPU time the blurred cursor is made on the CPU and drawn as a picture: it must
// look as the cursor shader draws it, around the arrow as well as across the frame.
TEST_P(Renderer, FastPathBlurredCursorLooksAsTheShaderDrawsIt) {
    struct Case {
        const char* name;
        double size, radius, angle, idleBlur, rotation, idleScale, opacity;
        Point origin;
        bool topRowFirst;
    };
    const Case cases[] = {
        {"sideways motion", 48, 20, 0, 0, 0, 1, 1, {100, 100}, true},
        {"tilted diagonal motion", 48, 35, 0.7, 0, 0.12, 1, 1, {100.37, 100.61}, true},
        {"short motion, bottom-up target", 40, 3, 2.5, 0, -0.05, 1, 1, {120.5, 90.25}, false},
        {"long motion, bottom-up target", 40, 60, 4, 0, 0.14, 1, 0.8, {150.2, 160.7}, false},
        {"idle blur, shrunk, faded", 48, 0, 0, 3, 0, 0.82, 0.6, {100.2, 100.9}, true},
        {"wide idle blur", 64, 0, 0, 8, 0, 0.82, 1, {80, 90}, true},
        {"motion and idle blur, turned, magnified", 200, 12, 1, 2, -0.1, 1, 1, {50.5, 40.5}, true},
        {"magnified arrow in motion", 320, 10, 3, 0, 0, 1, 1, {20, 10}, true},
    };
    const auto grey = solidPicture(400, 400, 110, 120, 130);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameState f = frameOf(400, 400, Rect(0, 0, 400, 400), Rect(0, 0, 400, 400));
        CursorRenderDescriptor d;
        d.size = {c.size, c.size};
        d.drawOrigin = c.origin;
        d.motionBlurRadius = c.radius;
        d.motionBlurAngle = c.angle;
        d.idleBlur = c.idleBlur;
        d.rotationZ = c.rotation;
        d.idleScale = c.idleScale;
        d.opacity = c.opacity;
        f.cursor = d;
        renderer->setSoftwareFastPath(true);
        const auto fast = render(f, grey, nullptr, std::nullopt, c.topRowFirst);
        renderer->setSoftwareFastPath(false);
        const auto plain = render(f, grey, nullptr, std::nullopt, c.topRowFirst);
        // Compared where either drew the cursor, a few pixels around it.
        auto drawn = [&](int x, int y) {
            for (const auto* p : {fast.get(), plain.get()}) {
                const Bgra b = pixelAt(*p, x, y);
                if (b.b != 110 || b.g != 120 || b.r != 130) {
                    return true;
                }
            }
            return false;
        };
        int x0 = 400, y0 = 400, x1 = 0, y1 = 0;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 400; ++x) {
                if (drawn(x, y)) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x + 1);
                    y1 = std::max(y1, y + 1);
                }
            }
        }
        ASSERT_LT(x0, x1);
        x0 = std::max(0, x0 - 3);
        y0 = std::max(0, y0 - 3);
        x1 = std::min(400, x1 + 3);
        y1 = std::min(400, y1 + 3);
        auto crop = [&](const PixelBuffer& p) {
            auto out = std::make_shared<PixelBuffer>(x1 - x0, y1 - y0);
            for (int y = y0; y < y1; ++y) {
                std::memcpy(out->row(y - y0), p.row(y) + static_cast<ptrdiff_t>(x0) * 4,
                            static_cast<size_t>(x1 - x0) * 4);
            }
            return out;
        };
        const double aroundTheCursor = peakSignalToNoiseRatio(*crop(*fast), *crop(*plain));
        const double wholeFrame = peakSignalToNoiseRatio(*fast, *plain);
        EXPECT_GE(aroundTheCursor, 40.0);
        EXPECT_GE(wholeFrame, 50.0);
        std::printf("%s: PSNR %.1f dB around the cursor (%d x %d), %.1f dB over the frame\n", c.name,
                    aroundTheCursor, x1 - x0, y1 - y0, wholeFrame);
    }
}

TEST_P(Renderer, RipplesAreWhiteDiscsThatFadeAtTheirRadius) {
    FrameState f = frameOf(200, 200, Rect(0, 0, 200, 200), Rect(0, 0, 200, 200));
    f.ripples = {CursorRippleDescriptor{0, {100, 80}, 40, 0.5}, CursorRippleDescriptor{0, {20, 20}, 0.5, 1},
                 CursorRippleDescriptor{0, {150, 150}, 30, 0.01}};
    const auto out = render(f, nullptr);
    EXPECT_NEAR(pixelAt(*out, 100, 80).r, 128, 2);
    EXPECT_NEAR(pixelAt(*out, 100 + 30, 80).r, 128, 2); // inside 85 % of the radius
    EXPECT_EQ(pixelAt(*out, 100 + 41, 80).r, 0);
    EXPECT_EQ(boxOf(*out, lit), (Box{61, 41, 139, 119, false})); // the other two are too small or faint
}

TEST_P(Renderer, IncompleteTargetsDrawNothing) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer); // no attachment
    EXPECT_FALSE(renderer->encodeFrame(frameOf(10, 10, Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)), nullptr,
                                       nullptr, GlRenderTarget{framebuffer, 10, 10, true}, Rect(0, 0, 10, 10),
                                       Size{10, 10}));
    glDeleteFramebuffers(1, &framebuffer);
    glGetError();
}

INSTANTIATE_TEST_SUITE_P(BothApis, Renderer, ::testing::Values(GlApi::openGL, GlApi::openGLES),
                         [](const auto& param) {
                             return param.param == GlApi::openGL ? "OpenGL" : "OpenGLES";
                         });

} // namespace
} // namespace qv
