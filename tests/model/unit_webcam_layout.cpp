#include "model/WebcamOverlayLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

using A = WebcamOverlayAnchor;
using F = WebcamOverlayFrameType;

WebcamOverlayLayout layout(double x, double y, double w, double h, F frameType = F::square,
                           double roundness = 0.68, double size = 0.35, bool mirrored = true) {
    return WebcamOverlayLayout{x, y, w, h, mirrored, frameType, roundness, size};
}

TEST(WebcamOverlayEnumerations, RawValuesInOrder) {
    std::vector<std::string> anchors;
    for (A anchor : allCases<A>()) {
        anchors.emplace_back(rawValue(anchor));
    }
    EXPECT_EQ(anchors,
              (std::vector<std::string>{"topLeft", "topCenter", "topRight", "middleLeft", "middleCenter",
                                        "middleRight", "bottomLeft", "bottomCenter", "bottomRight"}));
    EXPECT_EQ(rawValue(F::square), "square");
    EXPECT_EQ(rawValue(F::rectangle), "rectangle");
    EXPECT_EQ(fromRawValue<F>("Square"), std::nullopt);
}

TEST(WebcamOverlayLayout, Normalized) {
    struct Case {
        const char* name;
        WebcamOverlayLayout in;
        WebcamOverlayLayout out;
    };
    const std::vector<Case> cases = {
        {"width limit uses the origin before clamping", layout(-0.2, 0.5, 0.3, 0.3),
         layout(0, 0.5, 0.3, 0.3)},
        {"past the right and bottom edges", layout(0.9, 0.9, 0.3, 0.3), layout(0.9, 0.9, 1 - 0.9, 1 - 0.9)},
        {"negative size is standardised", layout(0.5, 0.5, -0.2, -0.1), layout(0.3, 0.4, 0.2, 0.1)},
        {"origin beyond the canvas", layout(1.5, -3, 0.2, 0.2), layout(1, 0, 0, 0.2)},
        {"roundness clamped, size kept", layout(0.1, 0.1, 0.2, 0.2, F::rectangle, 1.7, 0.9),
         layout(0.1, 0.1, 0.2, 0.2, F::rectangle, 1.0, 0.9)},
        {"negative roundness", layout(0.1, 0.1, 0.2, 0.2, F::square, -1),
         layout(0.1, 0.1, 0.2, 0.2, F::square, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.in.normalized(), c.out);
        EXPECT_EQ(c.out.normalized(), c.out);
    }
    const WebcamOverlayLayout unmirrored = layout(0, 0, 0.1, 0.1, F::square, 0.5, 0.2, false);
    EXPECT_FALSE(unmirrored.normalized().mirrored);
}

TEST(WebcamOverlayLayout, NearestAnchor) {
    struct Case {
        Rect rect;
        A anchor;
    };
    const std::vector<Case> cases = {
        {Rect(0.04, 0.04, 0.2, 0.2), A::topLeft},
        {Rect(0.4, 0.02, 0.2, 0.2), A::topCenter},
        {Rect(0.7, 0.1, 0.2, 0.2), A::topRight},
        {Rect(0.02, 0.4, 0.2, 0.2), A::middleLeft},
        {Rect(0.4, 0.4, 0.2, 0.2), A::middleCenter},
        {Rect(0.78, 0.4, 0.2, 0.2), A::middleRight},
        {Rect(0.04, 0.76, 0.2, 0.2), A::bottomLeft},
        {Rect(0.45, 0.8, 0.1, 0.18), A::bottomCenter},
        {Rect(0.819375, 0.71, 0.140625, 0.25), A::bottomRight},
        // Exactly halfway between topLeft and topCenter: the one listed first wins.
        {Rect(0.25, 0, 0, 0), A::topLeft},
        // Halfway between topCenter and topRight, below neither corner: topCenter comes first.
        {Rect(0.75, 0, 0, 0), A::topCenter},
        // The centre point of a zero-size rectangle at the canvas centre.
        {Rect(0.5, 0.5, 0, 0), A::middleCenter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.anchor)));
        EXPECT_EQ(nearestAnchor(c.rect), c.anchor);
    }
    // Canvas points follow the bounds they are taken in.
    EXPECT_EQ(nearestAnchor(Rect(90, 40, 10, 10), Rect(0, 0, 100, 50)), A::bottomRight);
}

TEST(WebcamOverlayLayout, ResolvedRect) {
    const Size hd{1920, 1080};
    struct Case {
        const char* name;
        WebcamOverlayLayout in;
        Size canvas;
        WebcamOverlayLayout out;
    };
    const double sq = 270.0 / 1920;
    const std::vector<Case> cases = {
        {"square at bottomRight", layout(0.8, 0.7, 0.15, 0.25, F::square, 0.68, 0.25), hd,
         layout(0.96 - sq, 0.71, sq, 0.25, F::square, 0.68, 0.25)},
        {"rectangle at bottomRight", layout(0.8, 0.7, 0.15, 0.25, F::rectangle, 0.68, 0.25), hd,
         layout(0.96 - sq, 0.96 - 270.0 / 1440, sq, 270.0 / 1440, F::rectangle, 0.68, 0.25)},
        {"size below the minimum", layout(0.01, 0.01, 0.1, 0.1, F::square, 0.68, 0.05), hd,
         layout(0.04, 0.04, 0.12 * 1080 / 1920, 0.12, F::square, 0.68, 0.12)},
        {"size above the maximum", layout(0.01, 0.01, 0.1, 0.1, F::square, 0.68, 0.8), hd,
         layout(0.04, 0.04, 540.0 / 1920, 0.5, F::square, 0.68, 0.5)},
        {"centred, roundness clamped", layout(0.45, 0.45, 0.1, 0.1, F::square, 3, 0.5), Size{1000, 1000},
         layout(0.25, 0.25, 0.5, 0.5, F::square, 1, 0.5)},
        {"empty canvas uses the size fraction", layout(0.9, 0.05, 0.1, 0.1, F::rectangle, 0.68, 0.3),
         Size{0, 0}, layout(0.96 - 0.3, 0.04, 0.3, 0.3, F::rectangle, 0.68, 0.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WebcamOverlayLayout resolved = c.in.resolvedRect(c.canvas);
        EXPECT_EQ(resolved, c.out);
        EXPECT_EQ(resolved.resolvedRect(c.canvas), resolved);
    }
}

TEST(WebcamOverlayLayout, PresentedRect) {
    struct Case {
        Rect overlay;
        F frameType;
        Rect presented;
    };
    const std::vector<Case> cases = {
        {Rect(10, 20, 100, 60), F::square, Rect(10 + 23, 20 + 3, 54, 54)},
        {Rect(10, 20, 100, 60), F::rectangle, Rect(13, 23, 94, 54)},
        {Rect(0, 0, 7, 200), F::square, Rect(0, 0, 7, 200)},
        {Rect(0, 0, 8, 8), F::rectangle, Rect(3, 3, 2, 2)},
        {Rect(0, 0, 1000, 600), F::rectangle, Rect(6, 6, 988, 588)},  // inset capped at 6
        {Rect(0, 0, 300, 400), F::square, Rect(4.5, 54.5, 291, 291)}, // 0.015 × 300 = 4.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay.toJson().dump());
        EXPECT_EQ(layout(0, 0, 0, 0, c.frameType).rect(c.overlay), c.presented);
    }
}

TEST(WebcamOverlayLayout, DefaultFrame) {
    const auto frame = defaultWebcamFrame(Rect(0, 0, 1920, 1080));
    ASSERT_TRUE(frame);
    const double nw = 0.35 * 1080 / 1920;
    EXPECT_EQ(*frame, layout(0.96 - nw, 0.96 - 0.35, nw, 0.35, F::square, 0.68, 0.35, true));
    EXPECT_EQ(defaultWebcamFrame(Rect(0, 0, 0, 1080)), std::nullopt);
    EXPECT_EQ(defaultWebcamFrame(Rect(100, 100, 1280, 0)), std::nullopt);
    const auto portrait = defaultWebcamFrame(Rect(50, 50, 1000, 2000));
    ASSERT_TRUE(portrait);
    EXPECT_DOUBLE_EQ(portrait->width, 0.35);
    EXPECT_DOUBLE_EQ(portrait->height, 0.175);
}

TEST(WebcamOverlayLayout, ResolvedRoundness) {
    EXPECT_EQ(WebcamOverlayLayout::resolvedRoundness(0.3, "circle"), 0.3);
    EXPECT_EQ(WebcamOverlayLayout::resolvedRoundness(1.4, "rect"), 1.0);
    EXPECT_EQ(WebcamOverlayLayout::resolvedRoundness(-2, std::nullopt), 0.0);
    EXPECT_EQ(WebcamOverlayLayout::resolvedRoundness(std::nullopt, "circle"), 1.0);
    for (const char* shape : {"rect", "roundedSquare", "Circle", ""}) {
        EXPECT_EQ(WebcamOverlayLayout::resolvedRoundness(std::nullopt, shape), 0.68) << shape;
    }
    EXPECT_EQ(WebcamOverlayLayout::resolvedRoundness(std::nullopt, std::nullopt), 0.68);
}

TEST(WebcamOverlayLayout, JsonRoundTrip) {
    const std::vector<WebcamOverlayLayout> layouts = {
        layout(0.1, 0.2, 0.3, 0.4, F::rectangle, 0.25, 0.3, false),
        layout(0.819375, 0.71, 0.140625, 0.25, F::square, 1, 0.25, true),
    };
    for (const WebcamOverlayLayout& l : layouts) {
        const Json j = l.toJson();
        EXPECT_EQ(j.size(), 8u);
        EXPECT_FALSE(j.contains("shape"));
        EXPECT_EQ(WebcamOverlayLayout::fromJson(j), l);
        const Json m = l.toMetadataJson();
        EXPECT_EQ(m.size(), 9u);
        EXPECT_EQ(WebcamOverlayLayout::fromJson(m), l);
        EXPECT_EQ(WebcamOverlayLayout::fromMetadata(Json{{"webcamOverlay", m}}), l);
    }
    EXPECT_EQ(layouts[0].toJson(), Json::parse(R"({"x":0.1,"y":0.2,"width":0.3,"height":0.4,"mirrored":false,
        "frameType":"rectangle","roundness":0.25,"size":0.3})"));
}

TEST(WebcamOverlayLayout, MetadataShape) {
    struct Case {
        F frameType;
        double roundness;
        const char* shape;
    };
    for (const Case& c : std::vector<Case>{{F::square, 1.0, "circle"},
                                           {F::square, 0.995, "circle"},
                                           {F::square, 0.9949, "roundedSquare"},
                                           {F::rectangle, 1.0, "roundedSquare"},
                                           {F::square, 0, "roundedSquare"}}) {
        EXPECT_EQ(layout(0, 0, 0.1, 0.1, c.frameType, c.roundness).toMetadataJson()["shape"], c.shape)
            << c.roundness;
    }
}

TEST(WebcamOverlayLayout, JsonDecoding) {
    struct Case {
        const char* json;
        WebcamOverlayLayout expected;
    };
    const std::vector<Case> cases = {
        {R"({"x":0.5,"y":0.5,"width":0.18,"height":0.32,"mirrored":true})",
         layout(0.5, 0.5, 0.18, 0.32, F::square, 0.68, 16.0 / 9.0 * 0.18)},
        {R"({"x":0.5,"y":0.5,"width":0.18,"height":0.32,"mirrored":false,"shape":"circle"})",
         layout(0.5, 0.5, 0.18, 0.32, F::square, 1.0, 16.0 / 9.0 * 0.18, false)},
        {R"({"x":0.5,"y":0.5,"width":0.18,"height":0.32,"mirrored":true,"shape":"rect","roundness":1.4})",
         layout(0.5, 0.5, 0.18, 0.32, F::square, 1.0, 16.0 / 9.0 * 0.18)},
        {R"({"x":0,"y":0,"width":0.2,"height":0.1,"mirrored":true,"frameType":"rectangle","size":0.2,
             "roundness":null})",
         layout(0, 0, 0.2, 0.1, F::rectangle, 0.68, 0.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(WebcamOverlayLayout::fromJson(Json::parse(c.json)), c.expected);
    }
    for (const char* bad : {
             R"({"y":0,"width":0.2,"height":0.1,"mirrored":true})",
             R"({"x":"0","y":0,"width":0.2,"height":0.1,"mirrored":true})",
             R"({"x":0,"y":0,"width":0.2,"height":0.1})",
             R"({"x":0,"y":0,"width":0.2,"height":0.1,"mirrored":1})",
             R"({"x":0,"y":0,"width":0.2,"height":0.1,"mirrored":true,"frameType":"circle"})",
             R"({"x":0,"y":0,"width":0.2,"height":0.1,"mirrored":true,"roundness":"1"})",
             R"({"x":0,"y":0,"width":0.2,"height":0.1,"mirrored":true,"shape":7})",
             R"({"x":0,"y":0,"width":0.2,"height":0.1,"mirrored":true,"size":false})",
             R"([0,0,0.2,0.1])",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(WebcamOverlayLayout::fromJson(Json::parse(bad)), JsonError);
    }
    EXPECT_THROW(layout(std::nan(""), 0, 0.1, 0.1).toJson(), JsonError);
}

TEST(WebcamOverlayLayout, MetadataReading) {
    struct Case {
        const char* name;
        const char* metadata;
        std::optional<WebcamOverlayLayout> expected;
    };
    const double w = 0.18;
    const double squareHeight = 16.0 / 9.0 * w;
    const std::vector<Case> cases = {
        {"six keys written by a recording",
         R"({"webcamOverlay":{"x":0.7,"y":0.6,"width":0.18,"height":0.32,"mirrored":false,"roundness":0.5}})",
         layout(0.7, 0.6, w, 0.32, F::square, 0.5, squareHeight, false)},
        {"without mirrored reads as mirrored",
         R"({"webcamOverlay":{"x":0.7,"y":0.6,"width":0.18,"height":0.32}})",
         layout(0.7, 0.6, w, 0.32, F::square, 0.68, squareHeight)},
        {"mirrored as a number", R"({"webcamOverlay":{"x":0,"y":0,"width":0.18,"height":0.32,"mirrored":0}})",
         layout(0, 0, w, 0.32, F::square, 0.68, squareHeight, false)},
        {"mirrored as a text falls back to true",
         R"({"webcamOverlay":{"x":0,"y":0,"width":0.18,"height":0.32,"mirrored":"no"}})",
         layout(0, 0, w, 0.32, F::square, 0.68, squareHeight)},
        {"unknown frameType falls back to the proportions",
         R"({"webcamOverlay":{"x":0,"y":0,"width":0.18,"height":0.1,"frameType":"oval"}})",
         layout(0, 0, w, 0.1, F::rectangle, 0.68, squareHeight)},
        {"stored frameType wins over the proportions",
         R"({"webcamOverlay":{"x":0,"y":0,"width":0.18,"height":0.32,"frameType":"rectangle","size":0.3}})",
         layout(0, 0, w, 0.32, F::rectangle, 0.68, 0.3)},
        {"near-square within 8 %", R"({"webcamOverlay":{"x":0,"y":0,"width":0.18,"height":0.345}})",
         layout(0, 0, w, 0.345, F::square, 0.68, squareHeight)},
        {"legacy circle", R"({"webcamOverlay":{"x":0,"y":0,"width":0.18,"height":0.32,"shape":"circle"}})",
         layout(0, 0, w, 0.32, F::square, 1.0, squareHeight)},
        {"roundness as a text is ignored",
         R"({"webcamOverlay":{"x":0,"y":0,"width":0.18,"height":0.32,"roundness":"1","shape":"circle"}})",
         layout(0, 0, w, 0.32, F::square, 1.0, squareHeight)},
        {"not normalised on reading", R"({"webcamOverlay":{"x":1.5,"y":-1,"width":0.18,"height":0.32}})",
         layout(1.5, -1, w, 0.32, F::square, 0.68, squareHeight)},
        {"x as a text", R"({"webcamOverlay":{"x":"0.7","y":0.6,"width":0.18,"height":0.32}})", std::nullopt},
        {"missing height", R"({"webcamOverlay":{"x":0.7,"y":0.6,"width":0.18}})", std::nullopt},
        {"not an object", R"({"webcamOverlay":[0.7,0.6,0.18,0.32]})", std::nullopt},
        {"no entry", R"({"webcam":true})", std::nullopt},
        {"metadata not an object", R"([1,2])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebcamOverlayLayout::fromMetadata(Json::parse(c.metadata)), c.expected);
    }
}

} // namespace
} // namespace qv
