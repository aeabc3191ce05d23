#include "model/CaptureError.h"
#include "model/CaptureGeometry.h"
#include "model/RecordedCursorSample.h"
#include "model/RecordedCursorShape.h"
#include "model/RecordedInputEvent.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

const char* kGeometry = R"({"mode": "Region", "displayFrame": [[0, 0], [1920, 1080]],
    "cropRect": [[100, 50], [800, 600]], "outputPixelSize": [1600, 1200]})";

} // namespace

TEST(CaptureGeometry, JsonFormAndStrictDecoding) {
    const CaptureGeometry geometry = CaptureGeometry::fromJson(json::parse(kGeometry));
    EXPECT_EQ(geometry.mode, RecordingMode::region);
    EXPECT_EQ(geometry.cropRect, (Rect{100, 50, 800, 600}));
    EXPECT_EQ(geometry.outputPixelSize, (Size{1600, 1200}));
    EXPECT_EQ(geometry.toJson(), json::parse(kGeometry));
    // Rectangles compare as areas, whichever corner they are written from.
    CaptureGeometry flipped = geometry;
    flipped.cropRect = {900, 650, -800, -600};
    EXPECT_EQ(flipped, geometry);

    struct Case {
        const char* key;
        const char* replacement; // nullptr drops the key
    };
    for (const auto& c :
         std::vector<Case>{{"mode", R"("screen")"},
                           {"mode", R"("Display")"},
                           {"displayFrame", R"({"x": 0, "y": 0, "width": 1920, "height": 1080})"},
                           {"cropRect", nullptr},
                           {"outputPixelSize", "[1600]"},
                           {"outputPixelSize", "null"}}) {
        Json value = json::parse(kGeometry);
        if (c.replacement == nullptr) {
            value.erase(c.key);
        } else {
            value[c.key] = json::parse(c.replacement);
        }
        EXPECT_THROW(CaptureGeometry::fromJson(value), JsonError) << value.dump();
    }
    Json screen = json::parse(kGeometry);
    screen["mode"] = "Screen";
    EXPECT_EQ(CaptureGeometry::fromJson(screen).mode, RecordingMode::screen);
}

TEST(CaptureGeometry, DecodeStoredEvents) {
    const Json event = Json{{"time", 0}, {"geometry", json::parse(kGeometry)}};
    const Json eventWithoutTime = Json{{"geometry", json::parse(kGeometry)}};
    struct Case {
        std::optional<Json> value;
        std::optional<std::size_t> count;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {Json(3), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json::array({eventWithoutTime}), std::nullopt},
        {Json::array({event, eventWithoutTime}), std::nullopt},
        {event, std::nullopt}, // one event, not an array
        {Json::array(), 0},
        {Json::array({event, event}), 2},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeCaptureGeometryEvents(c.value ? &*c.value : nullptr);
        ASSERT_EQ(decoded.has_value(), c.count.has_value()) << (c.value ? c.value->dump() : "absent");
        if (decoded) {
            EXPECT_EQ(decoded->size(), *c.count);
        }
    }
    const std::vector<CaptureGeometryEvent> events = {{0, CaptureGeometry::fromJson(json::parse(kGeometry))},
                                                      {2.5, CaptureGeometry{}}};
    const Json stored = toJson(events);
    EXPECT_EQ(decodeCaptureGeometryEvents(&stored), events);
}

TEST(RecordedCursorSample, OptionalCursorIdIsOmittedNotNull) {
    struct Case {
        const char* text;
        bool decodes;
        std::optional<std::string> cursorId;
    };
    const Case cases[] = {
        {R"({"t": 1, "x": 1, "y": 0.5, "isInsideTarget": true})", true, std::nullopt},
        {R"({"t": 1, "x": 1, "y": 0.5, "isInsideTarget": true, "cursorId": null})", true, std::nullopt},
        {R"({"t": 1, "x": 1, "y": 0.5, "isInsideTarget": true, "cursorId": "A"})", true, "A"},
        {R"({"t": 1, "x": 1, "y": 0.5, "isInsideTarget": true, "cursorId": 7})", false, std::nullopt},
        {R"({"t": 1, "x": 1, "y": 0.5, "isInsideTarget": 1})", false, std::nullopt},
        {R"({"t": 1, "x": 1, "isInsideTarget": true})", false, std::nullopt},
        {R"({"t": "1", "x": 1, "y": 0.5, "isInsideTarget": true})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            const auto sample = RecordedCursorSample::fromJson(json::parse(c.text));
            EXPECT_TRUE(c.decodes) << c.text;
            EXPECT_EQ(sample.cursorId, c.cursorId) << c.text;
            EXPECT_EQ(sample.toJson().contains("cursorId"), c.cursorId.has_value()) << c.text;
            EXPECT_EQ(RecordedCursorSample::fromJson(sample.toJson()), sample);
        } catch (const JsonError& error) {
            EXPECT_FALSE(c.decodes) << c.text << ": " << error.what();
        }
    }
    // One bad sample fails the whole array, naming it.
    try {
        decodeRecordedCursorSamples(
            json::parse(R"([{"t": 0, "x": 0, "y": 0, "isInsideTarget": true}, {"t": 1, "x": 0, "y": 0}])"));
        ADD_FAILURE() << "decoded";
    } catch (const JsonError& error) {
        EXPECT_STREQ(error.what(), "[1]: missing key \"isInsideTarget\"");
    }
}

TEST(RecordedCursorShape, AllKeysRequired) {
    const RecordedCursorShape shape{"0F8FAD5B-D9CB-469F-A165-70867728950E", "arrow", 4, 5, 32, 32};
    const Json encoded = shape.toJson();
    EXPECT_EQ(RecordedCursorShape::fromJson(encoded), shape);
    for (const char* key : {"id", "shape", "hotspotX", "hotspotY", "width", "height"}) {
        Json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(RecordedCursorShape::fromJson(missing), JsonError) << key;
    }
}

TEST(RecordedInputEvent, KindTexts) {
    for (const char* kind : {"leftDown", "leftUp", "rightDown", "rightUp"}) {
        const auto event = RecordedInputEvent::fromJson(Json{{"t", 1.5}, {"kind", kind}});
        EXPECT_EQ(event.toJson()["kind"], kind);
        EXPECT_EQ(event.t, 1.5);
    }
    for (const char* kind : {"keyDown", "LeftDown", ""}) {
        EXPECT_THROW(RecordedInputEvent::fromJson(Json{{"t", 1.5}, {"kind", kind}}), JsonError) << kind;
    }
    EXPECT_THROW(RecordedInputEvent::fromJson(Json{{"kind", "leftUp"}}), JsonError);
}

TEST(CaptureError, CasesAndText) {
    const CaptureError failed = CaptureError::writerFailed("Could not start writing");
    EXPECT_EQ(failed.kind(), CaptureError::Kind::writerFailed);
    EXPECT_EQ(failed.text(), "Could not start writing");
    EXPECT_EQ(CaptureError::writerFailed("").text(), "Unknown error");
    EXPECT_EQ(CaptureError::invalidURL().kind(), CaptureError::Kind::invalidURL);
    EXPECT_TRUE(CaptureError::invalidURL().text().empty());
}

} // namespace qv
