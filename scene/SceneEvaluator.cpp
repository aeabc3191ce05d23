#include "scene/SceneEvaluator.h"

#include "model/Math.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

ShutterSample defaultShutterSample() {
    const ZoomState z = SceneEvaluator::defaultZoomState();
    ShutterSample s;
    s.panTargetX = z.panTargetX;
    s.panTargetY = z.panTargetY;
    s.zoomAmount = z.zoomAmount;
    s.transitionProgress = z.transitionProgress;
    s.cropRect = z.cropRect;
    s.snapRatio = 0.25;
    s.weight = 1;
    return s;
}

} // namespace

std::optional<double> SceneEvaluator::sourceTime(double editedTime) const {
    if (!timelineEdit) {
        return editedTime;
    }
    const double t = clampv(editedTime, 0.0, timelineEdit->editedDuration());
    // The segment lookup puts a time on a cut into the later segment, like the composed video; mapping
    // through that segment keeps the cursor, the ripples and the camera on the frame the video shows.
    const auto segment = timelineEdit->segment(t);
    if (!segment) {
        return std::nullopt;
    }
    return segment->sourceStartSeconds + segment->playbackRate * clampv(t - segment->editedStartSeconds, 0.0,
                                                                        segment->editedDurationSeconds);
}

std::optional<FrameState> SceneEvaluator::frameState(double editedTime) const {
    if (!std::isfinite(editedTime)) {
        return std::nullopt;
    }
    const Rect& screenRect = staticState.screen.rect;
    FrameState frame;
    frame.version = FrameState::kVersion;
    frame.editedTime = editedTime;
    frame.renderSize = staticState.renderSize;
    frame.canvasRect = staticState.canvasRect;
    frame.contentRect = staticState.contentRect;
    frame.screen = staticState.screen;
    frame.webcam = staticState.webcam;
    frame.blurAmount = staticState.blurAmount;

    const std::optional<double> source = sourceTime(editedTime);
    if (!source) {
        // A gap frame: nothing is kept, so nothing moves.
        frame.zoomState = defaultZoomState();
        frame.shutter.samples = {defaultShutterSample()};
        return frame;
    }
    const double s = *source;
    frame.sourceTime = s;

    if (cursorOverlay) {
        frame.cursor =
            cursorOverlay->renderDescriptor(editedTime, s, screenRect, staticState.screen.presentationRect);
        frame.ripples = cursorOverlay->ripples(editedTime, s, screenRect);
    }
    frame.zoomState = zoomTimeline ? zoomTimeline->zoomState(s) : defaultZoomState();
    if (frame.cursor) {
        frame.cursor = cursorInZoomedScreen(*frame.cursor, frame.zoomState, screenRect);
    }
    if (zoomTimeline) {
        frame.shutter.samples = zoomTimeline->shutterSamples(motionBlurConfig.samples, s, 1.0 / renderFPS,
                                                             motionBlurConfig.shutter);
    } else {
        frame.shutter.samples = {defaultShutterSample()};
    }
    return frame;
}

bool SceneEvaluator::isSceneStable(double editedTime) const {
    if (!std::isfinite(editedTime)) {
        return false;
    }
    if (timelineEdit && !timelineEdit->isAwayFromSegmentBoundaries(editedTime, 0.5)) {
        return false;
    }
    const std::optional<double> source = sourceTime(editedTime);
    if (!source) {
        return false;
    }
    if (zoomTimeline && !zoomTimeline->isSettled(*source, 0.2)) {
        return false;
    }
    if (cursorOverlay && !cursorOverlay->isCursorSteady(editedTime, *source, staticState.screen.rect)) {
        return false;
    }
    return true;
}

Rect SceneEvaluator::aspectFitRect(const Size& size, const Rect& bounds) {
    const double w = size.width;
    const double h = size.height;
    if (!(w > 0 && h > 0 && bounds.width() > 0 && bounds.height() > 0)) {
        return bounds;
    }
    const double k = std::min(bounds.height() / h, bounds.width() / w);
    return Rect(bounds.minX() + (bounds.width() - w * k) / 2, bounds.minY() + (bounds.height() - h * k) / 2,
                w * k, h * k);
}

std::optional<CursorRenderDescriptor>
SceneEvaluator::cursorInZoomedScreen(const CursorRenderDescriptor& cursor, const ZoomState& zoom,
                                     const Rect& screenRect) {
    const Rect& crop = zoom.cropRect;
    if (!zoom.isActive || !(crop.width() > 0) || !(crop.height() > 0)) {
        return cursor;
    }
    const Rect& r = screenRect;
    const double u = (cursor.framePoint.x - r.minX()) / std::max(1.0, r.width());
    // The crop rectangle's vertical axis points up.
    const double v = 1 - (cursor.framePoint.y - r.minY()) / std::max(1.0, r.height());
    if (u < crop.minX() || u > crop.maxX() || v < crop.minY() || v > crop.maxY()) {
        return std::nullopt;
    }
    CursorRenderDescriptor seen = cursor;
    seen.framePoint = {r.minX() + r.width() * (u - crop.minX()) / crop.width(),
                       r.minY() + r.height() * (1 - (v - crop.minY()) / crop.height())};
    // Keep the hot spot at the same fraction of the image.
    const double sw = std::max(1.0, cursor.size.width);
    const double sh = std::max(1.0, cursor.size.height);
    seen.drawOrigin = {
        seen.framePoint.x - (cursor.framePoint.x - cursor.drawOrigin.x) / sw * cursor.size.width,
        seen.framePoint.y - (cursor.framePoint.y - cursor.drawOrigin.y) / sh * cursor.size.height};
    return seen;
}

} // namespace qv
