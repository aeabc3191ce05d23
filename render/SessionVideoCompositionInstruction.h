#pragma once

#include "media/MediaAsset.h"
#include "media/VideoCompositing.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"
#include "scene/SceneEvaluator.h"

#include <optional>
#include <vector>

namespace qv {

// How a player draws one stretch of an edited composition: every frame is the scene evaluator's frame
// state drawn over the background picture by the `SessionVideoCompositor`, with the screen and webcam
// pictures of the named tracks turned upright by their transforms. Built whole by the session asset
// composer and not changed afterwards.
struct SessionVideoCompositionInstruction : VideoCompositionInstruction {
    MediaTime timeRangeStart;
    MediaTime timeRangeDuration;
    bool enablePostProcessing = false;
    bool containsTweening = false;
    int passthroughTrackID = 0;      // none: every frame is drawn
    std::vector<int> sourceTrackIDs; // the screen track, then the webcam track when there is one
    PixelBufferRef backgroundImage;  // the canvas background at the render size (premultiplied BGRA)
    SceneEvaluator evaluator;
    int screenTrackID = 0;
    TrackTransform screenTransform;
    std::optional<int> webcamTrackID;
    TrackTransform webcamTransform;

    std::vector<int> requiredSourceTrackIDs() const override { return sourceTrackIDs; }
};

} // namespace qv
