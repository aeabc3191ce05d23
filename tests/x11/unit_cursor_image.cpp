#include "media/PngWriter.h"
#include "platform/PlatformError.h"
#include "tests/support/TemporaryFolder.h"
#include "x11/X11CursorWatcher.h"

#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <filesystem>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(X11CursorImage, UnpremultipliesForImageFiles) {
    struct Case {
        uint64_t pixel; // as Xlib hands it out: a long, possibly sign-extended
        std::array<uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {0xff102030u, {0x10, 0x20, 0x30, 0xff}},           // opaque: unchanged
        {0x00000000u, {0, 0, 0, 0}},                       // fully transparent
        {0x80400000u, {0x80, 0, 0, 0x80}},                 // half alpha: doubled
        {0x80ff0000u, {0xff, 0, 0, 0x80}},                 // colour above alpha: clamped
        {0x01010101u, {0xff, 0xff, 0xff, 0x01}},           // tiny alpha
        {0xffffffff80402010ull, {0x80, 0x40, 0x20, 0x80}}, // sign-extended high bits are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        X11CursorImage image;
        image.width = 1;
        image.height = 1;
        image.argb = {static_cast<uint32_t>(c.pixel)};
        const auto rgba = image.straightRgba();
        ASSERT_EQ(rgba.size(), 4u);
        EXPECT_EQ(rgba[0], c.rgba[0]);
        EXPECT_EQ(rgba[1], c.rgba[1]);
        EXPECT_EQ(rgba[2], c.rgba[2]);
        EXPECT_EQ(rgba[3], c.rgba[3]);
    }
}

class PngWriterTest : public ::testing::Test {
protected:
    test::TemporaryFolder m_scratch{"qv-png"};
    fs::path m_folder = m_scratch.path();
};

TEST_F(PngWriterTest, WritesPixelsThatReadBackExactly) {
    const int width = 3, height = 2;
    std::vector<uint8_t> pixels(width * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 11);
    }
    const fs::path file = m_folder / "image.png";
    writePngRgba(file, width, height, pixels);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, file.c_str()), 0);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr), 0);
    EXPECT_EQ(read, pixels);
}

TEST_F(PngWriterTest, RefusesBadInputAndUnwritablePaths) {
    std::vector<uint8_t> pixels(4 * 4, 0);
    EXPECT_THROW(writePngRgba(m_folder / "a.png", 0, 1, pixels), PlatformError);
    EXPECT_THROW(writePngRgba(m_folder / "b.png", 3, 1, pixels), PlatformError) << "size mismatch";
    EXPECT_THROW(writePngRgba(m_folder / "missing" / "c.png", 2, 2, pixels), PlatformError);
    EXPECT_FALSE(fs::exists(m_folder / "a.png"));
    EXPECT_FALSE(fs::exists(m_folder / "b.png"));
}

} // namespace
} // namespace qv
