#pragma once

#include "model/BackgroundStyle.h"
#include "model/CustomBackgroundItem.h"
#include "platform/PixelBuffer.h"

#include <optional>
#include <string>

namespace qv {

// The background a GPU renderer shows: the preset, the legacy custom image path and the selected user
// background. Two states are equal when the styles match, the paths are both absent or equal and the
// items both absent or equal; a change of any of them rebuilds the renderer's background texture.
struct BackgroundRenderState {
    BackgroundStyle style = BackgroundStyle::none;
    std::optional<std::string> customImagePath;
    std::optional<CustomBackgroundItem> customItem;

    friend bool operator==(const BackgroundRenderState&, const BackgroundRenderState&) = default;
};

// What a GPU renderer needs besides the frame state: the background. Built by the editor model from
// its presentation settings and by the session asset composer for an export.
struct RenderScene {
    BackgroundRenderState background;

    friend bool operator==(const RenderScene&, const RenderScene&) = default;
};

// The decoded frames handed to the renderer with a frame state: the screen and the webcam picture for
// its time, BGRA, either may be absent.
struct RenderFrameInputs {
    PixelBufferRef displayPixelBuffer;
    PixelBufferRef webcamPixelBuffer;
};

} // namespace qv
