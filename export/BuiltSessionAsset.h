#pragma once

#include "media/AudioMix.h"
#include "media/EditedComposition.h"
#include "media/MediaAsset.h"
#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"
#include "model/ClipTimelineEdit.h"
#include "model/CursorEditConfiguration.h"
#include "model/CustomBackgroundItem.h"
#include "model/FrameRate.h"
#include "model/Geometry.h"
#include "model/Json.h"
#include "model/QualityPreset.h"
#include "platform/PixelBuffer.h"
#include "render/RenderScene.h"
#include "render/SessionVideoCompositionInstruction.h"
#include "scene/SceneEvaluator.h"

#include <optional>
#include <string>
#include <vector>

namespace qv {

// The settings a build applies (the editor passes its presentation settings, the shareable export those
// of its request).
struct SessionBuildConfiguration {
    BackgroundStyle backgroundStyle = BackgroundStyle::none; // none switches padding, corners and shadow off
    CanvasAspectRatio canvasAspectRatio = CanvasAspectRatio::original;
    std::optional<std::string> customImagePath;
    std::optional<CustomBackgroundItem> customItem;
    CursorEditConfiguration cursorConfiguration;
    double backgroundPadding = 0;     // fraction of the canvas, used up to 0.2
    double screenCornerRadius = 0;    // fraction of the shorter canvas side, used up to 0.04
    double backgroundShadowDepth = 0; // 0 … 1
    bool webcamOverlayEnabled = false;
    std::optional<QualityPreset> exportQuality; // none keeps the canvas size
    std::optional<FrameRate> exportFrameRate;   // none keeps the recording's frame rate

    // The settings as a JSON object of the field names above (for tools and tests): styles, ratios,
    // qualities and frame rates as their raw values ("None", "original", "1080p", "60 fps"; "Source" for
    // no export frame rate), the custom item and cursor configuration in their own JSON forms. Every key
    // is optional (missing or null keeps the default above); an unknown key, a wrong kind or an unknown
    // raw value throws JsonError.
    static SessionBuildConfiguration fromJson(const Json& value);
};

// The drawing side of an edited composition: output size, frame duration and the instructions.
struct SessionVideoComposition {
    Size renderSize;
    MediaTime frameDuration;
    std::vector<SessionVideoCompositionInstruction> instructions;
};

// Everything that plays or renders one edited clip: the composition (display video, webcam video when
// shown, every audio track), how its video is drawn and its audio mixed, the scene function, the
// background for a GPU renderer, the output size and frame duration, the applied edit and the video
// tracks. A value, independent of the composer once built; its evaluator's copies share the cursor
// overlay and the zoom timeline.
struct BuiltSessionAsset {
    EditedComposition composition;
    SessionVideoComposition videoComposition;
    std::optional<AudioMix> audioMix; // none when the composition has no audio track
    SceneEvaluator evaluator;
    RenderScene scene;
    Size renderSize;
    MediaTime frameDuration;
    ClipTimelineEdit timelineEdit; // normalised for the display recording's duration
    int displayTrack = 0;          // track IDs in `composition`
    std::optional<int> webcamTrack;
};

// A composition that plays the whole recording with all its audio and draws nothing over it.
struct PreviewPlayerItem {
    EditedComposition composition;
    std::optional<AudioMix> audioMix;
};

} // namespace qv
