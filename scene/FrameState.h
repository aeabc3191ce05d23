#pragma once

#include "model/BackgroundStyle.h"
#include "model/Geometry.h"
#include "model/ShutterSample.h"
#include "model/WebcamOverlayLayout.h"
#include "scene/CursorRenderDescriptor.h"
#include "scene/ZoomState.h"

#include <array>
#include <optional>
#include <vector>

// Everything an output frame shows, as the two renderers draw it. All rectangles and points are output
// pixels with the origin at the top-left corner of the canvas and y growing downwards.

namespace qv {

// Red, green, blue, alpha in single precision, 0..1, not premultiplied.
using FrameColor = std::array<float, 4>;

// Where and how the recorded screen is drawn.
struct ScreenFrameState {
    struct Shadow {
        FrameColor color{0, 0, 0, 0};
        double blur = 0;    // pixels
        double offsetY = 0; // pixels, downwards

        friend bool operator==(const Shadow&, const Shadow&) = default;
    };

    Rect rect;               // where the screen video is drawn
    Rect presentationRect;   // the area the cursor may occupy before it fades out
    double cornerRadius = 0; // pixels
    std::optional<Shadow> shadow;

    friend bool operator==(const ScreenFrameState&, const ScreenFrameState&) = default;
};

// The webcam overlay.
struct WebcamFrameState {
    struct DecorationStyle {
        double borderWidth = 0;
        FrameColor borderColor{0, 0, 0, 0};
        FrameColor shadowColor{0, 0, 0, 0};
        double shadowBlur = 0;
        double shadowOffsetX = 0;
        double shadowOffsetY = 0;
        double shadowSpread = 0;

        // The decoration for a webcam picture drawn in `presented`: a faint white border of 1 to 2 pixels
        // and a soft black shadow, both growing with the picture's shorter side.
        static DecorationStyle defaultFor(const Rect& presented);

        friend bool operator==(const DecorationStyle&, const DecorationStyle&) = default;
    };

    Rect rect;          // the webcam's box on the canvas
    Rect presentedRect; // the frame actually drawn inside that box for the frame type
    bool mirrored = false;
    WebcamOverlayFrameType frameType = WebcamOverlayFrameType::square;
    double cornerRadius = 0; // pixels
    double roundness = 0;    // 0..1
    DecorationStyle decoration;

    friend bool operator==(const WebcamFrameState&, const WebcamFrameState&) = default;
};

// The part of every frame that does not change over time; computed once by the evaluator's builder.
struct SceneStaticState {
    Size renderSize;
    Rect canvasRect;  // (0, 0, renderSize)
    Rect contentRect; // the canvas less the background padding
    ScreenFrameState screen;
    std::optional<WebcamFrameState> webcam; // none when the overlay is off
    BackgroundStyle backgroundStyle = BackgroundStyle::none;
    float blurAmount = 0; // passed through; the builders set 0

    friend bool operator==(const SceneStaticState&, const SceneStaticState&) = default;
};

// One output frame. Produced per frame by SceneEvaluator::frameState, handed to a renderer and dropped.
// The zoom is not applied to any rectangle here: renderers apply `zoomState` to the screen and the
// cursor and blend the `shutter` samples.
struct FrameState {
    static constexpr int kVersion = 4;

    int version = kVersion;
    double editedTime = 0;            // the requested time, exactly as given
    std::optional<double> sourceTime; // none for a gap frame (an edit without kept ranges)
    Size renderSize;
    Rect canvasRect;
    Rect contentRect;
    ScreenFrameState screen;
    std::optional<WebcamFrameState> webcam;
    std::optional<CursorRenderDescriptor> cursor;
    std::vector<CursorRippleDescriptor> ripples; // in click order
    ZoomState zoomState;
    ShutterFrame shutter; // at least one sample
    float blurAmount = 0;

    friend bool operator==(const FrameState&, const FrameState&) = default;
};

} // namespace qv
