#pragma once

#include "model/Json.h"

#include <string>

namespace qv {

// One distinct cursor appearance seen during a recording ("cursors.json" holds one per line).
struct RecordedCursorShape {
    std::string id;    // also the name of its image file in the "cursors" folder
    std::string shape; // name of the standard cursor it matched, or "customCursor"
    double hotspotX = 0;
    double hotspotY = 0;
    double width = 0;
    double height = 0;

    // All six keys, all required when decoding (JsonError otherwise).
    Json toJson() const;
    static RecordedCursorShape fromJson(const Json& value);

    friend bool operator==(const RecordedCursorShape&, const RecordedCursorShape&) = default;
};

} // namespace qv
