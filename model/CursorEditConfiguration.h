#pragma once

#include "model/Json.h"

#include <optional>

namespace qv {

// The spring that smooths the redrawn pointer path.
struct CursorSpringConfiguration {
    double stiffness = 470;
    double damping = 70;
    double mass = 3;

    // Always all three keys, each required when decoding (JsonError otherwise).
    Json toJson() const;
    static CursorSpringConfiguration fromJson(const Json& value);

    friend bool operator==(const CursorSpringConfiguration&, const CursorSpringConfiguration&) = default;
};

// How the editor redraws the recorded pointer. A plain value that clamps nothing; the drawing code and the
// presentation configuration apply their own limits.
//
// Note the one asymmetry: a configuration made here hides a still cursor after 1000 ms, while a stored
// configuration without "hideNotMovingCursorAfterMs" (or with null) reads back with no idle hiding.
struct CursorEditConfiguration {
    bool isVisible = true;
    double size = 1.0; // size factor of the drawn cursor
    bool smoothingEnabled = true;
    CursorSpringConfiguration spring;
    double motionBlurAmount = 1.0;
    double rotationAmount = 1.0;                               // tilt that follows the pointer's velocity
    double cursorBaseRotation = 0.0;                           // degrees, added at all times
    std::optional<double> hideNotMovingCursorAfterMs = 1000.0; // none: never hide
    double clickRippleIntensity = 0.0;                         // 0 draws no ripples

    // Writes every key except an absent "hideNotMovingCursorAfterMs". Decoding treats every key as
    // optional (missing or null gives the decoding default: as above, but no idle hiding); a value of the
    // wrong kind, or a "spring" object lacking one of its keys, throws JsonError.
    Json toJson() const;
    static CursorEditConfiguration fromJson(const Json& value);

    friend bool operator==(const CursorEditConfiguration&, const CursorEditConfiguration&) = default;
};

} // namespace qv
