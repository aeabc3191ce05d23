#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "model/Geometry.h"
#include "model/Json.h"
#include "model/StringEnum.h"

namespace qv {

// The webcam frame's shape: `square` is size × shorter canvas side on both edges, `rectangle` a
// landscape 4:3 frame (height three quarters of the width).
enum class WebcamOverlayFrameType { square, rectangle };

template <> struct EnumCases<WebcamOverlayFrameType> {
    static constexpr std::array all{WebcamOverlayFrameType::square, WebcamOverlayFrameType::rectangle};
};

std::string_view rawValue(WebcamOverlayFrameType frameType);

// Nine places on the canvas, raw values equal to the case names. The order breaks ties in
// nearestAnchor(): the first of equally near anchors wins.
enum class WebcamOverlayAnchor {
    topLeft,
    topCenter,
    topRight,
    middleLeft,
    middleCenter,
    middleRight,
    bottomLeft,
    bottomCenter,
    bottomRight
};

template <> struct EnumCases<WebcamOverlayAnchor> {
    using A = WebcamOverlayAnchor;
    static constexpr std::array all{A::topLeft,    A::topCenter,    A::topRight,
                                    A::middleLeft, A::middleCenter, A::middleRight,
                                    A::bottomLeft, A::bottomCenter, A::bottomRight};
};

std::string_view rawValue(WebcamOverlayAnchor anchor);

// The anchor whose canvas point is nearest (Euclidean) to the matching point of `rect` (its corner,
// edge middle or centre), with the canvas points taken within `bounds` (the unit canvas by default).
WebcamOverlayAnchor nearestAnchor(const Rect& rect, const Rect& bounds = Rect(0, 0, 1, 1));

// Where and how the webcam picture sits on the output canvas, in normalised canvas units (x from 0 at
// the left to 1 at the right, y from 0 at the top to 1 at the bottom, width and height as fractions of
// the canvas width and height). Plain value; compared field by field.
struct WebcamOverlayLayout {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // Carried into the frame state. The webcam file is already written mirrored and no renderer flips
    // the picture again for this flag.
    bool mirrored = true;
    WebcamOverlayFrameType frameType = WebcamOverlayFrameType::square;
    double roundness = 0.68; // 0 square corners … 1 fully round
    double size = 0.35;      // edge as a fraction of the shorter canvas side; clamped where used

    bool operator==(const WebcamOverlayLayout&) const = default;

    // The overlay rectangle in normalised canvas units.
    Rect unitRect() const { return Rect(x, y, width, height); }

    // The rectangle clamped into the unit canvas and the roundness into [0, 1]. The width and height
    // limits use the origin before it is clamped. mirrored, frameType and size are kept.
    WebcamOverlayLayout normalized() const;

    // The layout re-placed for a canvas of W × H pixels: snapped to its nearest anchor with a 4 % margin,
    // its size clamped to [0.12, 0.5], normalised. Resolving the result again gives the same layout.
    WebcamOverlayLayout resolvedRect(Size canvasSize) const;

    // The layout of an overlay at `anchor` (4 % margin), with the given frame type, size fraction
    // (clamped to [0.12, 0.5]), roundness (clamped to [0, 1]) and mirroring, for a canvas of W × H pixels;
    // normalised.
    static WebcamOverlayLayout anchored(WebcamOverlayAnchor anchor, WebcamOverlayFrameType frameType,
                                        double size, double roundness, bool mirrored, Size canvasSize);

    // The rectangle in which the webcam picture is presented inside an overlay rectangle `overlay` (pixels):
    // inset by 3 to 6 pixels and, for `square`, the largest centred square; a rectangle too small to
    // inset comes back unchanged.
    Rect rect(const Rect& overlay) const;

    // A stored roundness wins (clamped to [0, 1]); without one, the legacy shape "circle" is 1.0 and any
    // other shape, or none, 0.68.
    static double resolvedRoundness(std::optional<double> roundness, std::optional<std::string_view> shape);

    // JSON form: "x", "y", "width", "height", "mirrored", "frameType", "roundness", "size". Throws
    // JsonError for a non-finite number.
    Json toJson() const;
    // Strict: x, y, width, height (numbers) and mirrored (boolean) are required; frameType absent means
    // square; roundness from "roundness" and the legacy "shape"; size absent means 16/9 × width.
    static WebcamOverlayLayout fromJson(const Json& value);

    // The form the editor stores under "webcamOverlay" in "metadata.json": the JSON form plus the legacy
    // "shape" ("circle" for a square frame with roundness ≥ 0.995, else "roundedSquare").
    Json toMetadataJson() const;
    // Lenient reading of the "webcamOverlay" entry of a whole "metadata.json" dictionary. None unless it
    // is an object whose x, y, width and height are numbers; everything else falls back (see the .cpp).
    // The layout is returned as read; callers normalise it.
    static std::optional<WebcamOverlayLayout> fromMetadata(const Json& metadata);
};

// The layout a new recording with the webcam on starts from, for the capture rectangle in pixels: a
// mirrored square of 35 % of the shorter side at the bottom-right corner, 4 % in from both edges. None
// when the rectangle has no positive width or height.
std::optional<WebcamOverlayLayout> defaultWebcamFrame(const Rect& frame);

} // namespace qv
