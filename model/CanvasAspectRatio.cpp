#include "model/CanvasAspectRatio.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::string_view rawValue(CanvasAspectRatio ratio) {
    switch (ratio) {
    case CanvasAspectRatio::original:
        return "original";
    case CanvasAspectRatio::wide:
        return "wide";
    case CanvasAspectRatio::classic:
        return "classic";
    case CanvasAspectRatio::square:
        return "square";
    case CanvasAspectRatio::vertical:
        return "vertical";
    case CanvasAspectRatio::tall:
        return "tall";
    }
    return "original";
}

std::string_view label(CanvasAspectRatio ratio) {
    switch (ratio) {
    case CanvasAspectRatio::original:
        return "Original";
    case CanvasAspectRatio::wide:
        return "16:9";
    case CanvasAspectRatio::classic:
        return "4:3";
    case CanvasAspectRatio::square:
        return "1:1";
    case CanvasAspectRatio::vertical:
        return "9:16";
    case CanvasAspectRatio::tall:
        return "3:4";
    }
    return "Original";
}

std::optional<double> targetRatio(CanvasAspectRatio ratio) {
    switch (ratio) {
    case CanvasAspectRatio::original:
        return std::nullopt;
    case CanvasAspectRatio::wide:
        return 16.0 / 9.0;
    case CanvasAspectRatio::classic:
        return 4.0 / 3.0;
    case CanvasAspectRatio::square:
        return 1.0;
    case CanvasAspectRatio::vertical:
        return 9.0 / 16.0;
    case CanvasAspectRatio::tall:
        return 3.0 / 4.0;
    }
    return std::nullopt;
}

namespace {

// Round half away from zero, then drop an odd pixel. The floor of 2 keeps a very thin source (a
// 2560 × 1 region) from collapsing to a 0-pixel side, which no encoder accepts.
double evenSide(double value) {
    double side = std::round(value);
    side -= std::fmod(side, 2.0);
    return std::max(2.0, side);
}

} // namespace

Size canvasSize(CanvasAspectRatio ratio, Size source) {
    double w = source.width;
    double h = source.height;
    if (!(w > 0) || !(h > 0)) {
        return source;
    }
    if (const auto r = targetRatio(ratio)) {
        const double current = w / h;
        if (current < *r) {
            w = *r * h;
        } else if (current > *r) {
            h = w / *r;
        }
    }
    const double scale = std::min({1440.0 / std::min(w, h), 2560.0 / std::max(w, h), 1.0});
    return Size{evenSide(w * scale), evenSide(h * scale)};
}

} // namespace qv
