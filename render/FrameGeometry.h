#pragma once

#include "model/Geometry.h"
#include "model/ShutterSample.h"
#include "model/WebcamOverlayLayout.h"
#include "scene/CursorRenderDescriptor.h"
#include "scene/ZoomState.h"

namespace qv {

// Geometry shared by the GPU renderer and the CPU compositor, so that both put the zoomed screen, the
// webcam and the cursor in the same places. Render units: output pixels, top-left origin, y down.

// The camera values that place the zoomed screen: those of a frame's zoom state or of one shutter sample.
struct CameraValues {
    double zoomAmount = 1;
    double transitionProgress = 0;
    double panTargetX = 0.5;
    double panTargetY = 0.5;
    double snapRatio = 0.25;

    static CameraValues of(const ZoomState& zoom) {
        return {zoom.zoomAmount, zoom.transitionProgress, zoom.panTargetX, zoom.panTargetY, zoom.snapRatio};
    }
    static CameraValues of(const ShutterSample& sample) {
        return {sample.zoomAmount, sample.transitionProgress, sample.panTargetX, sample.panTargetY,
                sample.snapRatio};
    }
};

// The screen rectangle under the camera and its zoom factors per axis.
struct ZoomedScreen {
    Rect rect;
    double factorX = 1;
    double factorY = 1;
};

// The screen `screen` zoomed by z = 1 + max(a − 1, 0) · clamp(p, 0, 1) inside the content rectangle: a
// zoomed size that fits is centred in it; a larger one slides from its left/top edge on the content's
// edge (pan 0) to its right/bottom edge on it (pan 1). A snap ratio r in (0, 0.5) maps the pan through
// (pan − r) / (1 − 2r), so the outer r of the range holds at the edge. Factors are the zoomed size over
// the screen's (1 for a side that is not positive).
ZoomedScreen zoomedScreenRect(const Rect& screen, const Rect& content, const CameraValues& camera);

// `rect` shrunk toward the corner of `reference` nearest its centre by `progress` (0 < q < 1; ties
// take the maximum edge): both corners move to anchor + (corner − anchor) · q. Unchanged otherwise or
// when the reference is empty.
Rect scaledRectFromNearestCorner(const Rect& rect, const Rect& reference, double progress);

// Ripples and the cursor ride on the zoomed screen: what lay at a point of the unzoomed screen `screen`
// lies at the same fraction of `zoomed`. When the screen has no area, nothing moves.
Point pointOnZoomedScreen(Point p, const Rect& screen, const Rect& zoomed);
// A ripple's centre mapped as above and its radius scaled by zoomed width / screen width.
CursorRippleDescriptor rippleOnZoomedScreen(const CursorRippleDescriptor& ripple, const Rect& screen,
                                            const Rect& zoomed);
// The cursor's draw origin mapped as above and its size scaled by the zoom per axis; blur radii, angles
// and the hot spot point stay as they are.
CursorRenderDescriptor cursorOnZoomedScreen(const CursorRenderDescriptor& cursor, const Rect& screen,
                                            const Rect& zoomed);
// Whether a ripple is big and strong enough to draw (mapped radius above half a pixel, opacity above 0.01).
bool isRippleVisible(const CursorRippleDescriptor& ripple);

// Where the webcam goes: its presented rectangle shrunk toward the canvas corner nearest it, to 70 % at
// a full zoom transition (progress 1 − 0.3 · clamp(transition, 0, 1)).
Rect webcamTargetRect(const Rect& presented, const Rect& canvas, double transitionProgress);

// How the webcam picture fills its target: `frame` is the rectangle that is shown (and rounded), and
// `picture` where the whole picture is drawn, centred on the frame. A rectangle frame fits the picture's
// aspect ratio inside the target (frame = picture); a square frame keeps the target and the picture
// fills it, its overhang cut off. An empty picture or target fills the target.
struct WebcamPlacement {
    Rect frame;
    Rect picture;
};
WebcamPlacement webcamPlacement(WebcamOverlayFrameType type, const Rect& target, Size pictureSize);

} // namespace qv
