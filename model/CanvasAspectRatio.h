#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "model/Geometry.h"
#include "model/StringEnum.h"

namespace qv {

// The shape of the output canvas, part of the presentation settings.
enum class CanvasAspectRatio { original, wide, classic, square, vertical, tall };

template <> struct EnumCases<CanvasAspectRatio> {
    static constexpr std::array all{CanvasAspectRatio::original, CanvasAspectRatio::wide,
                                    CanvasAspectRatio::classic,  CanvasAspectRatio::square,
                                    CanvasAspectRatio::vertical, CanvasAspectRatio::tall};
};

// Stored raw value ("original", "wide", …).
std::string_view rawValue(CanvasAspectRatio ratio);

// The label of the inspector's ratio buttons ("Original", "16:9", …).
std::string_view label(CanvasAspectRatio ratio);

// Target width / height; none for `original`, which keeps the captured shape.
std::optional<double> targetRatio(CanvasAspectRatio ratio);

// The canvas size in pixels for a captured size: grown (never cropped) to the ratio, scaled down to at
// most 2560 on the long and 1440 on the short side (never enlarged), each side rounded and made even.
// A size with a side that is not positive (NaN included) is returned unchanged. A positive side never
// comes out below 2 pixels, so an extreme shape (2560 × 1) still gives an encodable canvas.
Size canvasSize(CanvasAspectRatio ratio, Size source);

} // namespace qv
