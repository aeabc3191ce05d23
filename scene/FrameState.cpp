#include "scene/FrameState.h"

#include "model/Math.h"

#include <algorithm>

namespace qv {

WebcamFrameState::DecorationStyle WebcamFrameState::DecorationStyle::defaultFor(const Rect& presented) {
    double m = std::min(presented.width(), presented.height());
    if (m <= 1) {
        m = 1;
    }
    DecorationStyle style;
    style.borderWidth = clampv(0.01 * m, 1.0, 2.0);
    style.borderColor = {1, 1, 1, 0.16f};
    style.shadowColor = {0, 0, 0, 0.22f};
    style.shadowBlur = clampv(0.08 * m, 8.0, 20.0);
    style.shadowOffsetX = 0;
    style.shadowOffsetY = clampv(0.04 * m, 4.0, 12.0);
    style.shadowSpread = 0;
    return style;
}

} // namespace qv
