// Decoding a picture no larger than it is shown: large pictures (made with ffmpeg at test time) come back
// at the smallest size that still covers the canvas, small ones at their own size, and a picture with
// alpha keeps its premultiplied colours when it is scaled.

#include "media/ImageDecoder.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

const test::TemporaryFolder& folder() {
    static const test::TemporaryFolder scratch("qv-image-cover");
    return scratch;
}

// A 3000 x 2000 photo-like picture (smooth colour fields under fine noise) in the file `name`:
// "photo.jpg", "progressive.jpg" (optimal Huffman tables, 4:4:4) or "photo.png". One picture is
// generated and written all three ways at once: the generator is slow at this size.
fs::path photo(const std::string& name) {
    static const bool made = [] {
        const std::string to = folder().path().string() + "/";
        test::runFfmpeg("-f lavfi -i 'gradients=s=3000x2000:nb_colors=4:seed=7,noise=alls=12:allf=u,"
                        "format=rgb24' -frames:v 1 -q:v 3 " +
                        to + "photo.jpg -frames:v 1 -q:v 3 -c:v mjpeg -huffman optimal -pix_fmt yuvj444p " +
                        to + "progressive.jpg -frames:v 1 " + to + "photo.png");
        return true;
    }();
    (void)made;
    return folder() / name;
}

TEST(ImageCover, LargePicturesComeBackAtTheSizeThatCoversTheCanvas) {
    struct Case {
        fs::path file;
        ImageCover cover;
        int width, height;
    };
    const Case cases[] = {
        // 3000 x 2000 on 960 x 540: scaled by 0.32 (the width decides), 960 x 640; a half of the JPEG
        // (1500 x 1000) still covers.
        {photo("photo.jpg"), {960, 540}, 960, 640},
        // A tall canvas: the height decides (0.27), 810 x 540.
        {photo("photo.jpg"), {360, 540}, 810, 540},
        // Small enough for an eighth of the JPEG (375 x 250), then scaled to 300 x 200.
        {photo("photo.jpg"), {300, 150}, 300, 200},
        // Progressive JPEG and PNG: the same sizes.
        {photo("progressive.jpg"), {960, 540}, 960, 640},
        {photo("photo.png"), {960, 540}, 960, 640},
        // Larger than the picture: never enlarged.
        {photo("photo.jpg"), {4000, 4000}, 3000, 2000},
        {photo("photo.jpg"), {3000, 2000}, 3000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " to " + std::to_string(c.cover.width) + "x" +
                     std::to_string(c.cover.height));
        const auto picture = decodeImageFileToCover(c.file, c.cover);
        EXPECT_EQ(picture->width(), c.width);
        EXPECT_EQ(picture->height(), c.height);
        EXPECT_EQ(picture->row(picture->height() / 2)[4 * (picture->width() / 2) + 3], 255) << "opaque";
    }
    // The limits still count the file's own pixels (6 million), not the decoded ones.
    EXPECT_THROW(decodeImageFileToCover(photo("photo.jpg"), {300, 150}, {.maxPixels = 5'000'000}),
                 ImageDecodeError);
    EXPECT_THROW(decodeImageFileToCover(photo("photo.png"), {300, 150}, {.maxPixels = 5'000'000}),
                 ImageDecodeError);
}

TEST(ImageCover, APictureWithAlphaIsScaledWithPremultipliedColours) {
    // 400 x 200 of alternating columns: opaque red, and green that is fully transparent. Shrunk to a
    // quarter, each pixel is half red at half opacity; green, which was never visible, stays out.
    const fs::path path = folder() / "columns.png";
    test::runFfmpeg(
        "-f lavfi -i 'color=c=red:s=400x200,format=rgba' -f lavfi -i 'color=c=lime:s=400x200,"
        "format=rgba' -filter_complex \"[1]colorchannelmixer=aa=0[g];[0][g]blend=all_expr='if(mod(X,2),"
        "B,A)',format=rgba\" -frames:v 1 " +
        path.string());
    const auto full = decodeImageFile(path);
    ASSERT_EQ(full->width(), 400);
    ASSERT_EQ(full->row(0)[3], 255);
    ASSERT_EQ(full->row(0)[4 + 3], 0);
    const auto picture = decodeImageFileToCover(path, {100, 50});
    ASSERT_EQ(picture->width(), 100);
    ASSERT_EQ(picture->height(), 50);
    const uint8_t* p = picture->row(25) + 4 * 50; // B, G, R, A
    EXPECT_NEAR(p[3], 128, 12);
    EXPECT_NEAR(p[2], p[3], 4) << "red carries the whole of the alpha";
    EXPECT_LE(p[1], 4) << "no green from the transparent columns";
}

} // namespace
} // namespace qv
