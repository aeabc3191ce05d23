#include "model/BackgroundStyle.h"
#include "model/CustomBackgroundItem.h"
#include "model/PaintingAttribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qv {
namespace {

using S = BackgroundStyle;

TEST(BackgroundStyle, TitlesInCaseOrder) {
    std::vector<std::string> titles;
    for (S style : allCases<S>()) {
        titles.emplace_back(title(style));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"None",
                                                "Bone",
                                                "Ink",
                                                "Sand",
                                                "Mist",
                                                "Clay",
                                                "Moss",
                                                "Plaster",
                                                "Slate",
                                                "Dark",
                                                "Light",
                                                "Ember",
                                                "Harbor Dusk",
                                                "Olive Grove",
                                                "Plum",
                                                "Peach Fuzz",
                                                "Jade",
                                                "Smoked Quartz",
                                                "Sunset",
                                                "Ocean",
                                                "Midnight",
                                                "Varel \xC2\xB7 Haystacks",
                                                "Varel \xC2\xB7 Waterloo Bridge",
                                                "Varel \xC2\xB7 Lily Pond",
                                                "Varel \xC2\xB7 Cliff Walk",
                                                "Varel \xC2\xB7 Water Lilies",
                                                "Custom"}));
}

TEST(BackgroundStyle, StoredValuesReadBackExactly) {
    EXPECT_EQ(fromRawValue<S>("Varel \xC2\xB7 Haystacks"), S::paintingVarelHaystacks);
    EXPECT_EQ(fromRawValue<S>("Harbor Dusk"), S::gradientHarborDusk);
    EXPECT_EQ(fromRawValue<S>("Sunset"), S::gradient1);
    for (const char* bad : {"Haystacks", "varel \xC2\xB7 haystacks", "Varel . Haystacks",
                            "Varel \xC2\xB7Haystacks", "HarborDusk", "none", "gradient1", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fromRawValue<S>(bad), std::nullopt);
    }
}

TEST(BackgroundStyle, Categories) {
    std::vector<std::string> categories;
    for (BackgroundStyleCategory c : allCases<BackgroundStyleCategory>()) {
        categories.emplace_back(rawValue(c));
    }
    EXPECT_EQ(categories, (std::vector<std::string>{"solid", "gradient", "painting", "custom"}));

    EXPECT_EQ(category(S::none), std::nullopt);
    int solids = 0, gradients = 0, paintings = 0, customs = 0;
    for (S style : allCases<S>()) {
        switch (category(style).value_or(BackgroundStyleCategory::custom)) {
        case BackgroundStyleCategory::solid:
            ++solids;
            break;
        case BackgroundStyleCategory::gradient:
            ++gradients;
            break;
        case BackgroundStyleCategory::painting:
            ++paintings;
            break;
        case BackgroundStyleCategory::custom:
            customs += style == S::none ? 0 : 1;
            break;
        }
    }
    EXPECT_EQ(solids, 10);
    EXPECT_EQ(gradients, 10);
    EXPECT_EQ(paintings, 5);
    EXPECT_EQ(customs, 1);
    EXPECT_EQ(category(S::solidLight), BackgroundStyleCategory::solid);
    EXPECT_EQ(category(S::gradientEmber), BackgroundStyleCategory::gradient);
    EXPECT_EQ(category(S::gradient3), BackgroundStyleCategory::gradient);
    EXPECT_EQ(category(S::paintingVarelHaystacks), BackgroundStyleCategory::painting);
    EXPECT_EQ(category(S::custom), BackgroundStyleCategory::custom);
}

TEST(BackgroundStyle, PickerOffersOnlyCurrentPresets) {
    auto titles = [](BackgroundStyleCategory c) {
        std::vector<std::string> out;
        for (S style : pickerStyles(c)) {
            out.emplace_back(title(style));
        }
        return out;
    };
    EXPECT_EQ(titles(BackgroundStyleCategory::solid),
              (std::vector<std::string>{"Bone", "Ink", "Sand", "Mist", "Clay", "Moss", "Plaster", "Slate"}));
    EXPECT_EQ(titles(BackgroundStyleCategory::gradient),
              (std::vector<std::string>{"Ember", "Harbor Dusk", "Olive Grove", "Plum", "Peach Fuzz", "Jade",
                                        "Smoked Quartz"}));
    EXPECT_EQ(titles(BackgroundStyleCategory::painting).size(), 5u);
    EXPECT_EQ(titles(BackgroundStyleCategory::painting).front(), "Varel \xC2\xB7 Haystacks");
    EXPECT_TRUE(titles(BackgroundStyleCategory::custom).empty());
}

Color c8(int r, int g, int b) {
    return Color{r / 255.0, g / 255.0, b / 255.0, 1};
}
Color cf(double r, double g, double b) {
    return Color{r, g, b, 1};
}

TEST(BackgroundStyle, Colours) {
    struct Row {
        S style;
        Color first, second;
    };
    const Color clear{0, 0, 0, 0};
    const std::vector<Row> rows = {
        {S::none, clear, clear},
        {S::solidBone, c8(243, 239, 232), c8(243, 239, 232)},
        {S::solidInk, c8(20, 20, 26), c8(20, 20, 26)},
        {S::solidSand, c8(228, 217, 198), c8(228, 217, 198)},
        {S::solidMist, c8(223, 230, 234), c8(223, 230, 234)},
        {S::solidClay, c8(194, 107, 80), c8(194, 107, 80)},
        {S::solidMoss, c8(76, 90, 58), c8(76, 90, 58)},
        {S::solidPlaster, c8(237, 231, 221), c8(237, 231, 221)},
        {S::solidSlate, c8(42, 47, 54), c8(42, 47, 54)},
        {S::solidDark, cf(0.102, 0.102, 0.18), cf(0.102, 0.102, 0.18)},
        {S::solidLight, cf(0.941, 0.941, 0.941), cf(0.941, 0.941, 0.941)},
        {S::gradientEmber, c8(183, 74, 52), c8(111, 46, 34)},
        {S::gradientHarborDusk, c8(62, 80, 118), c8(48, 46, 82)},
        {S::gradientOliveGrove, c8(134, 159, 95), c8(79, 96, 55)},
        {S::gradientPlum, c8(126, 64, 104), c8(64, 35, 56)},
        {S::gradientPeachFuzz, c8(245, 212, 165), c8(238, 169, 134)},
        {S::gradientJade, c8(98, 157, 132), c8(49, 96, 79)},
        {S::gradientSmokedQuartz, c8(186, 174, 155), c8(120, 107, 94)},
        {S::gradient1, cf(1.0, 0.6, 0.2), cf(0.7, 0.2, 0.8)},
        {S::gradient2, cf(0.1, 0.3, 0.9), cf(0.1, 0.8, 0.7)},
        {S::gradient3, cf(0.05, 0.05, 0.3), cf(0.25, 0.05, 0.3)},
        {S::paintingVarelHaystacks, c8(201, 168, 146), c8(142, 122, 140)},
        {S::paintingVarelWaterloo, c8(143, 160, 168), c8(107, 126, 136)},
        {S::paintingVarelLilyPond, c8(110, 122, 77), c8(76, 90, 61)},
        {S::paintingVarelCliffWalk, c8(143, 183, 196), c8(111, 139, 111)},
        {S::paintingVarelWaterLilies, c8(101, 136, 162), c8(74, 111, 126)},
        {S::custom, clear, clear},
    };
    ASSERT_EQ(rows.size(), allCases<S>().size());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(title(row.style)));
        EXPECT_EQ(colors(row.style).first, row.first);
        EXPECT_EQ(colors(row.style).second, row.second);
    }
}

TEST(PaintingAttribution, FivePaintingsAndNoneElse) {
    struct Row {
        S style;
        const char* title;
        const char* date;
        const char* url;
    };
    const std::vector<Row> rows = {
        {S::paintingVarelHaystacks, "Stacks of Wheat (End of Summer)", "1890/91",
         "https://www.artic.edu/artworks/64818"},
        {S::paintingVarelWaterloo, "Waterloo Bridge, Gray Weather", "1900",
         "https://www.artic.edu/artworks/103139"},
        {S::paintingVarelLilyPond, "Water Lily Pond", "1917/19", "https://www.artic.edu/artworks/97933"},
        {S::paintingVarelCliffWalk, "Cliff Walk at Pourville", "1882",
         "https://www.artic.edu/artworks/14620"},
        {S::paintingVarelWaterLilies, "Water Lilies", "1906", "https://www.artic.edu/artworks/16568"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const auto attribution = PaintingAttribution::forStyle(row.style);
        ASSERT_TRUE(attribution);
        EXPECT_EQ(*attribution,
                  (PaintingAttribution{row.title, "Orsine Varel", row.date, "The Art Institute of Chicago",
                                       "Public Domain \xC2\xB7 CC0", row.url}));
    }
    int withAttribution = 0;
    for (S style : allCases<S>()) {
        withAttribution += PaintingAttribution::forStyle(style) ? 1 : 0;
    }
    EXPECT_EQ(withAttribution, 5);
    EXPECT_EQ(PaintingAttribution::forStyle(S::solidBone), std::nullopt);
    EXPECT_EQ(PaintingAttribution::forStyle(S::custom), std::nullopt);
}

TEST(CustomBackgroundColor, ColourStrings) {
    struct Case {
        std::string text;
        Color colour;
    };
    const Color black = cf(0, 0, 0);
    const std::vector<Case> cases = {
        {"#1E90FF", c8(0x1E, 0x90, 0xFF)},
        {"1e90ff", c8(0x1E, 0x90, 0xFF)},
        {"#FF00000A", c8(0, 0, 10)}, // the top byte is ignored
        {"FFFFFFFF", c8(255, 255, 255)},
        {"#+1E90FF", c8(0x1E, 0x90, 0xFF)}, // an unsigned reading allows one "+"
        {"ff", c8(0, 0, 255)},
        {"#GG0000", black},
        {"", black},
        {"#", black},
        {"#+", black},
        {"100000000", black}, // above FFFFFFFF
        {"##1E90FF", black},  // only one "#" is dropped
        {" 1E90FF", black},
        {"1E90FF ", black},
        {"0x1E90FF", black},
        {"-1", black},
        {"++1", black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(customBackgroundColor(c.text), c.colour);
    }
}

// The angle counts with y upwards; the direction it gives has y downwards, as pixel rows run.
TEST(CustomBackgroundItem, GradientAngleCountsUpwardsDirectionPointsDown) {
    struct Case {
        double angle;
        Point direction;
    };
    const double half = std::sqrt(0.5);
    const Case cases[] = {
        {0, {1, 0}},           // left to right
        {45, {half, -half}},   // bottom-left to top-right
        {90, {0, -1}},         // bottom to top
        {135, {-half, -half}}, // bottom-right to top-left
        {180, {-1, 0}},        // right to left
        {270, {0, 1}},         // top to bottom
        {-90, {0, 1}},         {450, {0, -1}},
    };
    for (const Case& c : cases) {
        const Point d = customGradientDirection(c.angle);
        EXPECT_NEAR(d.x, c.direction.x, 1e-12) << c.angle;
        EXPECT_NEAR(d.y, c.direction.y, 1e-12) << c.angle;
    }
}

const Uuid kId = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

TEST(CustomBackgroundItem, JsonRoundTrip) {
    struct Case {
        CustomBackgroundItem item;
        Json json;
    };
    const std::vector<Case> cases = {
        {{kId, CustomBackgroundItem::Image{"/home/u/Pictures/desk.png"}},
         Json::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
                         "kind":{"image":{"path":"/home/u/Pictures/desk.png"}}})")},
        {{kId, CustomBackgroundItem::Solid{"#1E90FF"}},
         Json::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":{"solid":{"hex":"#1E90FF"}}})")},
        {{kId, CustomBackgroundItem::Gradient{"112233", "#445566", 135.5}},
         Json::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
                         "kind":{"gradient":{"hex0":"112233","hex1":"#445566","angleDegrees":135.5}}})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.dump());
        EXPECT_EQ(c.item.toJson(), c.json);
        EXPECT_EQ(CustomBackgroundItem::fromJson(c.json), c.item);
        EXPECT_EQ(CustomBackgroundItem::fromJson(c.item.toJson()), c.item);
    }
    // Lower-case identifiers read back; they are written upper-case.
    const auto lower = CustomBackgroundItem::fromJson(Json::parse(
        R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","kind":{"solid":{"hex":"000000"},"x":1}})"));
    EXPECT_EQ(lower.id, kId);
    EXPECT_EQ(lower.toJson()["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

TEST(CustomBackgroundItem, DecodingRefusals) {
    const std::string id = R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF")";
    struct Case {
        std::string json;
        std::string reason; // empty: any JsonError
    };
    const std::string keys = "Invalid number of keys found, expected one.";
    const std::vector<Case> cases = {
        {"{" + id + R"(,"kind":{"solid":{"hex":"1"},"image":{"path":"/a"}}})", keys},
        {"{" + id + R"(,"kind":{}})", keys},
        {"{" + id + R"(,"kind":{"colour":{"hex":"1"}}})", keys},
        {"{" + id + R"(,"kind":{"solid":{"hex":"1"},"image":null}})", keys},
        {"{" + id + R"(,"kind":{"gradient":{"hex0":"1","hex1":"2"}}})", ""},
        {"{" + id + R"(,"kind":{"gradient":{"hex0":"1","hex1":"2","angleDegrees":"45"}}})", ""},
        {"{" + id + R"(,"kind":{"solid":{"hex":255}}})", ""},
        {"{" + id + R"(,"kind":{"solid":"1E90FF"}})", ""},
        {"{" + id + R"(,"kind":"solid"})", ""},
        {"{" + id + "}", ""},
        {R"({"kind":{"solid":{"hex":"1"}}})", ""},
        {R"({"id":"not-a-uuid","kind":{"solid":{"hex":"1"}}})", ""},
        {R"({"id":42,"kind":{"solid":{"hex":"1"}}})", ""},
        {"[]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            CustomBackgroundItem::fromJson(Json::parse(c.json));
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            if (!c.reason.empty()) {
                EXPECT_EQ(error.reason(), c.reason);
            }
        }
    }
}

TEST(CustomBackgroundItem, NonFiniteAngleIsRefusedOnEncoding) {
    const CustomBackgroundItem item{kId, CustomBackgroundItem::Gradient{"1", "2", std::nan("")}};
    EXPECT_THROW(item.toJson(), JsonError);
}

} // namespace
} // namespace qv
