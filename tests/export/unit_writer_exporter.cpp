#include "export/SessionAssetComposerError.h"
#include "export/SessionAssetWriterExporter.h"

#include <gtest/gtest.h>

namespace qv {

using Exporter = SessionAssetWriterExporter;

TEST(SessionAssetWriterExporter, FrameTimesLieOnTheCompositionGrid) {
    struct Case {
        const char* name;
        MediaTime duration;
        MediaTime frameDuration;
        size_t count;
        int64_t last; // in 1/600 s
        int64_t step;
    };
    const std::vector<Case> cases{
        {"1 s at 30 fps", {600, 600}, {1, 30}, 30, 580, 20},
        {"1 s at 60 fps", {1, 1}, {1, 60}, 60, 590, 10},
        {"1/7 s rounds to 86/600", {600, 600}, {1, 7}, 7, 516, 86},
        {"a duration off the grid rounds first", {1001, 1000}, {1, 30}, 31, 600, 20},
        {"half a tick rounds away from zero", {1, 1200}, {1, 1200}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto times = Exporter::frameTimes(c.duration, c.frameDuration);
        ASSERT_EQ(times.size(), c.count);
        EXPECT_EQ(times.front(), MediaTime(0, 600));
        EXPECT_EQ(times.back().value, c.last);
        EXPECT_EQ(times.back().timescale, 600);
        if (times.size() > 1) {
            EXPECT_EQ(times[1].value - times[0].value, c.step);
        }
    }
    EXPECT_TRUE(Exporter::frameTimes({0, 600}, {1, 30}).empty());
    EXPECT_TRUE(Exporter::frameTimes({600, 600}, {0, 30}).empty());
    EXPECT_TRUE(Exporter::frameTimes(MediaTime::invalid(), {1, 30}).empty());
    EXPECT_TRUE(Exporter::frameTimes({600, 600}, MediaTime::invalid()).empty());
    EXPECT_TRUE(Exporter::frameTimes({-600, 600}, {1, 30}).empty());
}

TEST(SessionAssetWriterExporter, VideoSettingsFollowSizeAndRate) {
    struct Case {
        Size size;
        MediaTime frameDuration;
        int64_t bitRate;
        int rate;
    };
    const std::vector<Case> cases{
        {{1920, 1080}, {1, 30}, 3'110'400, 30},
        {{1920, 1080}, {1, 60}, 6'220'800, 60},
        {{1280, 720}, {1, 30}, 2'500'000, 30}, // the floor
        {{3840, 2160}, {10, 600}, 24'883'200, 60},
        {{1920, 1080}, {0, 600}, 3'110'400, 30},      // no usable duration: 30 fps
        {{640, 360}, {2, 1}, 2'500'000, 1},           // slower than 1 fps counts as 1
        {{1920, 1080}, {1001, 30000}, 3'107'292, 30}, // 29.97 fps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " " +
                     std::to_string(c.frameDuration.value) + "/" + std::to_string(c.frameDuration.timescale));
        const VideoTrackSettings s = Exporter::videoOutputSettings(c.size, c.frameDuration);
        EXPECT_EQ(s.codec, VideoCodec::H264);
        EXPECT_EQ(s.width, static_cast<int>(c.size.width));
        EXPECT_EQ(s.height, static_cast<int>(c.size.height));
        EXPECT_EQ(s.averageBitRate, c.bitRate);
        EXPECT_EQ(s.expectedFrameRate, c.rate);
        EXPECT_EQ(s.maxKeyFrameInterval, c.rate);
        EXPECT_FALSE(s.expectsMediaDataInRealTime);
    }
}

TEST(SessionAssetWriterExporter, OutputTypeByExtension) {
    EXPECT_EQ(Exporter::outputFileType("/a/b.mp4"), MediaFileType::MPEG4);
    EXPECT_EQ(Exporter::outputFileType("/a/B.MP4"), MediaFileType::MPEG4);
    EXPECT_EQ(Exporter::outputFileType("/a/b.mov"), MediaFileType::QuickTimeMovie);
    EXPECT_EQ(Exporter::outputFileType("/a/b.MoV"), MediaFileType::QuickTimeMovie);
    for (const char* refused : {"/a/b.m4v", "/a/b", "/a/b.mp4.part", "/a/.mp4x"}) {
        try {
            Exporter::outputFileType(refused);
            ADD_FAILURE() << refused;
        } catch (const SessionAssetComposerError& error) {
            EXPECT_EQ(error.kind(), SessionAssetComposerError::Kind::unsupportedOutputType) << refused;
            EXPECT_STREQ(error.what(), "This recording format can't be exported with the current settings.");
        }
    }
}

TEST(SessionAssetWriterExporter, EncodedSizeIsEven) {
    struct Case {
        Size render;
        Size encoded;
    };
    const std::vector<Case> cases{
        {{1920, 1080}, {1920, 1080}},
        {{321, 181}, {320, 180}},
        {{1919.6, 1080.9}, {1918, 1080}},
        {{3, 3}, {2, 2}},
        {{1, 0}, {2, 2}},
        {{NAN, 200}, {2, 200}},
    };
    for (const Case& c : cases) {
        const Size e = Exporter::encodedSize(c.render);
        EXPECT_EQ(e.width, c.encoded.width) << c.render.width;
        EXPECT_EQ(e.height, c.encoded.height) << c.render.height;
    }
}

TEST(SessionAssetWriterExporter, AGpuKeepsTheGlRendererAndASoftwareRasteriserDrawsOnTheCpu) {
    struct Case {
        ExportRenderer choice;
        bool softwareRasteriser;
        bool cpu;
    };
    const Case cases[] = {
        {ExportRenderer::automatic, false, false}, {ExportRenderer::automatic, true, true},
        {ExportRenderer::gl, true, false},         {ExportRenderer::gl, false, false},
        {ExportRenderer::cpu, false, true},        {ExportRenderer::cpu, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionAssetWriterExporter::drawsOnCpu(c.choice, c.softwareRasteriser), c.cpu)
            << static_cast<int>(c.choice) << " " << c.softwareRasteriser;
    }
    const int threads = SessionAssetWriterExporter::cpuRendererThreads();
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 4);
}

} // namespace qv
