#pragma once

#include "model/Json.h"

#include <cstdint>

namespace qv {

// The zoom camera's virtual shutter: how long it stays open (a fraction of one frame) and how many
// sub-frame samples are blended while the camera moves. Stored unchanged; the camera clamps the values
// when it uses them.
struct MotionBlurConfig {
    double shutter = 1.0;
    std::int64_t samples = 16;

    // Both keys are written. Both are optional when decoding (missing or null gives the default); a value
    // of the wrong kind throws JsonError.
    Json toJson() const;
    static MotionBlurConfig fromJson(const Json& value);

    friend bool operator==(const MotionBlurConfig&, const MotionBlurConfig&) = default;
};

} // namespace qv
