#include "export/ClipThumbnail.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace qv {

namespace {

// The thumbnail decoded as BGRA.
std::vector<uint8_t> decoded(const ThumbnailResult& result) {
    tjhandle handle = tjInitDecompress();
    std::vector<uint8_t> pixels(static_cast<size_t>(result.width) * result.height * 4);
    const int rc =
        tjDecompress2(handle, result.jpegData.data(), static_cast<unsigned long>(result.jpegData.size()),
                      pixels.data(), result.width, 0, result.height, TJPF_BGRA, 0);
    tjDestroy(handle);
    EXPECT_EQ(rc, 0);
    return pixels;
}

std::array<int, 3> bgrAt(const std::vector<uint8_t>& pixels, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * 640 + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 24) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(ClipThumbnail, TakesTheMiddleOfTheFileLetterboxedOnBlack) {
    test::TemporaryFolder folder("clip-thumbnail");
    // red, green, blue seconds: the middle (1.5 s) is green; 320 × 180 fills 640 × 360.
    test::makeColourVideo(folder / "wide.mp4", "red,green,blue", 30, "320x180");
    const auto wide = makeClipThumbnail(folder / "wide.mp4");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 640);
    EXPECT_EQ(wide->height, 360);
    const auto widePixels = decoded(*wide);
    EXPECT_TRUE(near(bgrAt(widePixels, 320, 180), {0, 128, 0})); // ffmpeg's "green" is 0x008000
    EXPECT_TRUE(near(bgrAt(widePixels, 2, 2), {0, 128, 0}));

    // A portrait picture is centred between black bands.
    test::makeColourVideo(folder / "tall.mp4", "white", 30, "90x160");
    const auto tall = makeClipThumbnail(folder / "tall.mp4");
    ASSERT_TRUE(tall);
    const auto tallPixels = decoded(*tall);
    EXPECT_TRUE(near(bgrAt(tallPixels, 320, 180), {255, 255, 255}));
    EXPECT_TRUE(near(bgrAt(tallPixels, 10, 180), {0, 0, 0}));
    EXPECT_TRUE(near(bgrAt(tallPixels, 630, 180), {0, 0, 0}));

    test::writeTextFile(folder / "broken.mp4", "not a movie");
    EXPECT_FALSE(makeClipThumbnail(folder / "broken.mp4"));
    EXPECT_FALSE(makeClipThumbnail(folder / "missing.mp4"));
}

TEST(ClipThumbnail, LetterboxedClipImageFitsAndCentres) {
    PixelBuffer square(100, 100);
    square.fill(0, 0, 255, 255);
    const auto image = letterboxedClipImage(square, 640, 360);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 640);
    EXPECT_EQ(image->height(), 360);
    // 360 × 360 in the middle, opaque black on both sides.
    const uint8_t* left = image->row(180) + 139 * 4;
    const uint8_t* inside = image->row(180) + 320 * 4;
    EXPECT_EQ((std::array<int, 4>{left[0], left[1], left[2], left[3]}), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_NEAR(inside[2], 255, 3);
    EXPECT_FALSE(letterboxedClipImage(square, 0, 360));
}

} // namespace qv
