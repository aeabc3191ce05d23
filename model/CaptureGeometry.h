#pragma once

#include "model/Geometry.h"
#include "model/Json.h"
#include "model/RecordingMode.h"

#include <optional>
#include <vector>

namespace qv {

// Where a recording's picture comes from. Rectangles are in global display coordinates: points, origin
// at the top-left corner of the main display, y growing downwards.
struct CaptureGeometry {
    RecordingMode mode = RecordingMode::screen;
    Rect displayFrame;    // the captured display
    Rect cropRect;        // what is captured; cursor positions are normalised to it
    Size outputPixelSize; // pixel size of the captured screen video

    // {"mode": "Screen"|"Window"|"Region", "displayFrame": [[x, y], [w, h]], "cropRect": …,
    // "outputPixelSize": [w, h]}; every key required (JsonError otherwise).
    Json toJson() const;
    static CaptureGeometry fromJson(const Json& value);

    friend bool operator==(const CaptureGeometry&, const CaptureGeometry&) = default;
};

// The geometry in force from source time `time` on.
struct CaptureGeometryEvent {
    double time = 0;
    CaptureGeometry geometry;

    Json toJson() const;
    static CaptureGeometryEvent fromJson(const Json& value);

    friend bool operator==(const CaptureGeometryEvent&, const CaptureGeometryEvent&) = default;
};

Json toJson(const std::vector<CaptureGeometryEvent>& events);

// A stored "captureGeometryEvents" value (nullptr when the key is absent): the events in stored order,
// or none when the value is absent or is not an array whose every element decodes.
std::optional<std::vector<CaptureGeometryEvent>> decodeCaptureGeometryEvents(const Json* value);

} // namespace qv
