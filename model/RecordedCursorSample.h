#pragma once

#include "model/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace qv {

// One recorded pointer position ("cursor.json" holds an array of these).
struct RecordedCursorSample {
    double t = 0;                // source seconds (the recording clock, pauses excluded)
    double x = 0;                // normalised to the capture crop rectangle: 0 left edge, 1 right edge
    double y = 0;                // 0 top edge, 1 bottom edge
    bool isInsideTarget = false; // both x and y in [0, 1]
    std::optional<std::string> cursorId; // the RecordedCursorShape showing, when known

    // Keys "t", "x", "y", "isInsideTarget" (required) and "cursorId" (left out when absent; missing or null
    // reads as absent). JsonError on anything else.
    Json toJson() const;
    static RecordedCursorSample fromJson(const Json& value);

    friend bool operator==(const RecordedCursorSample&, const RecordedCursorSample&) = default;
};

Json toJson(const std::vector<RecordedCursorSample>& samples);
// A whole array; JsonError naming the first element that fails.
std::vector<RecordedCursorSample> decodeRecordedCursorSamples(const Json& value);

} // namespace qv
