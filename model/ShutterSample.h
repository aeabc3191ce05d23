#pragma once

#include "model/Geometry.h"

#include <vector>

namespace qv {

// The zoom camera at one sub-frame instant, as the renderer blends it. Never stored.
struct ShutterSample {
    double panTargetX = 0.5;       // normalised point the view is centred on
    double panTargetY = 0.5;       // normalised, measured like the recorded cursor track
    double zoomAmount = 1;         // magnification, 1 is no zoom
    double transitionProgress = 0; // 0..1, how far the zoom has come in
    Rect cropRect{0, 0, 1, 1};     // normalised crop
    double snapRatio = 0;          // 0 under a manual range, 0.25 otherwise
    float weight = 1;              // blending weight; weights are not normalised

    friend bool operator==(const ShutterSample&, const ShutterSample&) = default;
};

// The shutter samples of one output frame, in order.
struct ShutterFrame {
    std::vector<ShutterSample> samples;

    friend bool operator==(const ShutterFrame&, const ShutterFrame&) = default;
};

} // namespace qv
