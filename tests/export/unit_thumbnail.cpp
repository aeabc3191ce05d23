#include "export/ThumbnailGenerator.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <limits>

namespace qv {

namespace {

PixelBufferRef uniform(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    auto picture = std::make_shared<PixelBuffer>(width, height);
    picture->fill(b, g, r, 255);
    return picture;
}

PixelBufferRef grey(uint8_t level, int width = 640, int height = 360) {
    return uniform(width, height, level, level, level);
}

// The JPEG decoded, and its centre pixel as (B, G, R).
std::array<int, 3> centreOf(const ThumbnailResult& result) {
    tjhandle handle = tjInitDecompress();
    std::vector<uint8_t> pixels(static_cast<size_t>(result.width) * result.height * 4);
    const int rc =
        tjDecompress2(handle, result.jpegData.data(), static_cast<unsigned long>(result.jpegData.size()),
                      pixels.data(), result.width, 0, result.height, TJPF_BGRA, 0);
    tjDestroy(handle);
    EXPECT_EQ(rc, 0);
    const size_t at = (static_cast<size_t>(result.height / 2) * result.width + result.width / 2) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

// A kept picture is told apart by its grey level.
int chosenLevel(ThumbnailGenerator& generator) {
    const auto result = generator.finish(0.85);
    if (!result) {
        return -1;
    }
    EXPECT_EQ(result->width, 640);
    EXPECT_EQ(result->height, 360);
    return centreOf(*result)[1];
}

ThumbnailMetrics metrics(double mean, double variance = 0.04, double colourfulness = 0.2) {
    return {mean, variance, colourfulness};
}

} // namespace

TEST(ThumbnailGenerator, TargetsSpreadOverTheClip) {
    ThumbnailGenerator generator(std::nullopt, 10);
    const std::array<double, 5> expected{1.5, 3, 5, 7, 8.5};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(generator.targets()[i], expected[i], 1e-12);
    }
    EXPECT_EQ(generator.totalDuration(), 10);
}

TEST(ThumbnailGenerator, ScoreWeighsContrastColourAndMidGrey) {
    EXPECT_NEAR(ThumbnailGenerator::score(metrics(0.5)), 0.084, 1e-12);
    EXPECT_NEAR(ThumbnailGenerator::score(metrics(0.3)), 0.064, 1e-12);
}

// Each case offers pictures (a grey level standing for the picture) with given metrics at given times of
// a 10 s clip (targets 1.5, 3, 5, 7, 8.5; mid-clip 5) and names the level that `finish` returns.
TEST(ThumbnailGenerator, ChoosesAsTheTableSays) {
    struct Offer {
        double time;
        int level;
        ThumbnailMetrics measured;
    };
    struct Case {
        const char* name;
        std::vector<Offer> offers;
        int expected;
    };
    const ThumbnailMetrics dark = metrics(0.02); // never a candidate
    const std::vector<Case> cases{
        {"near a target, inclusive window", {{1.9, 50, metrics(0.5)}, {5.0, 90, dark}}, 50},
        {"just outside the window: the fallback", {{1.91, 50, metrics(0.5)}, {4.0, 90, dark}}, 90},
        {"mean luma 0.06 is too dark", {{1.5, 50, metrics(0.06)}, {5.3, 90, dark}}, 90},
        {"mean luma just above 0.06", {{1.5, 50, metrics(0.0601)}, {5.3, 90, dark}}, 50},
        {"mean luma 0.95 is too bright", {{1.5, 50, metrics(0.95)}, {5.3, 90, dark}}, 90},
        {"mean luma just below 0.95", {{1.5, 50, metrics(0.9499)}, {5.3, 90, dark}}, 50},
        {"equal scores keep the first", {{1.5, 50, metrics(0.5)}, {1.6, 90, metrics(0.5)}}, 50},
        {"a strictly better score replaces", {{1.5, 50, metrics(0.5)}, {1.6, 90, metrics(0.5, 0.05)}}, 90},
        {"the best target wins",
         {{1.5, 50, metrics(0.3)}, {7.0, 90, metrics(0.5)}, {8.5, 130, metrics(0.4)}},
         90},
        {"fallback: nearest to mid-clip", {{2.0, 50, dark}, {4.5, 90, dark}, {9.9, 130, dark}}, 90},
        {"fallback: of two equally near, the first", {{4.0, 50, dark}, {6.0, 90, dark}}, 50},
        {"non-finite times are ignored",
         {{std::numeric_limits<double>::quiet_NaN(), 50, metrics(0.5)},
          {std::numeric_limits<double>::infinity(), 90, metrics(0.5)}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailGenerator generator(std::nullopt, 10);
        for (const Offer& offer : c.offers) {
            generator.store(offer.time, grey(static_cast<uint8_t>(offer.level)), offer.measured);
        }
        EXPECT_NEAR(chosenLevel(generator), c.expected, 3);
    }
}

TEST(ThumbnailGenerator, AFrameHalfwayBetweenTwoTargetsBelongsToTheLowerOne) {
    // In a 2.5 s clip the first two targets (0.375 and 0.75 s) lie close enough for a frame halfway between
    // them to be near both. The candidates are walked by target, so of two equal scores the one of the
    // lower target is met first: the halfway frame wins only when it was filed under target 0.
    ThumbnailGenerator generator(std::nullopt, 2.5);
    const double t0 = generator.targets()[0];
    const double t1 = generator.targets()[1];
    const double halfway = (t0 + t1) / 2;
    ASSERT_EQ(halfway - t0, t1 - halfway);
    generator.store(t1, grey(50), metrics(0.5));
    generator.store(halfway, grey(90), metrics(0.5));
    EXPECT_NEAR(chosenLevel(generator), 90, 3);
}

TEST(ThumbnailGenerator, WantsOnlyFramesThatCanChangeTheChoice) {
    ThumbnailGenerator generator(std::nullopt, 10);
    EXPECT_TRUE(generator.wantsFrame(0.0)); // nothing kept yet
    generator.store(4.0, grey(50), metrics(0.02));
    EXPECT_FALSE(generator.wantsFrame(0.5)); // farther from mid, near no target
    EXPECT_FALSE(generator.wantsFrame(6.0)); // as near to mid as the kept fallback
    EXPECT_TRUE(generator.wantsFrame(4.5));  // nearer to mid
    EXPECT_TRUE(generator.wantsFrame(1.1));  // within 0.4 s of 1.5
    EXPECT_FALSE(generator.wantsFrame(std::numeric_limits<double>::quiet_NaN()));

    ThumbnailGenerator empty(std::nullopt, 0);
    EXPECT_FALSE(empty.wantsFrame(0.0));
    empty.consider(*grey(128), 0.0);
    empty.store(0.0, grey(128), metrics(0.5));
    EXPECT_FALSE(empty.finish(0.85).has_value());
    ThumbnailGenerator negative(std::nullopt, -3);
    EXPECT_EQ(negative.totalDuration(), 0);
}

TEST(ThumbnailGenerator, FramesWhileTheSceneMovesAreNeverCandidates) {
    // A cut at edited time 7 (the fourth target): the scene counts as moving within 0.5 s of it.
    SceneEvaluator evaluator;
    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 7, 1}, {8, 3, 1}};
    evaluator.timelineEdit = edit;
    ASSERT_FALSE(evaluator.isSceneStable(7.0));
    ASSERT_TRUE(evaluator.isSceneStable(5.0));

    for (const bool withEvaluator : {true, false}) {
        SCOPED_TRACE(withEvaluator ? "with the evaluator" : "without an evaluator");
        ThumbnailGenerator generator(withEvaluator ? std::optional(evaluator) : std::nullopt, 10);
        generator.store(7.0, grey(50), metrics(0.5));
        generator.store(5.0, grey(90), metrics(0.02)); // the fallback
        EXPECT_NEAR(chosenLevel(generator), withEvaluator ? 90 : 50, 3);
    }
}

TEST(ThumbnailGenerator, MeasuresRealFramesAgainstTheLumaBounds) {
    // Grey g has mean luma g / 255: 15 → 0.0588 and 243 → 0.953 are out, 16 → 0.0627 and 242 → 0.949 in.
    // A black frame nearer mid-clip is the fallback when the offered one is not taken.
    for (const auto& [level, taken] :
         std::vector<std::pair<int, bool>>{{15, false}, {16, true}, {242, true}, {243, false}}) {
        SCOPED_TRACE(level);
        ThumbnailGenerator generator(std::nullopt, 10);
        generator.consider(*grey(static_cast<uint8_t>(level), 1920, 1080), 1.5);
        generator.consider(*grey(0, 1920, 1080), 5.0);
        EXPECT_NEAR(chosenLevel(generator), taken ? level : 0, 3);
    }
}

TEST(ThumbnailGenerator, MetricsOfKnownPictures) {
    const auto g = thumbnailMetrics(*grey(128));
    EXPECT_NEAR(g.meanLuma, 128.0 / 255, 1e-9);
    EXPECT_NEAR(g.lumaVariance, 0, 1e-12);
    EXPECT_NEAR(g.colourfulness, 0, 1e-12);

    // Pure red: luma 0.2126; |R − G| = 1 and |(R + G) / 2 − B| = 0.5 everywhere, so no spread and
    // colourfulness 0.3 · 1.5.
    const auto red = thumbnailMetrics(*uniform(640, 360, 0, 0, 255));
    EXPECT_NEAR(red.meanLuma, 0.2126, 1e-9);
    EXPECT_NEAR(red.colourfulness, 0.45, 1e-9);

    // Black and white halves: mean 0.5, variance 0.25.
    auto halves = grey(0);
    for (int y = 0; y < halves->height(); ++y) {
        std::fill(halves->row(y), halves->row(y) + 320 * 4, uint8_t{255});
    }
    const auto h = thumbnailMetrics(*halves);
    EXPECT_NEAR(h.meanLuma, 0.5, 1e-9);
    EXPECT_NEAR(h.lumaVariance, 0.25, 1e-9);
}

TEST(ThumbnailGenerator, LetterboxesIntoSixHundredFortyByThreeSixty) {
    // 1920 × 1080 fills the picture exactly.
    const auto wide = ThumbnailGenerator::letterboxedImage(*uniform(1920, 1080, 0, 0, 255));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), 640);
    EXPECT_EQ(wide->height(), 360);
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 359}, {320, 180}}) {
        const uint8_t* p = wide->row(y) + x * 4;
        EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 0, 255, 255}));
    }

    // 1080 × 1920 is scaled by 0.1875 to about 202.5 × 360 and centred: transparent black bands left
    // and right, which measure as black.
    const auto tall = ThumbnailGenerator::letterboxedImage(*uniform(1080, 1920, 0, 0, 255));
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->width(), 640);
    EXPECT_EQ(tall->height(), 360);
    for (const int x : {0, 200, 430, 639}) {
        const uint8_t* p = tall->row(180) + x * 4;
        EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 0, 0, 0})) << x;
    }
    const uint8_t* centre = tall->row(180) + 320 * 4;
    EXPECT_NEAR(centre[2], 255, 3);
    const auto m = thumbnailMetrics(*tall);
    EXPECT_NEAR(m.meanLuma, 0.2126 * 202.5 / 640, 0.01);
}

TEST(ThumbnailGenerator, JpegOfTheChosenPicture) {
    const auto bytes = jpegData(*grey(100), 0.85);
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), 4u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    ASSERT_EQ(tjDecompressHeader3(handle, bytes->data(), static_cast<unsigned long>(bytes->size()), &width,
                                  &height, &subsampling, &colourspace),
              0);
    tjDestroy(handle);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
}

} // namespace qv
