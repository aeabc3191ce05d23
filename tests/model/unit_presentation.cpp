#include "model/PreviewConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(PreviewConfiguration, Defaults) {
    const PreviewConfiguration c;
    EXPECT_EQ(c.backgroundStyle, BackgroundStyle::paintingVarelWaterLilies);
    EXPECT_EQ(rawValue(c.backgroundStyle), "Varel \xC2\xB7 Water Lilies");
    EXPECT_EQ(c.backgroundPadding, 0.08);
    EXPECT_EQ(c.screenCornerRadius, 0.012);
    EXPECT_EQ(c.backgroundShadowDepth, 0.42);
    EXPECT_EQ(c.canvasAspectRatio, CanvasAspectRatio::original);
    EXPECT_EQ(c.customBackgroundImagePath, std::nullopt);
    EXPECT_TRUE(c.customBackgrounds.empty());
    EXPECT_EQ(c.selectedCustomBackgroundID, std::nullopt);
    EXPECT_EQ(c.cursorConfiguration, CursorEditConfiguration{});
    EXPECT_EQ(c.webcamAnchor, WebcamOverlayAnchor::bottomRight);
    EXPECT_EQ(c.webcamFrameType, WebcamOverlayFrameType::square);
    EXPECT_EQ(c.webcamRoundness, 0.68);
    EXPECT_EQ(c.webcamSize, 0.35);
    EXPECT_TRUE(c.webcamOverlayEnabled);
    EXPECT_EQ(c.normalized(), c);
}

TEST(PreviewConfiguration, Normalized) {
    using Set = std::function<void(PreviewConfiguration&, double)>;
    using Get = std::function<double(const PreviewConfiguration&)>;
    struct Field {
        const char* name;
        Set set;
        Get get;
        std::vector<std::pair<double, double>> inOut;
    };
    const std::vector<Field> fields = {
        {"padding",
         [](auto& c, double v) { c.backgroundPadding = v; },
         [](auto& c) { return c.backgroundPadding; },
         {{0.35, 0.2}, {-0.1, 0}, {0.05, 0.05}, {0.2, 0.2}}},
        {"corner radius",
         [](auto& c, double v) { c.screenCornerRadius = v; },
         [](auto& c) { return c.screenCornerRadius; },
         {{0.1, 0.04}, {-1, 0}, {0.03, 0.03}}},
        {"shadow",
         [](auto& c, double v) { c.backgroundShadowDepth = v; },
         [](auto& c) { return c.backgroundShadowDepth; },
         {{1.5, 1}, {-0.2, 0}, {0.7, 0.7}}},
        {"webcam roundness",
         [](auto& c, double v) { c.webcamRoundness = v; },
         [](auto& c) { return c.webcamRoundness; },
         {{2, 1}, {-0.5, 0}, {0.3, 0.3}}},
        {"webcam size",
         [](auto& c, double v) { c.webcamSize = v; },
         [](auto& c) { return c.webcamSize; },
         {{0.05, 0.12}, {0.9, 0.5}, {0.2, 0.2}}},
        {"cursor size",
         [](auto& c, double v) { c.cursorConfiguration.size = v; },
         [](auto& c) { return c.cursorConfiguration.size; },
         {{0.5, 0.8}, {7, 5}, {2.5, 2.5}}},
    };
    for (const Field& field : fields) {
        for (const auto& [in, out] : field.inOut) {
            SCOPED_TRACE(std::string(field.name) + " " + std::to_string(in));
            PreviewConfiguration c;
            field.set(c, in);
            const PreviewConfiguration original = c;
            const PreviewConfiguration n = c.normalized();
            EXPECT_EQ(field.get(n), out);
            EXPECT_EQ(c, original); // the input is not changed
            PreviewConfiguration expected;
            field.set(expected, out);
            EXPECT_EQ(n, expected); // nothing else changed
            EXPECT_EQ(n.normalized(), n);
        }
    }
}

TEST(PreviewConfiguration, NormalizedKeepsEverythingElse) {
    PreviewConfiguration c;
    c.backgroundStyle = BackgroundStyle::custom;
    c.canvasAspectRatio = CanvasAspectRatio::vertical;
    c.customBackgroundImagePath = "/tmp/bg.png";
    c.customBackgrounds = {{Uuid::random(), CustomBackgroundItem::Solid{"#101010"}}};
    c.selectedCustomBackgroundID = c.customBackgrounds[0].id;
    c.cursorConfiguration.spring.stiffness = 9000; // the spring is not clamped
    c.cursorConfiguration.hideNotMovingCursorAfterMs = std::nullopt;
    c.webcamAnchor = WebcamOverlayAnchor::topCenter;
    c.webcamFrameType = WebcamOverlayFrameType::rectangle;
    c.webcamOverlayEnabled = false;
    EXPECT_EQ(c.normalized(), c);
}

TEST(PreviewConfiguration, Equality) {
    const CustomBackgroundItem a{Uuid::random(), CustomBackgroundItem::Solid{"#111111"}};
    const CustomBackgroundItem b{Uuid::random(), CustomBackgroundItem::Image{"/tmp/b.png"}};
    PreviewConfiguration one;
    one.customBackgrounds = {a, b};
    PreviewConfiguration two = one;
    EXPECT_EQ(one, two);

    two.customBackgrounds = {b, a};
    EXPECT_NE(one, two) << "order of the user backgrounds counts";

    two = one;
    two.selectedCustomBackgroundID = a.id;
    EXPECT_NE(one, two) << "none versus a selection";

    two = one;
    two.cursorConfiguration.hideNotMovingCursorAfterMs = std::nullopt;
    EXPECT_NE(one, two) << "the cursor configuration field by field";

    two = one;
    two.customBackgrounds[1].kind = CustomBackgroundItem::Image{"/tmp/c.png"};
    EXPECT_NE(one, two) << "item kinds compare";

    PreviewConfiguration withNan;
    withNan.backgroundPadding = std::nan("");
    EXPECT_NE(withNan, withNan) << "a NaN is never equal";
}

TEST(PreviewConfiguration, SeedWebcamFromSessionLayout) {
    struct Case {
        const char* name;
        WebcamOverlayLayout layout;
        bool enabled;
        WebcamOverlayAnchor anchor;
        double size;
    };
    const std::vector<Case> cases = {
        {"recording default", *defaultWebcamFrame(Rect(0, 0, 1920, 1080)), true,
         WebcamOverlayAnchor::bottomRight, 0.35},
        {"small at top left",
         {0.05, 0.05, 0.1, 0.1, false, WebcamOverlayFrameType::rectangle, 0.2, 0.05},
         false,
         WebcamOverlayAnchor::topLeft,
         0.12},
        {"large in the middle",
         {0.3, 0.3, 0.4, 0.4, true, WebcamOverlayFrameType::square, 1.0, 0.8},
         true,
         WebcamOverlayAnchor::middleCenter,
         0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewConfiguration config;
        config.backgroundPadding = 0.1;
        config.seedWebcam(c.layout, c.enabled);
        EXPECT_EQ(config.webcamAnchor, c.anchor);
        EXPECT_EQ(config.webcamFrameType, c.layout.frameType);
        EXPECT_EQ(config.webcamRoundness, c.layout.roundness);
        EXPECT_EQ(config.webcamSize, c.size);
        EXPECT_EQ(config.webcamOverlayEnabled, c.enabled);
        EXPECT_EQ(config.backgroundPadding, 0.1);
    }
}

} // namespace
} // namespace qv
