#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/MotionBlurConfig.h"
#include "scene/CursorOverlay.h"
#include "scene/FrameState.h"
#include "scene/ZoomTimeline.h"

#include <memory>
#include <optional>

namespace qv {

// The one function that says what an output frame shows at a time of the edited clip: it maps edited to
// source time through the edit, places the cursor and the ripples (on the edited time's segment), runs
// the camera on source time and adds the static layout.
//
// A value built whole and never changed; copies share the cursor overlay and the zoom timeline, whose
// caches sit behind their own locks. Any thread may evaluate any copy at any time; a frame's result does
// not depend on which frames were evaluated before or on which thread. Evaluation reads no files, draws
// nothing and holds a lock only for one cache lookup or store.
struct SceneEvaluator {
    SceneStaticState staticState;
    std::optional<ClipTimelineEdit> timelineEdit;       // none: source time = edited time
    std::shared_ptr<const CursorOverlay> cursorOverlay; // null: no cursor and no ripples
    std::shared_ptr<const ZoomTimeline> zoomTimeline;   // null: the camera stays at its default state
    MotionBlurConfig motionBlurConfig;
    double renderFPS = 60; // one frame lasts 1 / renderFPS seconds for the shutter

    // None when t is not a finite number; a complete frame state otherwise.
    std::optional<FrameState> frameState(double editedTime) const;
    // Whether the edit, the camera and the cursor are all at rest around t (used to pick thumbnails).
    bool isSceneStable(double editedTime) const;

    // The source time a frame at `editedTime` shows, taken from the segment the edited time falls in (so
    // a frame exactly on a cut shows the start of the later segment, as the video does); none for an
    // edit without kept ranges. Without an edit, the edited time itself.
    std::optional<double> sourceTime(double editedTime) const;

    // The largest rectangle of `size`'s aspect ratio centred in `bounds`; `bounds` itself for an empty
    // size or rectangle.
    static Rect aspectFitRect(const Size& size, const Rect& bounds);
    // The cursor as seen through the camera: unchanged unless zoomed in; none when its hot spot lies
    // outside the visible part of the screen.
    static std::optional<CursorRenderDescriptor>
    cursorInZoomedScreen(const CursorRenderDescriptor& cursor, const ZoomState& zoom, const Rect& screenRect);
    // The camera where there is none: centred, unit crop, no zoom.
    static ZoomState defaultZoomState() { return ZoomState{}; }
};

} // namespace qv
