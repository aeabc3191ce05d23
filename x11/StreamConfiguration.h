#pragma once

#include "model/Geometry.h"
#include "platform/MediaTime.h"

#include <optional>
#include <string>

namespace qv {

// How a screen capture stream delivers its frames (and, optionally, the microphone).
struct StreamConfiguration {
    int width = 0; // size of the delivered frames in pixels
    int height = 0;
    // At most one frame per interval: 1/60 or 1/30 s.
    MediaTime minimumFrameInterval{1, 60};
    // The pointer is never part of an X11 screen grab; kept so the configuration says what it means.
    bool showsCursor = false;
    // Delivered pixels are always 32-bit BGRA.
    // Region capture: the part of the display (display-local pixels) that is captured …
    std::optional<Rect> sourceRect;
    // … scaled to `width` × `height`.
    bool scalesToFit = false;
    // Microphone capture beside the frames, from the input device with this identifier (empty: the
    // default input).
    bool captureMicrophone = false;
    std::string microphoneCaptureDeviceID;
    // What the user knows that input as (the sound server's description), for messages about it.
    std::string microphoneCaptureDeviceName;
};

} // namespace qv
