#include "model/PreviewConfiguration.h"

#include "model/Math.h"

namespace qv {

PreviewConfiguration PreviewConfiguration::normalized() const {
    PreviewConfiguration out = *this;
    out.backgroundPadding = clampv(backgroundPadding, 0.0, 0.2);
    out.screenCornerRadius = clampv(screenCornerRadius, 0.0, 0.04);
    out.backgroundShadowDepth = clampv(backgroundShadowDepth, 0.0, 1.0);
    out.webcamRoundness = clampv(webcamRoundness, 0.0, 1.0);
    out.webcamSize = clampv(webcamSize, 0.12, 0.5);
    out.cursorConfiguration.size = clampv(cursorConfiguration.size, 0.8, 5.0);
    return out;
}

void PreviewConfiguration::seedWebcam(const WebcamOverlayLayout& layout, bool overlayEnabled) {
    webcamAnchor = nearestAnchor(layout.unitRect());
    webcamFrameType = layout.frameType;
    webcamRoundness = layout.roundness;
    webcamSize = clampv(layout.size, 0.12, 0.5);
    webcamOverlayEnabled = overlayEnabled;
}

} // namespace qv
