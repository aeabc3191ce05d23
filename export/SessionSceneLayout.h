#pragma once

#include "export/BuiltSessionAsset.h"
#include "media/MediaAsset.h"
#include "model/Geometry.h"
#include "model/WebcamOverlayLayout.h"
#include "scene/FrameState.h"

#include <optional>

namespace qv {

// The part of every frame that stays the same for a clip, as the builds and the editor's live preview
// lay it out: the canvas of `render` pixels, the content rectangle inside the background padding, the
// screen of upright size `oriented` fitted into it with its corners and shadow, and the webcam overlay
// (`webcamLayout` resolved for the canvas) when the configuration shows it. Pure.
SceneStaticState staticStateFor(const SessionBuildConfiguration& configuration, Size render, Size oriented,
                                const std::optional<WebcamOverlayLayout>& webcamLayout);

// The upright size of a video track: its stored picture turned by the track's matrix, both sides positive.
Size orientedVideoSize(const MediaTrackInfo& track);

} // namespace qv
