#pragma once

#include "model/Geometry.h"

namespace qv {

// The zoom camera at one instant, as the renderers apply it to the screen and the cursor.
struct ZoomState {
    double panTargetX = 0.5;       // aim point, normalised
    double panTargetY = 0.5;       // normalised, y measured like the recorded cursor track (down)
    Rect cropRect{0, 0, 1, 1};     // always the unit rectangle
    double zoomAmount = 1;         // 1 = no zoom
    bool isActive = false;         // zoomAmount > 1.001
    double transitionProgress = 0; // 0 at zoom 1, 1 from zoom 1.5 on
    double snapRatio = 0.25;       // 0 under a manual range, 0.25 otherwise

    friend bool operator==(const ZoomState&, const ZoomState&) = default;
};

} // namespace qv
