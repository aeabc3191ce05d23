// The CPU video compositor: layers and geometry read back from drawn frames, the mask cache, and the
// request path with its errors.

#include "FrameProbe.h"

#include "render/CursorImage.h"
#include "render/RenderError.h"
#include "render/SessionVideoCompositionInstruction.h"
#include "render/SessionVideoCompositor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace qv {
namespace {

using probe::at;
using probe::Bgra;
using probe::blue;
using probe::Box;
using probe::boxOf;
using probe::frameOf;
using probe::green;
using probe::red;
using probe::solidPicture;

class Compositor : public ::testing::Test {
protected:
    PixelBufferRef draw(const std::optional<FrameState>& f, SessionVideoCompositor::FrameSources sources,
                        int w = 0, int h = 0) {
        if (f && w == 0) {
            w = static_cast<int>(f->renderSize.width);
            h = static_cast<int>(f->renderSize.height);
        }
        auto out = std::make_shared<PixelBuffer>(w, h);
        out->fill(0x5a, 0x5a, 0x5a, 0x5a); // stale memory, as a pool hands it out
        compositor.drawFrame(*out, f, sources);
        return out;
    }
    // The screen over a red background.
    PixelBufferRef overRed(const FrameState& f, const PixelBufferRef& screen) {
        const auto background = solidPicture(static_cast<int>(f.renderSize.width),
                                             static_cast<int>(f.renderSize.height), 0, 0, 255);
        return draw(f, {background, screen, {}, nullptr, {}});
    }
    // The webcam alone over transparency.
    PixelBufferRef webcamOnly(const FrameState& f, const PixelBufferRef& webcam) {
        return draw(f, {nullptr, nullptr, {}, webcam, {}});
    }

    SessionVideoCompositor compositor;
};

struct ZoomCase {
    const char* name;
    double amount, transition, panX, panY, snap;
    Box expected;
};

TEST_F(Compositor, ScreenFillsItsZoomedRectangleFromTheTopLeftOverTheBackground) {
    // 200 x 100 canvas, content (20, 10, 160, 80), the screen 120 x 60 centred in it; red background.
    const FrameState base = frameOf(200, 100, Rect(20, 10, 160, 80), Rect(40, 20, 120, 60));
    const ZoomCase cases[] = {
        {"no zoom", 1, 0, 0.5, 0.5, 0.25, {40, 20, 160, 80, false}},
        {"zoom below 1 is no zoom", 0.8, 1, 0, 0, 0.25, {40, 20, 160, 80, false}},
        {"1.2 fits and is centred", 1.5, 0.4, 0, 1, 0.25, {28, 14, 172, 86, false}},
        {"2x pan (0, 0): left and top edges on the content's", 2, 1, 0, 0, 0, {20, 10, 200, 100, false}},
        {"2x pan (1, 1): right and bottom edges on the content's", 2, 1, 1, 1, 0, {0, 0, 180, 90, false}},
        {"snap 0.25, pan 0.3: a tenth of the way", 2, 1, 0.3, 0.3, 0.25, {12, 6, 200, 100, false}},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameState f = base;
        f.zoomState = {c.panX, c.panY, Rect(0, 0, 1, 1), c.amount, c.amount > 1.001, c.transition, c.snap};
        const auto out = overRed(f, solidPicture(120, 60, 0, 255, 0));
        EXPECT_EQ(boxOf(*out, green), c.expected);
        if (c.expected.x0 > 0) {
            EXPECT_EQ(at(*out, c.expected.x0 - 1, 50), (Bgra{0, 0, 255, 255})) << "background left of it";
        }
    }

    // Row 0 is the top: a picture with a red top row shows it on the screen's top edge.
    auto picture = solidPicture(120, 60, 0, 255, 0);
    for (int x = 0; x < 120; ++x) {
        std::memcpy(picture->row(0) + x * 4, std::array<uint8_t, 4>{255, 0, 0, 255}.data(), 4);
    }
    const auto out = overRed(base, picture);
    EXPECT_EQ(at(*out, 100, 20), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(at(*out, 100, 79), (Bgra{0, 255, 0, 255}));
}

TEST_F(Compositor, RoundedCornersClipTheScreen) {
    FrameState f = frameOf(64, 48, Rect(4, 2, 40, 30), Rect(4, 2, 40, 30));
    f.screen.cornerRadius = 10;
    const auto out = overRed(f, solidPicture(40, 30, 0, 255, 0));
    // The mask is inset by half a pixel: the outermost rows and columns are half green.
    EXPECT_EQ(boxOf(*out, [](const Bgra& p) { return p.g > 60; }), (Box{4, 2, 44, 32, false}));
    EXPECT_NEAR(at(*out, 24, 2).g, 128, 12);
    for (const auto& [x, y] :
         {std::pair{4, 2}, std::pair{43, 2}, std::pair{4, 31}, std::pair{43, 31}, std::pair{5, 3}}) {
        EXPECT_EQ(at(*out, x, y), (Bgra{0, 0, 255, 255})) << x << ", " << y << " shows the background";
    }
    for (const auto& [x, y] :
         {std::pair{24, 3}, std::pair{5, 17}, std::pair{42, 17}, std::pair{24, 30}, std::pair{8, 6}}) {
        EXPECT_EQ(at(*out, x, y), (Bgra{0, 255, 0, 255})) << x << ", " << y << " is inside";
    }
    // Without a radius nothing is masked: the corners are green to the edge.
    f.screen.cornerRadius = 0;
    EXPECT_EQ(at(*overRed(f, solidPicture(40, 30, 0, 255, 0)), 4, 2), (Bgra{0, 255, 0, 255}));
}

TEST_F(Compositor, RippleIsAWhiteDiscThatFadesOutBetween85PercentAndItsRadius) {
    FrameState f = frameOf(100, 100, Rect(0, 0, 100, 100), Rect(0, 0, 100, 100));
    f.ripples = {CursorRippleDescriptor{0, {50, 50}, 20, 0.6}};
    const auto out = draw(f, {}); // no background, no screen: the ripple alone over transparency
    const int full = static_cast<int>(std::lround(0.6 * 255));
    // Premultiplied white: every channel equals alpha.
    EXPECT_EQ(at(*out, 50, 50), (Bgra{full, full, full, full}));
    EXPECT_NEAR(at(*out, 50 + 16, 50).a, full, 1); // inside 17 pixels: full opacity
    EXPECT_NEAR(at(*out, 50, 50 - 16).a, full, 1);
    EXPECT_NEAR(at(*out, 50 + 18, 50).a, full / 2, 8); // 18.5 from the centre: halfway down
    EXPECT_EQ(at(*out, 50 + 20, 50).a, 0);             // 20.5: beyond the radius
    EXPECT_EQ(at(*out, 50 + 15, 50 + 15).a, 0);        // 21.9 on the diagonal
    EXPECT_EQ(at(*out, 5, 5), (Bgra{0, 0, 0, 0}));

    struct Case {
        const char* name;
        CursorRippleDescriptor ripple;
        double zoom;
        bool drawn;
    };
    const Case cases[] = {
        {"radius 0.5", {0, {50, 50}, 0.5, 0.6}, 1, false},
        {"opacity 0.01", {0, {50, 50}, 20, 0.01}, 1, false},
        {"radius 0.4 doubled by a 2x zoom to 0.8", {0, {25, 25}, 0.4, 0.6}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameState g = f;
        g.ripples = {c.ripple};
        // A zoom of 2 doubles the screen from its top-left corner.
        g.zoomState = {0, 0, Rect(0, 0, 1, 1), c.zoom, c.zoom > 1, 1, 0};
        const auto drawn = draw(g, {});
        EXPECT_EQ(boxOf(*drawn, [](const Bgra& p) { return p.a > 0; }).empty, !c.drawn);
        if (c.drawn) {
            EXPECT_GT(at(*drawn, 50, 50).a, 0) << "the centre moves with the zoomed screen";
        }
    }
}

struct WebcamCase {
    const char* name;
    WebcamOverlayFrameType type;
    Rect presented;
    double transition;
    double roundness;
    Box expected;
};

TEST_F(Compositor, WebcamIsFilledOrFittedAndShrinksTowardTheNearestCorner) {
    // A 16:9 picture: red outer bands, a blue centre a little wider than 9/16 of it (the square shows
    // 9/16; the few blue columns more keep the box clear of the shrunk picture's blended band edge).
    auto picture = solidPicture(320, 180, 0, 0, 255);
    for (int y = 0; y < 180; ++y) {
        for (int x = 66; x < 254; ++x) {
            std::memcpy(picture->row(y) + x * 4, std::array<uint8_t, 4>{255, 0, 0, 255}.data(), 4);
        }
    }
    const WebcamCase cases[] = {
        {"square shows the centre 9/16",
         WebcamOverlayFrameType::square,
         Rect(100, 20, 80, 80),
         0,
         0,
         {100, 20, 180, 100, false}},
        {"rectangle fits the picture's aspect",
         WebcamOverlayFrameType::rectangle,
         Rect(100, 20, 96, 72),
         0,
         0,
         {100, 29, 196, 83, false}},
        {"full zoom: 70 %, toward the bottom-right corner",
         WebcamOverlayFrameType::square,
         Rect(140, 100, 40, 40),
         1,
         0,
         {158, 118, 186, 146, false}},
        {"half zoom: 85 %, toward the top-left corner",
         WebcamOverlayFrameType::square,
         Rect(20, 20, 40, 40),
         0.5,
         0,
         {17, 17, 51, 51, false}},
        // The mask's half-pixel inset leaves the circle's outermost pixels less than half blue.
        {"round: a circle",
         WebcamOverlayFrameType::square,
         Rect(100, 20, 80, 80),
         0,
         1,
         {101, 21, 179, 99, false}},
    };
    for (const WebcamCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameState f = frameOf(200, 160, Rect(0, 0, 200, 160), Rect(0, 0, 200, 160));
        f.zoomState.transitionProgress = c.transition;
        WebcamFrameState cam;
        cam.rect = c.presented;
        cam.presentedRect = c.presented;
        cam.frameType = c.type;
        cam.roundness = c.roundness;
        f.webcam = cam;
        const auto out = webcamOnly(f, picture);
        if (c.type == WebcamOverlayFrameType::square) {
            EXPECT_TRUE(boxOf(*out, red).empty) << "a red band shows";
            EXPECT_EQ(boxOf(*out, blue), c.expected);
        } else {
            EXPECT_EQ(boxOf(*out, [](const Bgra& p) { return p.a > 30; }), c.expected);
        }
        if (c.roundness == 1) {
            EXPECT_EQ(at(*out, 102, 22).a, 0) << "the frame's corner is cut";
            EXPECT_GT(at(*out, 140, 21).b, 240) << "the circle's top";
        }
    }
}

TEST_F(Compositor, WebcamNeedsAStateAPictureAndMoreThanAPixel) {
    FrameState f = frameOf(100, 100, Rect(0, 0, 100, 100), Rect(0, 0, 100, 100));
    const auto picture = solidPicture(40, 40, 255, 0, 0);
    EXPECT_TRUE(boxOf(*webcamOnly(f, picture), blue).empty) << "no webcam state";
    WebcamFrameState cam;
    cam.rect = cam.presentedRect = Rect(10, 10, 40, 40);
    f.webcam = cam;
    EXPECT_FALSE(boxOf(*webcamOnly(f, picture), blue).empty);
    EXPECT_TRUE(boxOf(*webcamOnly(f, nullptr), blue).empty) << "no webcam picture";
    f.webcam->rect = Rect(10, 10, 1, 40); // the drawn rectangle does not matter, the box does
    EXPECT_TRUE(boxOf(*webcamOnly(f, picture), blue).empty) << "a box one pixel wide";
}

TEST_F(Compositor, MaskCacheKeysRoundAndTheNinthMaskEmptiesIt) {
    using Key = SessionVideoCompositor::MaskCacheKey;
    EXPECT_EQ(Key::of(Rect(0.5, -0.5, 2.5, 10.49), 1.5), (Key{1, -1, 3, 10, 2}));
    EXPECT_EQ(Key::of(Rect(10, 20, -5, 4), 0), (Key{5, 20, 5, 4, 0})) << "standardised";
    EXPECT_FALSE(Key::of(Rect(NAN, 0, 1, 1), 0));
    EXPECT_FALSE(Key::of(Rect(0, 0, 1, 1), INFINITY));
    EXPECT_FALSE(Key::of(Rect(0, 0, 1e19, 1), 0));
    EXPECT_FALSE(compositor.mask(Rect(0, 0, 1, 1), NAN)) << "no key, no mask";

    const auto first = compositor.mask(Rect(10.4, 20, 300, 200), 12);
    const auto shared = compositor.mask(Rect(10.2, 20, 300, 200), 12);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, shared);
    EXPECT_EQ(shared->origin.x, 10.4) << "the first rectangle's mask, where it was made";
    EXPECT_EQ(compositor.maskCacheCount(), 1u);
    EXPECT_NE(compositor.mask(Rect(10.6, 20, 300, 200), 12), first);
    EXPECT_NE(compositor.mask(Rect(10.4, 20, 300, 200), 12.6), first);
    for (int i = 3; i < 8; ++i) {
        compositor.mask(Rect(i, 0, 50, 50), 4);
    }
    EXPECT_EQ(compositor.maskCacheCount(), 8u);
    EXPECT_EQ(compositor.mask(Rect(10.2, 20, 300, 200), 12), first) << "still cached";
    compositor.mask(Rect(100, 0, 50, 50), 4); // the ninth
    EXPECT_EQ(compositor.maskCacheCount(), 1u);
    EXPECT_NE(compositor.mask(Rect(10.4, 20, 300, 200), 12), first) << "made again";
    EXPECT_EQ(compositor.maskCacheCount(), 2u);
}

// A large cursor at (100, 100) on an empty 1600 x 1600 canvas.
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

bool inked(const Bgra& p) {
    return p.a > 30;
}

TEST_F(Compositor, CursorTurnsCounterClockwiseAboutItsTipAndShrinksAroundIt) {
    const Box plain = boxOf(*draw(cursorFrame(1400, 0), {}), inked);
    // The arrow's design: tip at (40.044, 29.628) of 128 points, the outline reaching 85.56 right and
    // 101.892 down (a 256-pixel bitmap blown up 5.5 times: its edges blur by a few pixels).
    EXPECT_NEAR(plain.x0, 100 + 1400 * 40.044 / 128, 3);
    EXPECT_NEAR(plain.y0, 100 + 1400 * 29.628 / 128, 3);
    EXPECT_NEAR(plain.x1, 100 + 1400 * 85.56 / 128, 3);
    EXPECT_NEAR(plain.y1, 100 + 1400 * 101.892 / 128, 3);

    // A positive angle turns it counter-clockwise as seen: the foot swings right, the tip stays.
    const Box turned = boxOf(*draw(cursorFrame(1400, 0.3), {}), inked);
    EXPECT_GT(turned.x1, plain.x1 + 100);
    EXPECT_NEAR(turned.y0, plain.y0, 3);
    EXPECT_EQ(boxOf(*draw(cursorFrame(1400, 0.001), {}), inked), plain) << "0.001 is no turn";

    const Box half = boxOf(*draw(cursorFrame(1400, 0, 0.5), {}), inked);
    const double tipX = 100 + 1400 * 0.31284375;
    const double tipY = 100 + 1400 * 0.23146875;
    EXPECT_NEAR(half.width(), plain.width() / 2.0, 2);
    EXPECT_NEAR(half.height(), plain.height() / 2.0, 2);
    EXPECT_NEAR(half.x0 - tipX, (plain.x0 - tipX) / 2, 2);
    EXPECT_NEAR(half.y0 - tipY, (plain.y0 - tipY) / 2, 2);
}

TEST_F(Compositor, CursorBlursAlongItsMotionAndEverywhereWhenIdleAndFades) {
    auto frame = [](double radius, double angle, double idleBlur, double opacity = 1) {
        FrameState f = frameOf(400, 400, Rect(0, 0, 400, 400), Rect(0, 0, 400, 400));
        CursorRenderDescriptor d;
        d.size = {200, 200};
        d.drawOrigin = {100, 100};
        d.motionBlurRadius = radius;
        d.motionBlurAngle = angle;
        d.idleBlur = idleBlur;
        d.opacity = opacity;
        f.cursor = d;
        return f;
    };
    auto faint = [](const Bgra& p) { return p.a > 6; };
    const auto sharpPicture = draw(frame(0, 0, 0), {});
    const Box sharp = boxOf(*sharpPicture, faint);
    // A line of 20 pixels either way.
    const Box sideways = boxOf(*draw(frame(20, 0, 0), {}), faint);
    EXPECT_GE(sideways.width(), sharp.width() + 28);
    EXPECT_LE(sideways.width(), sharp.width() + 42);
    EXPECT_NEAR(sideways.height(), sharp.height(), 2);
    const Box upwards = boxOf(*draw(frame(20, std::numbers::pi / 2, 0), {}), faint);
    EXPECT_GE(upwards.height(), sharp.height() + 28);
    EXPECT_LE(upwards.height(), sharp.height() + 42);
    EXPECT_NEAR(upwards.width(), sharp.width(), 2);
    // Up-right as seen (45° counter-clockwise): the smear reaches right and up, so the box grows on
    // both axes alike.
    const Box diagonal = boxOf(*draw(frame(20, std::numbers::pi / 4, 0), {}), faint);
    EXPECT_NEAR(diagonal.width() - sharp.width(), diagonal.height() - sharp.height(), 3);
    EXPECT_GE(diagonal.width(), sharp.width() + 18);

    // The idle Gaussian of 5 pixels spreads every edge by several pixels.
    const Box idle = boxOf(*draw(frame(0, 0, 5), {}), faint);
    EXPECT_GE(idle.x0, sharp.x0 - 16);
    EXPECT_LE(idle.x0, sharp.x0 - 5);
    EXPECT_GE(idle.y1, sharp.y1 + 5);

    // Opacity 0.5 halves every pixel of the sharp arrow (premultiplied: colour too).
    const auto faded = draw(frame(0, 0, 0, 0.5), {});
    int worst = 0;
    for (int y = sharp.y0; y < sharp.y1; ++y) {
        for (int x = sharp.x0; x < sharp.x1; ++x) {
            const Bgra a = at(*sharpPicture, x, y);
            const Bgra b = at(*faded, x, y);
            worst = std::max({worst, std::abs(b.a * 2 - a.a), std::abs(b.r * 2 - a.r)});
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(Compositor, WithoutAFrameStateTheScreenIsDrawnAsItIsAndTurnedUpright) {
    // A 40 x 20 picture with a red left column, turned a quarter clockwise by its track: (x, y) →
    // (−y, x), so the left column becomes the top row of a 20 x 40 picture.
    auto picture = solidPicture(40, 20, 0, 255, 0);
    for (int y = 0; y < 20; ++y) {
        std::memcpy(picture->row(y), std::array<uint8_t, 4>{0, 0, 255, 255}.data(), 4);
    }
    const auto out =
        draw(std::nullopt, {solidPicture(60, 60, 255, 0, 0), picture, {0, 1, -1, 0, 0, 0}, {}, {}}, 60, 60);
    EXPECT_EQ(boxOf(*out, [](const Bgra& p) { return p.a > 0; }), (Box{0, 0, 20, 40, false}))
        << "unscaled at the top-left corner, no background";
    EXPECT_EQ(boxOf(*out, red), (Box{0, 0, 20, 1, false}));
    EXPECT_EQ(at(*out, 10, 20), (Bgra{0, 255, 0, 255}));
}

TEST_F(Compositor, StraightAlphaPicturesArePremultiplied) {
    // A half-transparent white screen over a transparent canvas: premultiplied half white, not white.
    const FrameState f = frameOf(20, 20, Rect(0, 0, 20, 20), Rect(0, 0, 20, 20));
    const auto out = draw(f, {nullptr, solidPicture(20, 20, 255, 255, 255, 128), {}, {}, {}});
    const Bgra p = at(*out, 10, 10);
    EXPECT_EQ(p.a, 128);
    EXPECT_NEAR(p.r, 128, 1);
    EXPECT_NEAR(p.b, 128, 1);
}

// The request path, as the player drives it.
class CompositorRequests : public ::testing::Test {
protected:
    struct Outcome {
        PixelBufferRef frame;
        std::string error;
        std::optional<RenderError::Kind> kind;
        int calls = 0;
    };

    std::shared_ptr<VideoCompositionRequest>
    request(std::shared_ptr<const VideoCompositionInstruction> instruction,
            std::map<int, PixelBufferRef> frames, Outcome& outcome, MediaTime time = MediaTime(1, 10)) {
        return std::make_shared<VideoCompositionRequest>(
            time, std::move(instruction), std::move(frames),
            [this, &outcome](PixelBufferRef frame, std::exception_ptr e) {
                std::lock_guard guard(lock);
                ++outcome.calls;
                order.push_back(&outcome);
                outcome.frame = std::move(frame);
                if (e) {
                    try {
                        std::rethrow_exception(e);
                    } catch (const RenderError& error) {
                        outcome.error = error.what();
                        outcome.kind = error.kind();
                    } catch (const std::exception& error) {
                        outcome.error = std::string("other: ") + error.what();
                    }
                }
            });
    }

    // An instruction for a 64 x 48 canvas over a solid background: the screen (track 1) fills it.
    static std::shared_ptr<SessionVideoCompositionInstruction> instruction() {
        auto i = std::make_shared<SessionVideoCompositionInstruction>();
        i->sourceTrackIDs = {1};
        i->screenTrackID = 1;
        i->backgroundImage = solidPicture(64, 48, 10, 20, 30);
        i->evaluator.staticState.renderSize = {64, 48};
        i->evaluator.staticState.canvasRect = Rect(0, 0, 64, 48);
        i->evaluator.staticState.contentRect = Rect(8, 8, 48, 32);
        i->evaluator.staticState.screen.rect = Rect(8, 8, 48, 32);
        i->evaluator.staticState.screen.presentationRect = Rect(8, 8, 48, 32);
        return i;
    }

    std::mutex lock;
    std::vector<Outcome*> order;
    SessionVideoCompositor compositor;
};

struct OtherInstruction : VideoCompositionInstruction {
    std::vector<int> requiredSourceTrackIDs() const override { return {1}; }
};

TEST_F(CompositorRequests, EveryRequestIsFinishedOnceInOrderWithTheErrorsTexts) {
    const auto screen = solidPicture(48, 32, 0, 255, 0);
    Outcome noContext, wrongKind, drawn, second;
    compositor.startVideoCompositionRequest(request(instruction(), {{1, screen}}, noContext));
    compositor.cancelAllPendingVideoCompositionRequests();
    EXPECT_EQ(noContext.calls, 1);
    EXPECT_EQ(noContext.error, "Failed to allocate render buffer.");
    EXPECT_EQ(noContext.kind, RenderError::Kind::noRenderBuffer);
    EXPECT_FALSE(noContext.frame);

    compositor.renderContextChanged(std::make_shared<VideoCompositionRenderContext>(Size{64, 48}));
    compositor.startVideoCompositionRequest(
        request(std::make_shared<OtherInstruction>(), {{1, screen}}, wrongKind));
    compositor.startVideoCompositionRequest(request(instruction(), {{1, screen}}, drawn));
    compositor.startVideoCompositionRequest(request(instruction(), {{1, screen}}, second));
    compositor.cancelAllPendingVideoCompositionRequests(); // waits for all three
    EXPECT_EQ(wrongKind.error, "Invalid video composition instruction.");
    EXPECT_EQ(wrongKind.kind, RenderError::Kind::invalidInstruction);
    ASSERT_TRUE(drawn.frame) << drawn.error;
    EXPECT_EQ(drawn.calls, 1);
    EXPECT_EQ(drawn.frame->width(), 64);
    EXPECT_EQ(boxOf(*drawn.frame, green), (Box{8, 8, 56, 40, false}));
    EXPECT_EQ(at(*drawn.frame, 2, 2), (Bgra{10, 20, 30, 255}));
    EXPECT_NE(drawn.frame, second.frame);
    EXPECT_EQ(order, (std::vector<Outcome*>{&noContext, &wrongKind, &drawn, &second}));

    // Finishing twice does nothing.
    Outcome once;
    auto r = request(instruction(), {}, once);
    r->finishWithError(nullptr);
    r->finishWithComposedVideoFrame(screen);
    EXPECT_EQ(once.calls, 1);
    EXPECT_TRUE(r->isFinished());
}

TEST_F(CompositorRequests, MissingScreenFrameGivesTheBackgroundNotStaleMemory) {
    auto context = std::make_shared<VideoCompositionRenderContext>(Size{64, 48}, 1);
    {
        auto used = context->newPixelBuffer();
        used->fill(0x5a, 0x5a, 0x5a, 0x5a); // goes back to the pool as it is
    }
    compositor.renderContextChanged(context);
    Outcome outcome;
    compositor.startVideoCompositionRequest(request(instruction(), {}, outcome));
    compositor.cancelAllPendingVideoCompositionRequests();
    ASSERT_TRUE(outcome.frame) << outcome.error;
    EXPECT_EQ(boxOf(*outcome.frame, [](const Bgra& p) { return p != Bgra{10, 20, 30, 255}; }).empty, true);

    // Without a frame state (a time that is no number) the screen picture is drawn as it is.
    Outcome untimed;
    compositor.startVideoCompositionRequest(
        request(instruction(), {{1, solidPicture(20, 10, 0, 255, 0)}}, untimed, MediaTime::invalid()));
    compositor.cancelAllPendingVideoCompositionRequests();
    ASSERT_TRUE(untimed.frame) << untimed.error;
    EXPECT_EQ(boxOf(*untimed.frame, green), (Box{0, 0, 20, 10, false}));
    EXPECT_EQ(at(*untimed.frame, 30, 30).a, 0);
}

TEST(CursorImage, IsNoneWithoutADrawableSize) {
    CursorRenderDescriptor d;
    d.size = {0, 40};
    EXPECT_FALSE(cursorImage(d, CursorAssetDescriptor::defaultArrow()));
    d.size = {40, 40};
    d.idleScale = 0;
    EXPECT_FALSE(cursorImage(d, CursorAssetDescriptor::defaultArrow()));
    d.idleScale = 1;
    d.drawOrigin = {NAN, 0};
    EXPECT_FALSE(cursorImage(d, CursorAssetDescriptor::defaultArrow()));
    d.drawOrigin = {-20.5, 7};
    const auto placed = cursorImage(d, CursorAssetDescriptor::defaultArrow());
    ASSERT_TRUE(placed);
    EXPECT_LE(placed->x, -20 + 12); // the tip sits 12.5 pixels right of the origin
    EXPECT_GE(placed->x + placed->pixels->width(), -20 + 27);
}

} // namespace
} // namespace qv
