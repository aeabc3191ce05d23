#pragma once

#include "model/Geometry.h"
#include "model/Json.h"
#include "model/StringEnum.h"
#include "model/Uuid.h"

#include <array>
#include <string_view>

namespace qv {

// How the virtual camera aims inside a zoom range. Stored as the texts "auto" and "manual" (exact case).
// (`auto` is a C++ keyword, so that case is spelled `automatic` in code.)
enum class ZoomMode {
    automatic, // "auto": follow the range's clicks and the cursor
    manual,    // "manual": hold the range's manualTarget
};

template <> struct EnumCases<ZoomMode> {
    static constexpr std::array all{ZoomMode::automatic, ZoomMode::manual};
};

std::string_view rawValue(ZoomMode mode);

// One zoom region of a clip: a stretch of source time during which the camera zooms in. Nothing here
// clamps or orders the fields (an end before the start, or a level below 1, is kept as is); the zoom
// engine decides what such a range means.
struct ZoomRange {
    Uuid id;
    double startTime = 0; // source seconds
    double endTime = 0;   // source seconds
    double zoomLevel = 1; // magnification, 1 is no zoom
    ZoomMode mode = ZoomMode::automatic;
    Point manualTarget{0.5, 0.5}; // normalised 0..1, y measured upwards
    bool isAuto = false;          // made by the automatic detection rather than by the user

    // All seven keys, "id" as upper-case UUID text, "manualTarget" as [x, y]. Decoding requires every key
    // (an "id" in either case) and throws JsonError otherwise.
    Json toJson() const;
    static ZoomRange fromJson(const Json& value);

    friend bool operator==(const ZoomRange&, const ZoomRange&) = default;
};

} // namespace qv
