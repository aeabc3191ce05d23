// tools/qv-render-frame end to end: a generated session drawn headless into a PNG.
#include "render/CairoHandles.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv {
namespace {

std::string tool() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return test::shellQuote(
        (std::filesystem::path(dir && *dir ? dir : QV_BUILD_DIR) / "tools" / "qv-render-frame").string());
}

struct Rgb {
    int r, g, b;
};

class RenderFrameTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TemporaryFolder("render-frame");
        test::makeSession(folder->path() / "session", "--no-audio");
        test::writeTextFile(folder->path() / "settings.json",
                            R"({"backgroundStyle": "Bone", "backgroundPadding": 0.1,
                                "cursorConfiguration": {"isVisible": false}})");
    }
    static void TearDownTestSuite() { delete folder; }
    static inline test::TemporaryFolder* folder = nullptr;

    static int run(const std::string& arguments, std::string* output = nullptr) {
        int status = -1;
        const std::string out = test::runCommand(tool() + " " + arguments + " 2>&1", &status);
        if (output) {
            *output = out;
        }
        return status;
    }
    static std::string path(const std::string& name) {
        return test::shellQuote((folder->path() / name).string());
    }
};

Rgb pixel(cairo_surface_t* png, int x, int y) {
    const auto* row = cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
}

// The GPU renderer and, with --cpu, the CPU compositor give the same picture.
TEST_F(RenderFrameTool, DrawsTheSessionFrameUprightInsideItsBackground) {
    for (const std::string mode : {"", " --cpu"}) {
        SCOPED_TRACE(mode.empty() ? "GPU" : "CPU");
        std::string out;
        ASSERT_EQ(run(path("session") + " --time 0.2 --size 640x360 --settings " + path("settings.json") +
                          mode + " --out " + path("frame.png"),
                      &out),
                  0)
            << out;
        EXPECT_NE(out.find("renderSize 320x180"), std::string::npos) << out;
        const CairoSurfacePtr pngHandle(
            cairo_image_surface_create_from_png((folder->path() / "frame.png").c_str()));
        cairo_surface_t* png = pngHandle.get();
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(png), 640);
        ASSERT_EQ(cairo_image_surface_get_height(png), 360);

        // The padding (10 % of the canvas on every side) shows the Bone background.
        for (const auto& [x, y] : {std::pair{10, 10}, std::pair{630, 350}, std::pair{320, 20}}) {
            const Rgb p = pixel(png, x, y);
            EXPECT_EQ(p.r, 243);
            EXPECT_EQ(p.g, 239);
            EXPECT_EQ(p.b, 232);
        }
        // Second 0 of the recording is red; the screen fills the content rectangle (64, 36)-(576, 324).
        const Rgb centre = pixel(png, 320, 200);
        EXPECT_GT(centre.r, 220);
        EXPECT_LT(centre.g, 40);
        EXPECT_LT(centre.b, 40);
        // The recording's frame-index strip is black at its top-left, so the picture is upright.
        const Rgb strip = pixel(png, 200, 50);
        EXPECT_LT(strip.r + strip.g + strip.b, 60);
        const Rgb mirrored = pixel(png, 200, 310);
        EXPECT_GT(mirrored.r, 220);
    }
}

TEST_F(RenderFrameTool, RefusesBadArgumentsAndUnreadableSessions) {
    EXPECT_EQ(run(path("session") + " --time 0.2 --size 0x10 --out " + path("x.png")), 2);
    EXPECT_EQ(run(path("session") + " --time later --size 10x10 --out " + path("x.png")), 2);
    EXPECT_EQ(run(path("session") + " --size 10x10 --out " + path("x.png")), 2);
    EXPECT_EQ(run(path("session") + " --time 0 --cpu --cpu --size 10x10 --out " + path("x.png")), 2);
    std::string out;
    EXPECT_EQ(run(path("no-such-session") + " --time 0 --size 10x10 --out " + path("x.png"), &out), 1) << out;
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "x.png"));
}

} // namespace
} // namespace qv
