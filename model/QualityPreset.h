#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "model/Geometry.h"
#include "model/StringEnum.h"

namespace qv {

// Capture and export quality, chosen in the settings menu and the editor's footer. The raw value is
// also the menu label. `auto_` is the case "Auto" (`auto` is a keyword).
enum class QualityPreset { auto_, p720, p1080, p2k, p4k };

template <> struct EnumCases<QualityPreset> {
    static constexpr std::array all{QualityPreset::auto_, QualityPreset::p720, QualityPreset::p1080,
                                    QualityPreset::p2k, QualityPreset::p4k};
};

std::string_view rawValue(QualityPreset preset);

// The largest output in pixels that a preset allows; none for `auto_`, which keeps any size. Presets
// bound sizes, they never enlarge them.
std::optional<Size> maximumSize(QualityPreset preset);

// `size` scaled into the preset's bound by one factor for both sides (the smaller of the two width and
// height ratios) when either side exceeds it; unchanged within the bound and under `auto_`. No
// rounding: callers round as their output needs.
Size boundedSize(QualityPreset preset, Size size);

} // namespace qv
