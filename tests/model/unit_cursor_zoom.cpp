#include "model/CursorEditConfiguration.h"
#include "model/MotionBlurConfig.h"
#include "model/ZoomRange.h"

#include <gtest/gtest.h>

namespace qv {

TEST(CursorEditConfiguration, NewAndDecodedDefaultsDifferOnlyInIdleHiding) {
    const CursorEditConfiguration fresh;
    const CursorEditConfiguration decoded = CursorEditConfiguration::fromJson(Json::object());
    EXPECT_TRUE(decoded.isVisible);
    EXPECT_EQ(decoded.size, 1.0);
    EXPECT_TRUE(decoded.smoothingEnabled);
    EXPECT_EQ(decoded.spring, (CursorSpringConfiguration{470, 70, 3}));
    EXPECT_EQ(decoded.motionBlurAmount, 1.0);
    EXPECT_EQ(decoded.rotationAmount, 1.0);
    EXPECT_EQ(decoded.cursorBaseRotation, 0.0);
    EXPECT_EQ(decoded.hideNotMovingCursorAfterMs, std::nullopt);
    EXPECT_EQ(decoded.clickRippleIntensity, 0.0);

    EXPECT_EQ(fresh.hideNotMovingCursorAfterMs, 1000.0);
    EXPECT_NE(decoded, fresh);
    CursorEditConfiguration withIdle = decoded;
    withIdle.hideNotMovingCursorAfterMs = 1000.0;
    EXPECT_EQ(withIdle, fresh);
}

TEST(CursorEditConfiguration, JsonForms) {
    struct Case {
        const char* text;
        bool decodes;
        std::optional<double> hideAfter;
    };
    const Case cases[] = {
        {R"({"hideNotMovingCursorAfterMs": null})", true, std::nullopt},
        {R"({"hideNotMovingCursorAfterMs": 250})", true, 250.0},
        {R"({"isVisible": null, "size": null, "spring": null})", true, std::nullopt},
        {R"({"spring": {"stiffness": 300}})", false, std::nullopt},
        {R"({"spring": {"stiffness": 300, "damping": 1, "mass": null}})", false, std::nullopt},
        {R"({"size": "big"})", false, std::nullopt},
        {R"({"isVisible": "yes"})", false, std::nullopt},
        {R"({"isVisible": 1})", false, std::nullopt},
        {R"({"size": false})", false, std::nullopt},
        {R"([])", false, std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            const auto config = CursorEditConfiguration::fromJson(json::parse(c.text));
            EXPECT_TRUE(c.decodes) << c.text;
            EXPECT_EQ(config.hideNotMovingCursorAfterMs, c.hideAfter) << c.text;
        } catch (const JsonError& error) {
            EXPECT_FALSE(c.decodes) << c.text << ": " << error.what();
        }
    }

    CursorEditConfiguration config;
    config.size = 2.5;
    config.spring = {300, 20, 1};
    config.clickRippleIntensity = 0.7;
    const Json encoded = config.toJson();
    EXPECT_EQ(encoded.size(), 9u);
    EXPECT_EQ(encoded["hideNotMovingCursorAfterMs"], 1000.0);
    EXPECT_EQ(encoded["spring"].dump(), R"({"damping":20.0,"mass":1.0,"stiffness":300.0})");
    EXPECT_EQ(CursorEditConfiguration::fromJson(encoded), config);

    config.hideNotMovingCursorAfterMs.reset();
    EXPECT_FALSE(config.toJson().contains("hideNotMovingCursorAfterMs"));
    EXPECT_EQ(config.toJson().size(), 8u);
    EXPECT_EQ(CursorEditConfiguration::fromJson(config.toJson()), config);
}

TEST(ZoomRange, StrictJsonForm) {
    const char* valid = R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "startTime": 1, "endTime": 0.5,
        "zoomLevel": 0.8, "mode": "auto", "manualTarget": [0.5, 0.5], "isAuto": true})";
    const ZoomRange range = ZoomRange::fromJson(json::parse(valid));
    EXPECT_EQ(range.mode, ZoomMode::automatic);
    EXPECT_EQ(range.endTime, 0.5); // stored unchanged, even before its start
    EXPECT_EQ(range.zoomLevel, 0.8);
    EXPECT_EQ(ZoomRange::fromJson(range.toJson()), range);
    EXPECT_EQ(range.toJson()["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");

    struct Case {
        const char* key;
        const char* replacement; // JSON text, or nullptr to drop the key
    };
    const Case failing[] = {
        {"mode", R"("Auto")"},     {"mode", "null"},      {"manualTarget", R"({"x": 0.5, "y": 0.5})"},
        {"manualTarget", "[0.5]"}, {"isAuto", nullptr},   {"id", R"("not-a-uuid")"},
        {"id", nullptr},           {"startTime", "true"}, {"zoomLevel", nullptr},
    };
    for (const auto& c : failing) {
        Json value = json::parse(valid);
        if (c.replacement == nullptr) {
            value.erase(c.key);
        } else {
            value[c.key] = json::parse(c.replacement);
        }
        EXPECT_THROW(ZoomRange::fromJson(value), JsonError) << value.dump();
    }
    Json manual = json::parse(valid);
    manual["mode"] = "manual";
    EXPECT_EQ(ZoomRange::fromJson(manual).mode, ZoomMode::manual);

    ZoomRange other = range;
    other.id = Uuid::random();
    EXPECT_NE(other, range);
}

TEST(MotionBlurConfig, OptionalKeysAndStoredValues) {
    struct Case {
        const char* text;
        std::optional<MotionBlurConfig> expected;
    };
    const Case cases[] = {
        {"{}", MotionBlurConfig{1.0, 16}},
        {R"({"samples": 4})", MotionBlurConfig{1.0, 4}},
        {R"({"samples": 40, "shutter": 0.5})", MotionBlurConfig{0.5, 40}},
        {R"({"samples": null, "shutter": null})", MotionBlurConfig{1.0, 16}},
        {R"({"samples": "4"})", std::nullopt},
        {R"({"samples": 4.5})", std::nullopt},
        {R"({"shutter": true})", std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(MotionBlurConfig::fromJson(json::parse(c.text)), c.expected) << c.text;
        } catch (const JsonError& error) {
            EXPECT_FALSE(c.expected) << c.text << ": " << error.what();
        }
    }
    EXPECT_EQ(MotionBlurConfig{}.toJson().dump(), R"({"samples":16,"shutter":1.0})");
}

} // namespace qv
