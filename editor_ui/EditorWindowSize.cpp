#include "editor_ui/EditorWindowSize.h"

#include <algorithm>
#include <cmath>

namespace qv {

Size editorWindowContentSize(Size videoSize) {
    // Not-a-number sides count as missing, like zero ones.
    const double w = std::max(1.0, std::isnan(videoSize.width) ? 1.0 : videoSize.width);
    const double h = std::max(1.0, std::isnan(videoSize.height) ? 1.0 : videoSize.height);
    const double s = std::min(720 / h, 960 / w);
    const double boxWidth = s > 1 ? std::max(640.0, w) : std::max(640.0, w * s);
    const double boxHeight = s > 1 ? std::max(360.0, h) : std::max(360.0, h * s);
    return Size{std::max(900.0, boxWidth + 400 + 48), std::max(600.0, boxHeight + 32 + 44)};
}

} // namespace qv
