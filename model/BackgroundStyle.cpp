#include "model/BackgroundStyle.h"

namespace qv {

namespace {

using S = BackgroundStyle;

struct StyleRow {
    S style;
    std::string_view title;
    Color first;
    Color second;
};

constexpr Color rgb(int r, int g, int b) {
    return Color::fromBytes(r, g, b);
}
constexpr Color fraction(double r, double g, double b) {
    return Color::opaque(r, g, b);
}

// One row per style, in case order (checked below), so the table reads like the catalogue it is.
constexpr std::array<StyleRow, 27> kRows{{
    {S::none, "None", Color::transparent(), Color::transparent()},
    {S::solidBone, "Bone", rgb(243, 239, 232), rgb(243, 239, 232)},
    {S::solidInk, "Ink", rgb(20, 20, 26), rgb(20, 20, 26)},
    {S::solidSand, "Sand", rgb(228, 217, 198), rgb(228, 217, 198)},
    {S::solidMist, "Mist", rgb(223, 230, 234), rgb(223, 230, 234)},
    {S::solidClay, "Clay", rgb(194, 107, 80), rgb(194, 107, 80)},
    {S::solidMoss, "Moss", rgb(76, 90, 58), rgb(76, 90, 58)},
    {S::solidPlaster, "Plaster", rgb(237, 231, 221), rgb(237, 231, 221)},
    {S::solidSlate, "Slate", rgb(42, 47, 54), rgb(42, 47, 54)},
    {S::solidDark, "Dark", fraction(0.102, 0.102, 0.18), fraction(0.102, 0.102, 0.18)},
    {S::solidLight, "Light", fraction(0.941, 0.941, 0.941), fraction(0.941, 0.941, 0.941)},
    {S::gradientEmber, "Ember", rgb(183, 74, 52), rgb(111, 46, 34)},
    {S::gradientHarborDusk, "Harbor Dusk", rgb(62, 80, 118), rgb(48, 46, 82)},
    {S::gradientOliveGrove, "Olive Grove", rgb(134, 159, 95), rgb(79, 96, 55)},
    {S::gradientPlum, "Plum", rgb(126, 64, 104), rgb(64, 35, 56)},
    {S::gradientPeachFuzz, "Peach Fuzz", rgb(245, 212, 165), rgb(238, 169, 134)},
    {S::gradientJade, "Jade", rgb(98, 157, 132), rgb(49, 96, 79)},
    {S::gradientSmokedQuartz, "Smoked Quartz", rgb(186, 174, 155), rgb(120, 107, 94)},
    {S::gradient1, "Sunset", fraction(1.0, 0.6, 0.2), fraction(0.7, 0.2, 0.8)},
    {S::gradient2, "Ocean", fraction(0.1, 0.3, 0.9), fraction(0.1, 0.8, 0.7)},
    {S::gradient3, "Midnight", fraction(0.05, 0.05, 0.3), fraction(0.25, 0.05, 0.3)},
    {S::paintingVarelHaystacks, "Varel \u00B7 Haystacks", rgb(201, 168, 146), rgb(142, 122, 140)},
    {S::paintingVarelWaterloo, "Varel \u00B7 Waterloo Bridge", rgb(143, 160, 168), rgb(107, 126, 136)},
    {S::paintingVarelLilyPond, "Varel \u00B7 Lily Pond", rgb(110, 122, 77), rgb(76, 90, 61)},
    {S::paintingVarelCliffWalk, "Varel \u00B7 Cliff Walk", rgb(143, 183, 196), rgb(111, 139, 111)},
    {S::paintingVarelWaterLilies, "Varel \u00B7 Water Lilies", rgb(101, 136, 162), rgb(74, 111, 126)},
    {S::custom, "Custom", Color::transparent(), Color::transparent()},
}};

constexpr bool rowsInCaseOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (kRows[i].style != EnumCases<BackgroundStyle>::all[i] ||
            static_cast<std::size_t>(kRows[i].style) != i) {
            return false;
        }
    }
    return kRows.size() == EnumCases<BackgroundStyle>::all.size();
}
static_assert(rowsInCaseOrder());

const StyleRow& row(BackgroundStyle style) {
    return kRows[static_cast<std::size_t>(style)];
}

constexpr std::array kPickerSolids{S::solidBone, S::solidInk,  S::solidSand,    S::solidMist,
                                   S::solidClay, S::solidMoss, S::solidPlaster, S::solidSlate};
constexpr std::array kPickerGradients{S::gradientEmber,       S::gradientHarborDusk, S::gradientOliveGrove,
                                      S::gradientPlum,        S::gradientPeachFuzz,  S::gradientJade,
                                      S::gradientSmokedQuartz};
constexpr std::array kPickerPaintings{S::paintingVarelHaystacks, S::paintingVarelWaterloo,
                                      S::paintingVarelLilyPond, S::paintingVarelCliffWalk,
                                      S::paintingVarelWaterLilies};

} // namespace

std::string_view rawValue(BackgroundStyle style) {
    return row(style).title;
}

std::string_view rawValue(BackgroundStyleCategory category) {
    switch (category) {
    case BackgroundStyleCategory::solid:
        return "solid";
    case BackgroundStyleCategory::gradient:
        return "gradient";
    case BackgroundStyleCategory::painting:
        return "painting";
    case BackgroundStyleCategory::custom:
        return "custom";
    }
    return "solid";
}

std::optional<BackgroundStyleCategory> category(BackgroundStyle style) {
    // Membership is by case range, in declaration order.
    if (style == S::none) {
        return std::nullopt;
    }
    if (style <= S::solidLight) {
        return BackgroundStyleCategory::solid;
    }
    if (style <= S::gradient3) {
        return BackgroundStyleCategory::gradient;
    }
    if (style <= S::paintingVarelWaterLilies) {
        return BackgroundStyleCategory::painting;
    }
    return BackgroundStyleCategory::custom;
}

std::span<const BackgroundStyle> pickerStyles(BackgroundStyleCategory category) {
    switch (category) {
    case BackgroundStyleCategory::solid:
        return kPickerSolids;
    case BackgroundStyleCategory::gradient:
        return kPickerGradients;
    case BackgroundStyleCategory::painting:
        return kPickerPaintings;
    case BackgroundStyleCategory::custom:
        return {}; // the user's own items, not presets
    }
    return {};
}

std::pair<Color, Color> colors(BackgroundStyle style) {
    return {row(style).first, row(style).second};
}

} // namespace qv
