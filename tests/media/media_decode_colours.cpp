// Decoded colours against FFmpeg's own accurate conversion of the same file.
#include "media/VideoTrackDecoder.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

constexpr int kPatch = 32;
constexpr int kColumns = 8;
constexpr int kRows = 4;
constexpr int kWidth = kPatch * kColumns;
constexpr int kHeight = kPatch * kRows;

// Flat patches: the primaries and secondaries at full strength (where a capped coefficient shows most),
// black, white, greys, then random colours.
std::vector<uint8_t> chartRgb() {
    std::vector<std::array<uint8_t, 3>> colours = {
        {0, 0, 255},   {0, 255, 0},    {255, 0, 0},     {0, 255, 255},   {255, 0, 255},
        {255, 255, 0}, {0, 0, 0},      {255, 255, 255}, {128, 128, 128}, {40, 40, 40},
        {200, 30, 90}, {20, 120, 230}, {250, 200, 10},
    };
    std::mt19937 random(11);
    while (colours.size() < kColumns * kRows) {
        colours.push_back(
            {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto& c = colours[static_cast<size_t>((y / kPatch) * kColumns + x / kPatch)];
            std::copy(c.begin(), c.end(), rgb.begin() + (static_cast<ptrdiff_t>(y) * kWidth + x) * 3);
        }
    }
    return rgb;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Variant {
    const char* name;
    const char* encode;    // ffmpeg output options (after the conversion to YUV)
    const char* toYuv;     // the scale filter's output side
    const char* reference; // the scale filter's input side for the reference decode
    const char* tags;      // the pictures' colour tags (the encoders take them from the pictures)
    const char* file;
};

TEST(DecodedColours, MatchFfmpegsAccurateConversionWithinOneLevel) {
    const test::TemporaryFolder folder("decode-colours");
    const auto rgb = chartRgb();
    {
        std::ofstream out(folder / "chart.rgb", std::ios::binary);
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    const char* k709 = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
    const char* k709Full = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=pc";
    const char* k601 =
        "setparams=colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m:range=tv";
    // What our recorders write (H.264 4:2:0 BT.709 video range; ProRes 4444 with alpha for windows)
    // and what else the readers take in.
    const Variant variants[] = {
        {"H.264 4:2:0 BT.709 video range",
         "-c:v libx264 -qp 0 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
         "-color_range tv",
         "out_color_matrix=bt709:out_range=tv", "in_color_matrix=bt709:in_range=tv", k709, "h264-709.mov"},
        {"H.264 4:2:0 BT.709 full range",
         "-c:v libx264 -qp 0 -pix_fmt yuvj420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
         "-color_range pc",
         "out_color_matrix=bt709:out_range=pc", "in_color_matrix=bt709:in_range=pc", k709Full,
         "h264-709-full.mp4"},
        {"H.264 4:2:0 BT.601 video range",
         "-c:v libx264 -qp 0 -pix_fmt yuv420p -colorspace smpte170m -color_primaries smpte170m "
         "-color_trc smpte170m -color_range tv",
         "out_color_matrix=bt601:out_range=tv", "in_color_matrix=bt601:in_range=tv", k601, "h264-601.mov"},
        {"H.264 4:4:4 BT.709 video range",
         "-c:v libx264 -qp 0 -pix_fmt yuv444p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
         "-color_range tv",
         "out_color_matrix=bt709:out_range=tv", "in_color_matrix=bt709:in_range=tv", k709, "h264-444.mov"},
        {"H.264 4:2:0 10-bit BT.709 video range",
         "-c:v libx264 -qp 0 -pix_fmt yuv420p10le -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
         "-color_range tv",
         "out_color_matrix=bt709:out_range=tv", "in_color_matrix=bt709:in_range=tv", k709, "h264-10bit.mov"},
        {"ProRes 4444 with alpha, BT.709 video range",
         "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le -colorspace bt709 -color_primaries bt709 "
         "-color_trc bt709 -color_range tv",
         "out_color_matrix=bt709:out_range=tv", "in_color_matrix=bt709:in_range=tv", k709, "prores.mov"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const auto file = folder / v.file;
        test::runFfmpeg(std::string("-f rawvideo -pix_fmt rgb24 -s ") + std::to_string(kWidth) + "x" +
                        std::to_string(kHeight) + " -r 30 -i \"" + (folder / "chart.rgb").string() +
                        "\" -frames:v 1 -vf scale=" + v.toYuv + ":flags=accurate_rnd," + v.tags + " " +
                        v.encode + " \"" + file.string() + "\"");
        // FFmpeg's reference: the same file, converted with accurate rounding and full chroma.
        const auto reference = folder / "reference.bgra";
        test::runFfmpeg("-i \"" + file.string() + "\" -frames:v 1 -vf \"scale=" + v.reference +
                        ":flags=bilinear+accurate_rnd+full_chroma_int,format=bgra\" -f rawvideo \"" +
                        reference.string() + "\"");
        const auto expected = readFile(reference);
        ASSERT_EQ(expected.size(), static_cast<size_t>(kWidth) * kHeight * 4);

        VideoTrackDecoder decoder(file, 0);
        const auto frame = decoder.frameAt(0);
        ASSERT_TRUE(frame);
        const PixelBuffer& p = *frame->pixels;
        ASSERT_EQ(p.width(), kWidth);
        ASSERT_EQ(p.height(), kHeight);
        // Patch interiors only: near a patch's edge the chroma is filtered differently (each chroma
        // sample stands for its 2×2 block here).
        int worst = 0;
        std::string where;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (y % kPatch < 8 || y % kPatch >= kPatch - 8 || x % kPatch < 8 ||
                    x % kPatch >= kPatch - 8) {
                    continue;
                }
                const uint8_t* got = p.row(y) + x * 4;
                const uint8_t* want = expected.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(got[c]) - int(want[c]));
                    if (d > worst) {
                        worst = d;
                        where = "patch " + std::to_string((y / kPatch) * kColumns + x / kPatch) +
                                " channel " + "BGR"[c] + ": " + std::to_string(got[c]) + " instead of " +
                                std::to_string(want[c]);
                    }
                }
            }
        }
        EXPECT_LE(worst, 1) << where;
    }
}

} // namespace
} // namespace qv
