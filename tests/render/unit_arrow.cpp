#include "render/CursorBitmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Pixel of a design-box point (x right, y up, 128-point box) in a 2× picture.
std::uint32_t probe(const CursorBitmap& image, double x, double yUp) {
    const double s = image.width / 128.0;
    return image.pixel(static_cast<int>(x * s), static_cast<int>((128 - yUp) * s));
}

TEST(DefaultArrow, BuiltInSizeOnATwoTimesScreenIsA256PixelWhiteOutlinedBlackArrow) {
    const auto image = defaultArrowImage(128, 128);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 256);
    EXPECT_GE(image->stride, 256 * 4);
    EXPECT_EQ(image->scale, 2);

    EXPECT_EQ(probe(*image, 50, 60), 0xFF000000u) << "inside the body";
    EXPECT_EQ(probe(*image, 42, 93), 0xFFFFFFFFu) << "outline around the tip";
    EXPECT_EQ(probe(*image, 41, 50), 0xFFFFFFFFu) << "outline on the left edge";
    EXPECT_EQ(probe(*image, 66, 29), 0xFFFFFFFFu) << "outline at the tail";
    EXPECT_EQ(probe(*image, 10, 10), 0u) << "transparent outside";
    EXPECT_EQ(probe(*image, 100, 100), 0u);
    EXPECT_EQ(image->pixel(0, 0), 0u);
    // The hot spot (top-left tip) sits at 40.044 × 29.628 points from the left and top edges: the pixel just
    // inside it is covered, the one left of it is not.
    EXPECT_GT(image->pixel(82, 62) >> 24, 0x80u);
    EXPECT_EQ(image->pixel(76, 62) >> 24, 0u);
}

TEST(DefaultArrow, EachPixelSizeIsDrawnOnceAndShared) {
    const auto a = defaultArrowImage(128, 128);
    const auto b = defaultArrowImage(128, 128);
    EXPECT_EQ(a.get(), b.get());
    const auto single = defaultArrowImage(128, 128, 1);
    ASSERT_TRUE(single);
    EXPECT_NE(single.get(), a.get());
    EXPECT_EQ(single->width, 128);
    // Sizes truncate to whole pixels for the key.
    EXPECT_EQ(defaultArrowImage(64.2, 64.2, 1).get(), defaultArrowImage(64.4, 64.4, 1).get());
}

TEST(DefaultArrow, OtherSizesScaleTheDesignBox) {
    const auto image = defaultArrowImage(32, 32, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(probe(*image, 50, 60), 0xFF000000u);
    EXPECT_EQ(probe(*image, 10, 10), 0u);
}

TEST(DefaultArrow, NoPictureForEmptyOrHugeSizes) {
    EXPECT_FALSE(defaultArrowImage(0, 128));
    EXPECT_FALSE(defaultArrowImage(128, -1));
    EXPECT_FALSE(defaultArrowImage(0.2, 0.2, 1));
    EXPECT_FALSE(defaultArrowImage(1e9, 10));
}

TEST(DefaultArrow, ConcurrentFirstUseGivesIdenticalPictures) {
    std::vector<std::shared_ptr<const CursorBitmap>> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = defaultArrowImage(48, 48, 3); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pixels, results[0]->pixels);
    }
}

} // namespace
} // namespace qv
