#include "media/ImageDecoder.h"
#include "render/CairoHandles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qv {
namespace {

std::filesystem::path scratch(const std::string& name) {
    static const test::TemporaryFolder folder("qv-image-decoder");
    return folder / name;
}

class ImageDecoder : public ::testing::Test {};

// A 4 x 2 PNG: opaque red, opaque green, half-transparent white, transparent; second row blue.
std::filesystem::path writePng() {
    const CairoSurfacePtr surfaceHandle(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2));
    cairo_surface_t* surface = surfaceHandle.get();
    auto* p = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    const uint32_t top[4] = {0xFFFF0000u, 0xFF00FF00u, 0x80808080u, 0x00000000u};
    for (int x = 0; x < 4; ++x) {
        p[x] = top[x];
        p[stride + x] = 0xFF0000FFu;
    }
    cairo_surface_mark_dirty(surface);
    const auto path = scratch("small.png");
    cairo_surface_write_to_png(surface, path.c_str());
    return path;
}

TEST_F(ImageDecoder, DecodesPngToPremultipliedBgraTopRowFirst) {
    const auto image = decodeImageFile(writePng());
    ASSERT_EQ(image->width(), 4);
    ASSERT_EQ(image->height(), 2);
    const uint8_t* row0 = image->row(0);
    EXPECT_EQ(std::vector<int>(row0, row0 + 8), (std::vector<int>{0, 0, 255, 255, 0, 255, 0, 255}));
    EXPECT_NEAR(row0[8], 128, 1);  // premultiplied half white
    EXPECT_NEAR(row0[11], 128, 1); // its alpha
    EXPECT_EQ(row0[15], 0);
    EXPECT_EQ(std::vector<int>(image->row(1), image->row(1) + 4), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(ImageDecoder, ReadsTheFormatFromTheContentNotTheName) {
    const auto png = writePng();
    const auto misnamed = scratch("really-a-png.jpg");
    std::filesystem::copy_file(png, misnamed, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(decodeImageFile(misnamed)->width(), 4);
}

TEST_F(ImageDecoder, DecodesTheCommittedJpegPaintings) {
    const auto image = decodeImageFile(std::filesystem::path(QV_SOURCE_DIR) / "resources" / "paintings" /
                                       "VarelWaterLilies.jpg");
    EXPECT_EQ(image->width(), 2560);
    EXPECT_EQ(image->height(), 1440);
    EXPECT_EQ(image->row(700)[1283], 255); // opaque
}

TEST_F(ImageDecoder, RefusesWhatIsNotAnImageOrTooLarge) {
    const auto text = scratch("notes.png");
    std::ofstream(text) << "just text";
    EXPECT_THROW(decodeImageFile(text), ImageDecodeError);
    EXPECT_THROW(decodeImageFile(scratch("missing.png")), ImageDecodeError);
    const auto truncated = scratch("truncated.png");
    {
        std::ifstream in(writePng(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 40);
    }
    EXPECT_THROW(decodeImageFile(truncated), ImageDecodeError);
    EXPECT_THROW(decodeImageFile(writePng(), {.maxFileBytes = 10}), ImageDecodeError);
    EXPECT_THROW(decodeImageFile(writePng(), {.maxPixels = 7}), ImageDecodeError);
}

// The limit counts the picture's own pixels: one just within it decodes (the decoder's row alignment
// does not count), one just over it is refused.
TEST_F(ImageDecoder, APictureJustWithinThePixelLimitDecodes) {
    auto write = [](int width, int height) {
        const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        const CairoContextPtr cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 0, 0, 1);
        cairo_paint(cr.get());
        const auto path = scratch("limit-" + std::to_string(width) + ".png");
        cairo_surface_write_to_png(surface.get(), path.c_str());
        return path;
    };
    const ImageDecodeLimits limits{.maxPixels = 100'000};
    const auto within = decodeImageFile(write(999, 100), limits); // 99 900 pixels, rows of 1024 aligned
    EXPECT_EQ(within->width(), 999);
    EXPECT_EQ(within->row(50)[4 * 500], 255); // blue
    EXPECT_EQ(decodeImageFileToCover(write(999, 100), {100, 10}, limits)->width(), 100);
    EXPECT_THROW(decodeImageFile(write(1001, 100), limits), ImageDecodeError);
}

} // namespace
} // namespace qv
