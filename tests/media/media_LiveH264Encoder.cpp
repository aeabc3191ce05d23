#include "media/ColorConversion.h"
#include "media/LiveH264Encoder.h"

#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace qv {

namespace {

using test::TemporaryFolder;

struct I420 {
    int width, height;
    std::vector<uint8_t> y, u, v;
    I420(int w, int h)
        : width(w)
        , height(h)
        , y(static_cast<size_t>(w) * h)
        , u(static_cast<size_t>(w / 2) * (h / 2))
        , v(static_cast<size_t>(w / 2) * (h / 2)) {}
    uint8_t* planes[3] = {};
    int strides[3] = {};
    void point() {
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
        strides[0] = width;
        strides[1] = strides[2] = width / 2;
    }
};

// Screen-like content that moves: bars, a gradient and a block of noise, different in every frame.
std::vector<uint8_t> paint(int width, int height, int stride, int index) {
    std::vector<uint8_t> bgra(static_cast<size_t>(stride) * height, 0);
    std::minstd_rand random(static_cast<unsigned>(index + 1));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgra[static_cast<size_t>(y) * stride + x * 4];
            const bool bar = ((x + index * 9) / 24) % 4 == 0;
            const bool noise = x > width / 2 && x < width / 2 + 64 && y > height / 3 && y < height / 3 + 64;
            const auto grey = static_cast<uint8_t>(random() & 0xFF);
            p[0] = noise ? grey : static_cast<uint8_t>(bar ? 40 : (x + index) & 0xFF);
            p[1] = noise ? grey : static_cast<uint8_t>(bar ? 200 : (y * 2) & 0xFF);
            p[2] = noise ? grey : static_cast<uint8_t>(bar ? 90 : (x + y) & 0xFF);
            p[3] = 255;
        }
    }
    return bgra;
}

double lumaPsnr(const uint8_t* a, const uint8_t* b, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(count);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Large pictures are converted in two halves on two threads: the halves must meet exactly (a split on an
// odd row would shift every chroma row of the lower half), so the result equals one whole conversion.
TEST(LiveH264Encoder, SplitConversionEqualsOneWholeConversion) {
    struct Case {
        int width, height, stridePadding;
    };
    for (const Case c : {Case{1280, 720, 0}, Case{1280, 726, 32}, Case{1920, 1082, 64}, Case{640, 360, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        LiveH264Encoder::Settings settings;
        settings.width = c.width;
        settings.height = c.height;
        LiveH264Encoder encoder(settings);
        const int stride = c.width * 4 + c.stridePadding;
        const auto bgra = paint(c.width, c.height, stride, 3);
        I420 whole(c.width, c.height), split(c.width, c.height);
        whole.point();
        split.point();
        convertBgraToI420Bt709(bgra.data(), stride, c.width, c.height, whole.y.data(), whole.strides[0],
                               whole.u.data(), whole.strides[1], whole.v.data(), whole.strides[2]);
        for (int round = 0; round < 2; ++round) { // the helper thread serves more than one picture
            std::fill(split.y.begin(), split.y.end(), 0);
            std::fill(split.u.begin(), split.u.end(), 0);
            encoder.convertFromBgra(bgra.data(), stride, split.planes, split.strides);
            EXPECT_EQ(split.y, whole.y);
            EXPECT_EQ(split.u, whole.u);
            EXPECT_EQ(split.v, whole.v);
        }
    }
}

// A screen recording converts only what changed since the last picture into the planes it keeps: the
// result must equal converting the whole new picture, also for changes on odd pixels (their 2×2 blocks
// share chroma with unchanged neighbours), at the edges, partly outside, empty, and large enough to be
// split between two threads.
TEST(LiveH264Encoder, ConvertingOnlyTheChangedAreaGivesTheWholeConversion) {
    const int width = 1920, height = 1080, stride = width * 4 + 64;
    LiveH264Encoder::Settings settings;
    settings.width = width;
    settings.height = height;
    LiveH264Encoder encoder(settings);
    const PixelArea areas[] = {{101, 51, 7, 3},        {0, 0, 1, 1},         {1913, 1075, 7, 5},
                               {1800, 1000, 400, 300}, {-20, -10, 45, 31},   {500, 300, 0, 0},
                               {101, 51, 1500, 900},   {0, 0, width, height}};
    auto before = paint(width, height, stride, 1);
    I420 kept(width, height);
    kept.point();
    encoder.convertFromBgra(before.data(), stride, kept.planes, kept.strides);
    std::minstd_rand random(5);
    for (const PixelArea& area : areas) {
        SCOPED_TRACE(std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                     std::to_string(area.width) + "x" + std::to_string(area.height));
        auto after = before;
        for (int y = std::max(0, area.y); y < std::min(height, area.y + area.height); ++y) {
            for (int x = std::max(0, area.x); x < std::min(width, area.x + area.width); ++x) {
                for (int k = 0; k < 3; ++k) {
                    after[static_cast<size_t>(y) * stride + x * 4 + k] = static_cast<uint8_t>(random());
                }
            }
        }
        encoder.convertFromBgra(after.data(), stride, kept.planes, kept.strides, area);
        I420 whole(width, height);
        whole.point();
        convertBgraToI420Bt709(after.data(), stride, width, height, whole.y.data(), whole.strides[0],
                               whole.u.data(), whole.strides[1], whole.v.data(), whole.strides[2]);
        EXPECT_EQ(kept.y, whole.y);
        EXPECT_EQ(kept.u, whole.u);
        EXPECT_EQ(kept.v, whole.v);
        before = std::move(after);
    }
}

// A stream whose effort changes while it runs (deblocking off, 8×8 transform off, and back) stays one
// valid stream: every frame decodes, close to what went in; with CAVLC (high picture rates) as well.
TEST(LiveH264Encoder, EffortStepsKeepOneDecodableStream) {
    struct Case {
        int fpsNumerator;
        bool cabac;
    };
    for (const Case c : {Case{30, true}, Case{300, false}}) {
        SCOPED_TRACE(c.fpsNumerator);
        TemporaryFolder folder;
        const int width = 1280, height = 720, frames = 24;
        LiveH264Encoder::Settings settings;
        settings.width = width;
        settings.height = height;
        settings.fpsNumerator = c.fpsNumerator;
        settings.averageBitRate = int64_t{8'000'000} * c.fpsNumerator / 30; // the same bits a frame
        settings.maxKeyFrameInterval = 100;
        settings.threads = 2;
        LiveH264Encoder encoder(settings);
        encoder.setSheddingEnabled(false);
        EXPECT_EQ(encoder.usesCabac(), c.cabac);

        const auto file = folder.path() / "live.h264";
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(encoder.headers().data()),
                  static_cast<std::streamsize>(encoder.headers().size()));
        std::vector<std::vector<uint8_t>> sourceLuma;
        const int levels[frames] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 0, 0, 2, 2, 0, 0, 0, 0};
        std::vector<LiveH264Encoder::Packet> packets;
        for (int i = 0; i < frames; ++i) {
            encoder.setEffortLevel(levels[i]);
            const auto bgra = paint(width, height, width * 4, i);
            I420 picture(width, height);
            picture.point();
            convertBgraToI420Bt709(bgra.data(), width * 4, width, height, picture.y.data(),
                                   picture.strides[0], picture.u.data(), picture.strides[1], picture.v.data(),
                                   picture.strides[2]);
            sourceLuma.push_back(picture.y);
            ASSERT_TRUE(encoder.append(bgra.data(), width * 4, std::nullopt, i * 2000, 0, packets));
        }
        ASSERT_TRUE(encoder.flush(packets));
        for (const auto& packet : packets) {
            out.write(reinterpret_cast<const char*>(packet.data.data()),
                      static_cast<std::streamsize>(packet.data.size()));
        }
        out.close();
        const auto statistics = encoder.statistics();
        EXPECT_EQ(statistics.frames[0], 10u);
        EXPECT_EQ(statistics.frames[1], 6u);
        EXPECT_EQ(statistics.frames[2], 8u);
        EXPECT_EQ(statistics.sheds, 3u);
        EXPECT_EQ(statistics.restores, 3u);

        const auto decoded = test::decodeRawVideo(file, "yuv420p");
        const size_t frameBytes = static_cast<size_t>(width) * height * 3 / 2;
        ASSERT_EQ(decoded.size(), frameBytes * frames);
        for (int i = 0; i < frames; ++i) {
            EXPECT_GT(lumaPsnr(decoded.data() + frameBytes * i, sourceLuma[i].data(), sourceLuma[i].size()),
                      30.0)
                << "frame " << i;
        }
    }
}

// Frames are converted while the one before is encoded, into two pictures that take turns, each brought
// up to date with only the changes since it was last filled: every frame must come out, in order, showing
// exactly its own picture. A block moves across a still background (its old place must be cleared in the
// picture that held it two frames ago), some frames repeat the last picture (nothing changed), one is
// changed anywhere.
TEST(LiveH264Encoder, PipelinedFramesDecodeInOrderWithTheirChangesOnly) {
    TemporaryFolder folder;
    const int width = 1280, height = 720, stride = width * 4 + 32, frames = 40, block = 45;
    LiveH264Encoder::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.maxKeyFrameInterval = 1000; // one key frame: every later picture rests on the ones before
    settings.threads = 2;
    LiveH264Encoder encoder(settings);
    encoder.setSheddingEnabled(false);
    const auto background = paint(width, height, stride, 0);
    auto blockAt = [&](int i) { return PixelArea{31 + 29 * i, 101 + (i % 4) * 13, block, block}; };
    auto place = [](int i) { return i % 5 == 4 ? i - 1 : i; }; // every fifth frame repeats the one before
    std::vector<std::vector<uint8_t>> sources;
    std::vector<LiveH264Encoder::Packet> packets;
    for (int i = 0; i < frames; ++i) {
        auto bgra = background;
        const PixelArea at = blockAt(place(i));
        for (int y = at.y; y < at.y + at.height; ++y) {
            for (int x = at.x; x < at.x + at.width; ++x) {
                uint8_t* p = &bgra[static_cast<size_t>(y) * stride + x * 4];
                p[0] = p[1] = p[2] = static_cast<uint8_t>(250 - 4 * place(i));
            }
        }
        std::optional<PixelArea> changed;
        if (i == 0 || i == 23) {
            changed = std::nullopt; // anywhere
        } else if (place(i) != i) {
            changed = PixelArea{}; // the same picture again
        } else {
            const PixelArea before = blockAt(place(i - 1));
            const int left = std::min(before.x, at.x), top = std::min(before.y, at.y);
            changed = PixelArea{left, top, std::max(before.x, at.x) + block - left,
                                std::max(before.y, at.y) + block - top};
        }
        ASSERT_TRUE(encoder.append(bgra.data(), stride, changed, i * 2000, 0, packets));
        sources.push_back(std::move(bgra));
    }
    ASSERT_TRUE(encoder.flush(packets));
    const auto file = folder.path() / "pipelined.h264";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(encoder.headers().data()),
                  static_cast<std::streamsize>(encoder.headers().size()));
        for (const auto& packet : packets) {
            out.write(reinterpret_cast<const char*>(packet.data.data()),
                      static_cast<std::streamsize>(packet.data.size()));
        }
    }
    EXPECT_EQ(packets.size(), static_cast<size_t>(frames));

    const auto decoded = test::decodeRawVideo(file, "yuv420p");
    const size_t frameBytes = static_cast<size_t>(width) * height * 3 / 2;
    ASSERT_EQ(decoded.size(), frameBytes * frames);
    // The block's place in this frame and its places in the frames before: each must look as it does in
    // this frame's source (the block here, the background where it was).
    auto meanDifference = [&](const uint8_t* a, const std::vector<uint8_t>& b, const PixelArea& r) {
        double sum = 0;
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x) {
                sum += std::abs(int{a[static_cast<size_t>(y) * width + x]} -
                                int{b[static_cast<size_t>(y) * width + x]});
            }
        }
        return sum / (r.width * r.height);
    };
    for (int i = 0; i < frames; ++i) {
        I420 source(width, height);
        source.point();
        convertBgraToI420Bt709(sources[i].data(), stride, width, height, source.y.data(), source.strides[0],
                               source.u.data(), source.strides[1], source.v.data(), source.strides[2]);
        const uint8_t* luma = decoded.data() + frameBytes * i;
        EXPECT_GT(lumaPsnr(luma, source.y.data(), source.y.size()), 30.0) << "frame " << i;
        for (int back = 0; back <= 3 && back <= i; ++back) {
            EXPECT_LT(meanDifference(luma, source.y, blockAt(place(i - back))), 6.0)
                << "frame " << i << ", the block's place " << back << " frames before";
        }
    }
}

} // namespace qv
