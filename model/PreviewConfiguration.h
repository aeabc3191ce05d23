#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"
#include "model/CursorEditConfiguration.h"
#include "model/CustomBackgroundItem.h"
#include "model/Uuid.h"
#include "model/WebcamOverlayLayout.h"

namespace qv {

// One snapshot of every presentation setting of a clip in the editor. The editor model takes it, lets
// the inspector change a copy, normalises the copy and applies it when it differs. The member
// initialisers are the defaults an editor session starts from when the application core has no stored
// setting of its own.
struct PreviewConfiguration {
    BackgroundStyle backgroundStyle = BackgroundStyle::paintingVarelWaterLilies;
    double backgroundPadding = 0.08;     // fraction of the canvas, 0 … 0.2
    double screenCornerRadius = 0.012;   // fraction of the canvas's shorter side, 0 … 0.04
    double backgroundShadowDepth = 0.42; // 0 … 1
    CanvasAspectRatio canvasAspectRatio = CanvasAspectRatio::original;
    std::optional<std::string> customBackgroundImagePath; // the single image used when no item is selected
    std::vector<CustomBackgroundItem> customBackgrounds;  // the user's order
    std::optional<Uuid> selectedCustomBackgroundID;
    CursorEditConfiguration cursorConfiguration; // its size 0.8 … 5
    WebcamOverlayAnchor webcamAnchor = WebcamOverlayAnchor::bottomRight;
    WebcamOverlayFrameType webcamFrameType = WebcamOverlayFrameType::square;
    double webcamRoundness = 0.68; // 0 … 1
    double webcamSize = 0.35;      // fraction of the canvas's shorter side, 0.12 … 0.5
    bool webcamOverlayEnabled = true;

    // A copy with every range above applied (min/max in that order, so a NaN is kept for the caller to
    // notice); all other fields, the cursor spring included, unchanged.
    PreviewConfiguration normalized() const;

    // Starts the webcam fields from a session's overlay layout: the anchor nearest to its rectangle, its
    // frame type and roundness, its size clamped to [0.12, 0.5], and the session's overlay switch. A
    // session without a layout keeps the defaults, so callers only call this when there is one.
    void seedWebcam(const WebcamOverlayLayout& layout, bool overlayEnabled);

    // All fourteen fields equal; doubles compare as plain values (a NaN is never equal), the user
    // backgrounds item by item in order.
    bool operator==(const PreviewConfiguration&) const = default;
};

} // namespace qv
