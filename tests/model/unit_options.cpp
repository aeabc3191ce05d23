#include "model/CanvasAspectRatio.h"
#include "model/FrameRate.h"
#include "model/QualityPreset.h"
#include "model/RecordingMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

template <class E> std::vector<std::string> rawValues() {
    std::vector<std::string> out;
    for (E value : allCases<E>()) {
        out.emplace_back(rawValue(value));
    }
    return out;
}

TEST(RecordingOptions, RawValuesInMenuOrder) {
    EXPECT_EQ(rawValues<QualityPreset>(), (std::vector<std::string>{"Auto", "720p", "1080p", "2K", "4K"}));
    EXPECT_EQ(rawValues<FrameRate>(), (std::vector<std::string>{"30 fps", "60 fps"}));
    EXPECT_EQ(rawValues<RecordingMode>(), (std::vector<std::string>{"Screen", "Window", "Region"}));
    EXPECT_EQ(rawValues<CanvasAspectRatio>(),
              (std::vector<std::string>{"original", "wide", "classic", "square", "vertical", "tall"}));
    std::vector<std::string> labels;
    for (CanvasAspectRatio ratio : allCases<CanvasAspectRatio>()) {
        labels.emplace_back(label(ratio));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Original", "16:9", "4:3", "1:1", "9:16", "3:4"}));
}

TEST(RecordingOptions, FromRawValueIsExact) {
    EXPECT_EQ(fromRawValue<QualityPreset>("Auto"), QualityPreset::auto_);
    EXPECT_EQ(fromRawValue<QualityPreset>("2K"), QualityPreset::p2k);
    EXPECT_EQ(fromRawValue<FrameRate>("60 fps"), FrameRate::fps60);
    EXPECT_EQ(fromRawValue<RecordingMode>("Region"), RecordingMode::region);
    EXPECT_EQ(fromRawValue<CanvasAspectRatio>("vertical"), CanvasAspectRatio::vertical);
    for (const char* bad :
         {"auto", "AUTO", "720P", " 720p", "60fps", "60 FPS", "screen", "Wide", "16:9", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fromRawValue<QualityPreset>(bad));
        EXPECT_FALSE(fromRawValue<FrameRate>(bad));
        EXPECT_FALSE(fromRawValue<RecordingMode>(bad));
        EXPECT_FALSE(fromRawValue<CanvasAspectRatio>(bad));
    }
}

TEST(RecordingOptions, BoundsAndRates) {
    EXPECT_EQ(maximumSize(QualityPreset::auto_), std::nullopt);
    EXPECT_EQ(maximumSize(QualityPreset::p720), (Size{1280, 720}));
    EXPECT_EQ(maximumSize(QualityPreset::p1080), (Size{1920, 1080}));
    EXPECT_EQ(maximumSize(QualityPreset::p2k), (Size{2560, 1440}));
    EXPECT_EQ(maximumSize(QualityPreset::p4k), (Size{3840, 2160}));
    EXPECT_EQ(boundedSize(QualityPreset::auto_, Size{7680, 4320}), (Size{7680, 4320}));
    // The height alone exceeds the 720p bound, so both sides scale by 720/800.
    EXPECT_EQ(boundedSize(QualityPreset::p720, Size{1280, 800}), (Size{1280 * (720.0 / 800), 720}));
    EXPECT_EQ(boundedSize(QualityPreset::p1080, Size{3840, 2160}), (Size{1920, 1080}));
    EXPECT_EQ(boundedSize(QualityPreset::p1080, Size{1000, 500}), (Size{1000, 500})); // never enlarged
    EXPECT_EQ(boundedSize(QualityPreset::p4k, Size{3840, 2160}), (Size{3840, 2160}));
    EXPECT_EQ(framesPerSecond(FrameRate::fps30), 30);
    EXPECT_EQ(framesPerSecond(FrameRate::fps60), 60);
    EXPECT_EQ(*targetRatio(CanvasAspectRatio::wide), 1.7777777777777777);
    EXPECT_EQ(*targetRatio(CanvasAspectRatio::classic), 1.3333333333333333);
    EXPECT_EQ(*targetRatio(CanvasAspectRatio::vertical), 0.5625);
}

TEST(RecordingOptions, JsonUsesRawValues) {
    nlohmann::json j = RecordingMode::window;
    EXPECT_EQ(j, "Window");
    j = QualityPreset::auto_;
    EXPECT_EQ(j, "Auto");
    EXPECT_EQ(nlohmann::json("60 fps").get<FrameRate>(), FrameRate::fps60);
    EXPECT_THROW(nlohmann::json("auto").get<QualityPreset>(), JsonError);
    EXPECT_THROW(nlohmann::json(1).get<RecordingMode>(), JsonError);
}

struct CanvasCase {
    double w, h;
    CanvasAspectRatio ratio;
    double cw, ch;
};

TEST(CanvasSize, WorkedValues) {
    using R = CanvasAspectRatio;
    const std::vector<CanvasCase> cases = {
        {3024, 1964, R::original, 2216, 1440},
        {3024, 1964, R::wide, 2560, 1440},
        {3024, 1964, R::classic, 1920, 1440},
        {3024, 1964, R::square, 1440, 1440},
        {3024, 1964, R::vertical, 1440, 2560},
        {3024, 1964, R::tall, 1440, 1920},
        {1280, 800, R::wide, 1422, 800},
        {801, 601, R::original, 800, 600},
        {1081, 1081, R::wide, 1922, 1080},
        {1081, 1081, R::original, 1080, 1080},
        {1920, 1080, R::wide, 1920, 1080},
        {1920, 1080, R::original, 1920, 1080},
        {1000, 1000, R::square, 1000, 1000},
        {1000, 1000, R::tall, 1000, 1332}, // grown to 1333.33, rounded to 1333, made even
        {1080, 1920, R::vertical, 1080, 1920},
        {5120, 2880, R::wide, 2560, 1440},
        {3, 3, R::original, 2, 2},
    };
    for (const CanvasCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::string(rawValue(c.ratio)));
        EXPECT_EQ(canvasSize(c.ratio, Size{c.w, c.h}), (Size{c.cw, c.ch}));
    }
}

TEST(CanvasSize, NonPositiveOrNanPassesThroughUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (CanvasAspectRatio ratio : allCases<CanvasAspectRatio>()) {
        SCOPED_TRACE(std::string(rawValue(ratio)));
        EXPECT_EQ(canvasSize(ratio, Size{0, 1081}), (Size{0, 1081}));
        EXPECT_EQ(canvasSize(ratio, Size{1081, -3}), (Size{1081, -3}));
        const Size nanSize = canvasSize(ratio, Size{nan, 1081});
        EXPECT_TRUE(std::isnan(nanSize.width));
        EXPECT_EQ(nanSize.height, 1081);
        EXPECT_EQ(canvasSize(ratio, Size{1081, nan}).width, 1081);
    }
}

TEST(CanvasSize, ThinSourceKeepsAnEncodableSide) {
    // 2560 × 1 scales by 1 and rounds its short side to 1, then to an even 0; it is kept at 2 instead.
    EXPECT_EQ(canvasSize(CanvasAspectRatio::original, Size{2560, 1}), (Size{2560, 2}));
    EXPECT_EQ(canvasSize(CanvasAspectRatio::original, Size{1, 1}), (Size{2, 2}));
    EXPECT_EQ(canvasSize(CanvasAspectRatio::original, Size{5000, 1}), (Size{2560, 2}));
}

} // namespace
} // namespace qv
