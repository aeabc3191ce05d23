#pragma once

#include "model/Geometry.h"

namespace qv {

// The editor window's content size for a recording of `videoSize` (points): the video fitted into
// 960 × 720 without enlarging, at least 640 × 360, plus the inspector (400 + 48) and the top bar and
// margins (32 + 44), at least 900 × 600. Pure.
Size editorWindowContentSize(Size videoSize);

} // namespace qv
