// A large background image (made with ffmpeg at test time) is decoded no larger than the canvas needs,
// and still looks the same as when the whole picture is decoded and aspect-filled.

#include "media/ImageDecoder.h"
#include "render/BackgroundImageComposer.h"
#include "render/CairoHandles.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;
using B = BackgroundImageComposer;

const test::TemporaryFolder& folder() {
    static const test::TemporaryFolder scratch("qv-background-image");
    return scratch;
}

// A 6000 x 4000 photo-like picture: smooth colour fields under a fine grain a few pixels wide, and a few
// sharp shapes.
fs::path photo(const std::string& name) {
    const fs::path path = folder() / name;
    if (!fs::exists(path)) {
        test::runFfmpeg(
            "-f lavfi -i 'gradients=s=6000x4000:nb_colors=4:seed=3,noise=alls=30:allf=u,gblur=sigma=4,"
            "drawbox=x=1000:y=900:w=1400:h=700:color=white@0.8:t=fill,"
            "drawgrid=w=300:h=300:t=6:c=black@0.6,format=rgb24' -frames:v 1 -q:v 3 " +
            path.string());
    }
    return path;
}

// The whole picture decoded and aspect-filled with cairo's good filter: how the canvas was drawn before
// pictures were decoded at the size they are shown.
PixelBufferRef wholeDecodeAspectFilled(const fs::path& path, int width, int height) {
    const auto picture = decodeImageFile(path);
    auto out = std::make_shared<PixelBuffer>(width, height);
    const auto fill = B::aspectFill(picture->width(), picture->height(), width, height);
    const CairoSurfacePtr source = cairoSurfaceOver(*picture);
    const CairoSurfacePtr target = cairoSurfaceOver(*out);
    const CairoContextPtr cr(cairo_create(target.get()));
    cairo_translate(cr.get(), -fill.cropOrigin.x, -fill.cropOrigin.y);
    cairo_scale(cr.get(), fill.scale, fill.scale);
    cairo_set_source_surface(cr.get(), source.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cairo_surface_flush(target.get());
    return out;
}

struct Difference {
    double mean = 0;       // mean absolute difference over all colour channels
    int percentile999 = 0; // 99.9 % of the channel differences are at most this
};

Difference compare(const PixelBuffer& a, const PixelBuffer& b) {
    std::vector<int> counts(256, 0);
    double sum = 0;
    long total = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t* p = a.row(y);
        const uint8_t* q = b.row(y);
        for (int x = 0; x < a.width() * 4; ++x) {
            if (x % 4 == 3) {
                continue;
            }
            const int d = std::abs(p[x] - q[x]);
            ++counts[static_cast<size_t>(d)];
            sum += d;
            ++total;
        }
    }
    Difference result;
    result.mean = sum / static_cast<double>(total);
    long seen = 0;
    for (int d = 0; d < 256; ++d) {
        seen += counts[static_cast<size_t>(d)];
        if (seen >= total * 999 / 1000) {
            result.percentile999 = d;
            break;
        }
    }
    return result;
}

TEST(BackgroundImage, ALargePhotoLooksTheSameDecodedAtTheSizeItIsShown) {
    // Smooth areas agree to a level or two; the filters differ only on the sharp lines, most where an
    // eighth of the JPEG is decoded and a 6-pixel line becomes less than one.
    struct Case {
        fs::path file;
        int width, height;
        int edgeTolerance;
    };
    const Case cases[] = {
        {photo("photo.jpg"), 1920, 1080, 16}, // a half of the JPEG, then scaled
        {photo("photo.jpg"), 1080, 1920, 16}, // a tall canvas: cut at the sides
        {photo("photo.jpg"), 640, 360, 40},   // an eighth of the JPEG
        {fs::path(QV_SOURCE_DIR) / "resources" / "paintings" / "VarelWaterLilies.jpg", 1920, 1080, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " on " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const auto shown = B::customImage(c.file.string(), c.width, c.height);
        ASSERT_EQ(shown->width(), c.width);
        ASSERT_EQ(shown->height(), c.height);
        const auto before = wholeDecodeAspectFilled(c.file, c.width, c.height);
        const Difference d = compare(*shown, *before);
        EXPECT_LT(d.mean, 1.0);
        EXPECT_LE(d.percentile999, c.edgeTolerance);
        EXPECT_EQ(shown->row(c.height / 2)[4 * (c.width / 2) + 3], 255);
    }
}

} // namespace
} // namespace qv
