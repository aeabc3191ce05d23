#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "model/Color.h"
#include "model/StringEnum.h"

namespace qv {

// The background presets behind the recorded screen. The raw value is also the title shown and the
// stored preference text.
enum class BackgroundStyle {
    none,
    solidBone,
    solidInk,
    solidSand,
    solidMist,
    solidClay,
    solidMoss,
    solidPlaster,
    solidSlate,
    solidDark,
    solidLight,
    gradientEmber,
    gradientHarborDusk,
    gradientOliveGrove,
    gradientPlum,
    gradientPeachFuzz,
    gradientJade,
    gradientSmokedQuartz,
    gradient1,
    gradient2,
    gradient3,
    paintingVarelHaystacks,
    paintingVarelWaterloo,
    paintingVarelLilyPond,
    paintingVarelCliffWalk,
    paintingVarelWaterLilies,
    custom,
};

template <> struct EnumCases<BackgroundStyle> {
    using S = BackgroundStyle;
    static constexpr std::array all{S::none,
                                    S::solidBone,
                                    S::solidInk,
                                    S::solidSand,
                                    S::solidMist,
                                    S::solidClay,
                                    S::solidMoss,
                                    S::solidPlaster,
                                    S::solidSlate,
                                    S::solidDark,
                                    S::solidLight,
                                    S::gradientEmber,
                                    S::gradientHarborDusk,
                                    S::gradientOliveGrove,
                                    S::gradientPlum,
                                    S::gradientPeachFuzz,
                                    S::gradientJade,
                                    S::gradientSmokedQuartz,
                                    S::gradient1,
                                    S::gradient2,
                                    S::gradient3,
                                    S::paintingVarelHaystacks,
                                    S::paintingVarelWaterloo,
                                    S::paintingVarelLilyPond,
                                    S::paintingVarelCliffWalk,
                                    S::paintingVarelWaterLilies,
                                    S::custom};
};

// The stored value and display title ("Bone", "Varel · Haystacks" with U+00B7, …).
std::string_view rawValue(BackgroundStyle style);
inline std::string_view title(BackgroundStyle style) {
    return rawValue(style);
}

enum class BackgroundStyleCategory { solid, gradient, painting, custom };

template <> struct EnumCases<BackgroundStyleCategory> {
    static constexpr std::array all{BackgroundStyleCategory::solid, BackgroundStyleCategory::gradient,
                                    BackgroundStyleCategory::painting, BackgroundStyleCategory::custom};
};

std::string_view rawValue(BackgroundStyleCategory category);

// The category of a style; none for `none`, which is drawn as transparent.
std::optional<BackgroundStyleCategory> category(BackgroundStyle style);

// The presets that the background picker offers for new choices in a category (none for `custom`,
// whose picker shows the user's own items). solidDark, solidLight, gradient1-3 and none stay valid
// stored values but are not offered.
std::span<const BackgroundStyle> pickerStyles(BackgroundStyleCategory category);

// The colour pair of a preset: a solid's colour twice, a gradient's top-left and bottom-right colours,
// a painting's stand-in swatch colours; transparent twice for `none` and `custom`.
std::pair<Color, Color> colors(BackgroundStyle style);

} // namespace qv
