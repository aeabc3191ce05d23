#include "FrameProbe.h"
#include "platform/AppResources.h"
#include "render/BackgroundImageComposer.h"
#include "render/CairoHandles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace qv {
namespace {

using B = BackgroundImageComposer;

using probe::at;
using probe::Bgra;

void expectNear(const Bgra& got, const Bgra& want, int tolerance = 1) {
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
}

double linear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double encoded(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
int mixLinear(int a, int b, double t) {
    return static_cast<int>(
        std::lround(255 * encoded(linear(a / 255.0) + (linear(b / 255.0) - linear(a / 255.0)) * t)));
}

class Background : public ::testing::Test {
protected:
    static std::filesystem::path folder() {
        static const test::TemporaryFolder scratch("qv-background");
        return scratch.path();
    }
    static void TearDownTestSuite() { setAppResourceDirectory({}); }

    // 1000 x 500: columns 0-55 and 944-999 red, the rest green; the top row blue.
    static std::string writeStripes() {
        const CairoSurfacePtr surfaceHandle(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1000, 500));
        cairo_surface_t* surface = surfaceHandle.get();
        const CairoContextPtr crHandle(cairo_create(surface));
        cairo_t* cr = crHandle.get();
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, 56, 500);
        cairo_rectangle(cr, 944, 0, 56, 500);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, 0, 0, 1000, 1);
        cairo_fill(cr);
        const auto path = (folder() / "stripes.png").string();
        cairo_surface_write_to_png(surface, path.c_str());
        return path;
    }
};

TEST_F(Background, SolidsNoneAndTheCanvasSize) {
    const auto bone = B::backgroundImage(BackgroundStyle::solidBone, {}, {}, 64, 36);
    ASSERT_EQ(bone->width(), 64);
    ASSERT_EQ(bone->height(), 36);
    EXPECT_EQ(at(*bone, 0, 0), (Bgra{232, 239, 243, 255}));
    EXPECT_EQ(at(*bone, 63, 35), (Bgra{232, 239, 243, 255}));
    EXPECT_EQ(at(*B::backgroundImage(BackgroundStyle::solidDark, {}, {}, 4, 4), 2, 2),
              (Bgra{46, 26, 26, 255}));
    EXPECT_EQ(at(*B::backgroundImage(BackgroundStyle::none, {}, {}, 4, 4), 1, 1), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(B::backgroundImage(BackgroundStyle::solidInk, {}, {}, 0, -3)->width(), 1);
}

TEST_F(Background, GradientPresetsMixInLinearLightFromTopLeftToBottomRight) {
    // Ember: (183, 74, 52) at the top-left corner to (111, 46, 34) at the bottom-right.
    const int w = 400;
    const int h = 400;
    const auto g = B::backgroundImage(BackgroundStyle::gradientEmber, {}, {}, w, h);
    expectNear(at(*g, 0, 0), {52, 74, 183, 255});
    expectNear(at(*g, w - 1, h - 1), {34, 46, 111, 255});
    // The anti-diagonal through the centre is the midpoint: the linear-light mix, clearly lighter than
    // the plain average of the encoded values (147).
    const Bgra middle = at(*g, w - 1, 0);
    expectNear(middle, {mixLinear(52, 34, 0.5), mixLinear(74, 46, 0.5), mixLinear(183, 111, 0.5), 255});
    EXPECT_GE(middle.r, 152);
    expectNear(at(*g, 0, h - 1), middle);
}

TEST_F(Background, UserGradientsRunTheWayTheirSwatchShows) {
    auto gradient = [](double angle) {
        return CustomBackgroundItem{Uuid{}, CustomBackgroundItem::Gradient{"#FF0000", "0000ff", angle}};
    };
    const int w = 160;
    const int h = 90;
    const double m = std::hypot(w, h) / 2;
    // The ends lie half a diagonal from the centre, so the edge pixel centres sit a little way into
    // the gradient: this far along it on a horizontal run, and this far on a vertical one.
    const double across = (0.5 - (w / 2.0 - m)) / (2 * m);
    const double down = (0.5 - (h / 2.0 - m)) / (2 * m);
    auto colourAt = [](double t) { return Bgra{mixLinear(0, 255, t), 0, mixLinear(255, 0, t), 255}; };
    struct Case {
        double angle;
        int firstX, firstY;   // middle of the edge nearest the first colour (red)
        int secondX, secondY; // middle of the opposite edge (blue)
        double t;             // how far along the gradient those edge pixels lie
    };
    const Case cases[] = {
        {0, 0, h / 2, w - 1, h / 2, across},   // left to right
        {90, w / 2, h - 1, w / 2, 0, down},    // bottom to top: the angle counts with y upwards
        {180, w - 1, h / 2, 0, h / 2, across}, // right to left
        {270, w / 2, 0, w / 2, h - 1, down},   // top to bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const auto picture =
            B::backgroundImage(BackgroundStyle::custom, "ignored.png", gradient(c.angle), w, h);
        expectNear(at(*picture, c.firstX, c.firstY), colourAt(c.t));
        expectNear(at(*picture, c.secondX, c.secondY), colourAt(1 - c.t));
    }
    // The colour is constant across the gradient: along each column at 0°, along each row at 90°.
    const auto zero = B::customItemImage(gradient(0), w, h);
    EXPECT_EQ(at(*zero, 7, 0), at(*zero, 7, h - 1));
    const auto ninety = B::customItemImage(gradient(90), w, h);
    EXPECT_EQ(at(*ninety, 0, 10), at(*ninety, w - 1, 10));
    // 135°: the first colour in the bottom-right corner, the second in the top-left; 45°: bottom-left
    // to top-right.
    const auto diagonal = B::customItemImage(gradient(135), w, h);
    EXPECT_GT(at(*diagonal, w - 1, h - 1).r, 200);
    EXPECT_GT(at(*diagonal, 0, 0).b, 200);
    const auto rising = B::customItemImage(gradient(45), w, h);
    EXPECT_GT(at(*rising, 0, h - 1).r, 200);
    EXPECT_GT(at(*rising, w - 1, 0).b, 200);
}

TEST_F(Background, UserSolidsAndBadColourStrings) {
    auto solid = [](std::string hex) {
        return CustomBackgroundItem{Uuid{}, CustomBackgroundItem::Solid{std::move(hex)}};
    };
    EXPECT_EQ(at(*B::customItemImage(solid("#1E90FF"), 3, 3), 1, 1), (Bgra{255, 144, 30, 255}));
    EXPECT_EQ(at(*B::customItemImage(solid("#GG0000"), 3, 3), 1, 1), (Bgra{0, 0, 0, 255}));
}

TEST_F(Background, ImagesAreAspectFilledAndCutEquallyOnBothSides) {
    const auto fill = B::aspectFill(1000, 500, 1920, 1080);
    EXPECT_DOUBLE_EQ(fill.scale, 2.16);
    EXPECT_NEAR(fill.cropOrigin.x, 120, 1e-9);
    EXPECT_NEAR(fill.cropOrigin.y, 0, 1e-9);

    const std::string path = writeStripes();
    const auto image = B::backgroundImage(BackgroundStyle::custom, path, {}, 1920, 1080);
    ASSERT_EQ(image->width(), 1920);
    // 120 scaled pixels are cut on each side: the red bands (56 source columns = 121 scaled) show only
    // their last pixel at each edge.
    EXPECT_EQ(at(*image, 3, 540), (Bgra{0, 255, 0, 255}));
    EXPECT_EQ(at(*image, 1916, 540), (Bgra{0, 255, 0, 255}));
    EXPECT_GT(at(*image, 0, 540).r, 100);
    // Nothing is cut at the top: the blue source row is the canvas's first two rows.
    EXPECT_EQ(at(*image, 960, 0).b, 255);
    EXPECT_EQ(at(*image, 960, 4), (Bgra{0, 255, 0, 255}));
    // The legacy path and an image item draw the same.
    const auto item = CustomBackgroundItem{Uuid{}, CustomBackgroundItem::Image{path}};
    const auto viaItem = B::backgroundImage(BackgroundStyle::custom, std::nullopt, item, 1920, 1080);
    EXPECT_EQ(std::memcmp(viaItem->data(), image->data(), image->byteCount()), 0);
}

// The scenes of one clip (GPU preview, composed preview, export) share one picture of an image file per
// canvas size, made once even when they ask at the same moment; a file changed on disk is read again.
TEST_F(Background, ScenesOfOneSizeShareOneDecodedPicture) {
    const std::string path = writeStripes();
    std::vector<PixelBufferRef> pictures(6);
    {
        std::vector<std::jthread> scenes;
        for (auto& picture : pictures) {
            scenes.emplace_back([&picture, &path] { picture = B::customImage(path, 640, 360); });
        }
    }
    for (const auto& picture : pictures) {
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture.get(), pictures.front().get());
    }
    const auto item = CustomBackgroundItem{Uuid{}, CustomBackgroundItem::Image{path}};
    EXPECT_EQ(B::backgroundImage(BackgroundStyle::custom, std::nullopt, item, 640, 360).get(),
              pictures.front().get());
    const auto otherSize = B::customImage(path, 320, 180);
    EXPECT_NE(otherSize.get(), pictures.front().get());
    EXPECT_EQ(otherSize->width(), 320);

    // Another picture under the same name: its own pixels, not the held ones.
    {
        const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 36));
        const CairoContextPtr cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 0, 0, 1);
        cairo_paint(cr.get());
        cairo_surface_write_to_png(surface.get(), path.c_str());
    }
    const auto changed = B::customImage(path, 640, 360);
    EXPECT_NE(changed.get(), pictures.front().get());
    EXPECT_EQ(at(*changed, 320, 180), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(at(*pictures.front(), 320, 180), (Bgra{0, 255, 0, 255})) << "a held picture is never changed";
}

TEST_F(Background, UnshowableCustomImagesGiveTheFallbackGrey) {
    const Bgra grey{38, 38, 38, 255};
    EXPECT_EQ(at(*B::backgroundImage(BackgroundStyle::custom, "/nonexistent/picture.png", {}, 8, 8), 4, 4),
              grey);
    EXPECT_EQ(at(*B::backgroundImage(BackgroundStyle::custom, std::nullopt, std::nullopt, 8, 8), 4, 4), grey);
    const auto notAnImage = (folder() / "notes.png").string();
    std::ofstream(notAnImage) << "text";
    EXPECT_EQ(at(*B::customImage(notAnImage, 8, 8), 0, 0), grey);
}

TEST_F(Background, PaintingsComeFromTheirResourcesOrBlack) {
    for (BackgroundStyle style :
         {BackgroundStyle::paintingVarelHaystacks, BackgroundStyle::paintingVarelWaterloo,
          BackgroundStyle::paintingVarelLilyPond, BackgroundStyle::paintingVarelCliffWalk,
          BackgroundStyle::paintingVarelWaterLilies}) {
        SCOPED_TRACE(std::string(rawValue(style)));
        ASSERT_TRUE(B::paintingResourceName(style));
        const auto picture = B::backgroundImage(style, {}, {}, 320, 180);
        long sum = 0;
        for (int y = 0; y < 180; y += 7) {
            for (int x = 0; x < 320; x += 7) {
                const Bgra p = at(*picture, x, y);
                EXPECT_EQ(p.a, 255);
                sum += p.r + p.g + p.b;
            }
        }
        EXPECT_GT(sum, 0);
    }
    EXPECT_FALSE(B::paintingResourceName(BackgroundStyle::solidBone));

    setAppResourceDirectory(folder()); // no paintings here
    EXPECT_EQ(B::paintingImage("VarelHaystacks", 8, 8), nullptr);
    EXPECT_EQ(at(*B::backgroundImage(BackgroundStyle::paintingVarelHaystacks, {}, {}, 8, 8), 3, 3),
              (Bgra{0, 0, 0, 255}));
    setAppResourceDirectory({});
}

TEST(RoundedRectMask, BitmapSizeInsetAndPlacement) {
    const GreyMask mask = roundedRectMaskImage(Rect(10, 20, 300.4, 200), 12);
    EXPECT_EQ(mask.pixelWidth, 301);
    EXPECT_EQ(mask.pixelHeight, 200);
    EXPECT_EQ(mask.origin, (Point{10, 20}));
    EXPECT_EQ(mask.size, (Size{300.4, 200}));
    EXPECT_EQ(mask.at(150, 100), 255);
    EXPECT_EQ(mask.at(0, 0), 0); // outside the rounded corner
    EXPECT_EQ(mask.at(2, 2), 0); // still outside: radius 11.5
    // The half-pixel inset: the first column and row are about half covered (cairo samples edges on a
    // grid, so not exactly half).
    EXPECT_NEAR(mask.at(0, 100), 128, 12);
    EXPECT_NEAR(mask.at(150, 0), 128, 12);
    EXPECT_NEAR(mask.at(299, 100), 230, 12); // the path ends at 299.9: 0.9 of column 299
    EXPECT_EQ(mask.at(300, 100), 0);
}

TEST(RoundedRectMask, SquareStadiumAndNarrowRectangles) {
    const GreyMask square = roundedRectMaskImage(Rect(0, 0, 20, 10), 0);
    EXPECT_EQ(square.at(0, 0), 255);
    EXPECT_EQ(square.at(19, 9), 255);

    const GreyMask stadium = roundedRectMaskImage(Rect(0, 0, 40, 11), 100); // radius clamps to 5
    EXPECT_EQ(stadium.at(20, 5), 255);
    EXPECT_EQ(stadium.at(0, 0), 0);
    EXPECT_GT(stadium.at(1, 5), 128);
    EXPECT_LT(stadium.at(1, 1), 64);

    const GreyMask narrow = roundedRectMaskImage(Rect(5, 5, 0.6, 30), 4);
    EXPECT_EQ(narrow.pixelWidth, 1);
    EXPECT_EQ(narrow.pixelHeight, 30);
}

} // namespace
} // namespace qv
