// The capture target's pure rules: the output size of each quality, the screen a rectangle belongs to,
// the geometry of a window recording, and the elapsed-time text.

#include "app/AppState.h"
#include "app/CaptureTarget.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct SizeCase {
    QualityPreset quality;
    double width, height; // unlimited size in pixels
    double expectedWidth, expectedHeight;
};

TEST(CaptureOutputSize, FollowsTheQualityBoundAndStaysEven) {
    const SizeCase cases[] = {
        {QualityPreset::p4k, 5120, 2880, 3840, 2160},       // a 2560 x 1440 display at scale 2
        {QualityPreset::p1080, 2880, 1800, 1728, 1080},     // 1440 x 900 at scale 2
        {QualityPreset::p1080, 3024, 1964, 1662, 1080},     // 1512 x 982 at scale 2: the height limits
        {QualityPreset::p720, 3000, 721, 1280, 306},        // a wide region: the width limits
        {QualityPreset::auto_, 1511, 983, 1510, 982},       // no bound, odd sides made even
        {QualityPreset::p2k, 1920, 1080, 1920, 1080},       // within the bound: kept
        {QualityPreset::p720, 1280, 720, 1280, 720},        // exactly on the bound
        {QualityPreset::p1080, 1920.7, 1080.9, 1920, 1080}, // unlimited size truncated first
    };
    for (const SizeCase& c : cases) {
        const Size size = captureOutputSize(c.quality, c.width, c.height);
        EXPECT_EQ(size.width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

ShareableDisplay screen(uint32_t id, Rect frame, bool primary = false) {
    return ShareableDisplay{id, "S" + std::to_string(id), frame, primary};
}

TEST(BestScreen, LargestOverlapWinsAndTheEarlierScreenWinsTies) {
    const std::vector<ShareableDisplay> screens = {screen(0, Rect(0, 0, 1920, 1080)),
                                                   screen(1, Rect(1920, 0, 1920, 1080))};
    struct Case {
        Rect rect;
        std::optional<size_t> expected;
    } cases[] = {
        {Rect(100, 100, 400, 300), 0}, {Rect(2000, 100, 400, 300), 1},
        {Rect(1800, 0, 400, 300), 1},  // 120 px on the first, 280 on the second
        {Rect(1720, 0, 400, 300), 0},  // 200 and 200: the first
        {Rect(5000, 5000, 10, 10), 0}, // on no screen: the first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bestScreen(c.rect, screens), c.expected) << c.rect.minX();
    }
    EXPECT_EQ(bestScreen(Rect(0, 0, 10, 10), {}), std::nullopt);
}

TEST(CaptureGeometryOfAWindow, CropIsTheWindowAndTheDisplayTheOneItOverlapsMost) {
    const std::vector<ShareableDisplay> screens = {screen(0, Rect(0, 0, 1920, 1080), true),
                                                   screen(1, Rect(1920, 0, 1280, 1024))};
    const ShareableWindow window{42, "Editor", Rect(2000, 100, 800, 600), true, {}, {}, {}};
    const CaptureGeometry onSecond = captureGeometry(RecordingMode::window, window, Size{800, 600}, screens);
    EXPECT_EQ(onSecond.mode, RecordingMode::window);
    EXPECT_EQ(onSecond.cropRect, window.frame);
    EXPECT_EQ(onSecond.displayFrame, screens[1].frame);
    EXPECT_EQ(onSecond.outputPixelSize.width, 800);

    const CaptureGeometry none = captureGeometry(RecordingMode::window, std::nullopt, Size{2, 2}, screens);
    EXPECT_EQ(none.cropRect, screens[0].frame);
    EXPECT_EQ(none.displayFrame, screens[0].frame);

    const CaptureGeometry noScreens = captureGeometry(RecordingMode::window, std::nullopt, Size{2, 2}, {});
    EXPECT_EQ(noScreens.cropRect, Rect());
}

TEST(MainOrFirstScreen, ThePrimaryMonitorElseTheFirst) {
    EXPECT_EQ(mainOrFirstScreen({}), std::nullopt);
    EXPECT_EQ(mainOrFirstScreen({screen(0, Rect(0, 0, 10, 10)), screen(1, Rect(10, 0, 10, 10))}), 0u);
    EXPECT_EQ(mainOrFirstScreen({screen(0, Rect(0, 0, 10, 10)), screen(1, Rect(10, 0, 10, 10), true)}), 1u);
}

TEST(RegionInDesktop, AddsTheScreenOrigin) {
    EXPECT_EQ(regionInDesktop({Rect(100, 50, 400, 300), 0}, Rect(0, 0, 1440, 900)), Rect(100, 50, 400, 300));
    EXPECT_EQ(regionInDesktop({Rect(100, 50, 400, 300), 1}, Rect(1920, 200, 1280, 1024)),
              Rect(2020, 250, 400, 300));
}

TEST(BaseStreamConfiguration, SizeFrameIntervalAndNoCursor) {
    const StreamConfiguration c60 = baseStreamConfiguration(Size{1920, 1080}, FrameRate::fps60);
    EXPECT_EQ(c60.width, 1920);
    EXPECT_EQ(c60.height, 1080);
    EXPECT_EQ(c60.minimumFrameInterval, MediaTime(1, 60));
    EXPECT_FALSE(c60.showsCursor);
    EXPECT_FALSE(c60.sourceRect.has_value());
    EXPECT_EQ(baseStreamConfiguration(Size{2, 2}, FrameRate::fps30).minimumFrameInterval, MediaTime(1, 30));
}

TEST(ElapsedTimeText, MinutesAndSecondsWithoutHours) {
    const std::pair<qint64, const char*> cases[] = {{0, "00:00"},    {59, "00:59"},    {60, "01:00"},
                                                    {3600, "60:00"}, {6000, "100:00"}, {6061, "101:01"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(AppRecording::elapsedTimeText(seconds).toStdString(), text);
    }
}

} // namespace
} // namespace qv
