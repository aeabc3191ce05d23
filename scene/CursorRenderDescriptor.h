#pragma once

#include "model/Geometry.h"

namespace qv {

// A velocity or direction in 2-D (normalised units per second where it carries a cursor velocity).
struct Vector {
    double dx = 0;
    double dy = 0;

    friend bool operator==(const Vector&, const Vector&) = default;
};

// The redrawn cursor of one output frame, in output pixels (top-left origin, y down). A frame without a
// cursor carries no descriptor at all.
struct CursorRenderDescriptor {
    double time = 0;             // the edited time the frame was evaluated for
    Point framePoint;            // hot spot
    Point drawOrigin;            // where the image's top-left corner goes (image drawn at drawOrigin, size)
    Size size;                   // drawn size of the cursor image
    double opacity = 1;          // 0..1: edge fade × idle fade
    Vector velocity;             // smoothed, normalised units per second
    double motionBlurRadius = 0; // pixels; 0 = none
    // The two angles are measured as seen on screen, counter-clockwise positive (the maths convention of a
    // y-up plane, NOT the y-down frame coordinates): a renderer working in y-down pixels negates them.
    double motionBlurAngle = 0; // radians, direction of motion (a cursor moving up-right gives +45°)
    double rotationZ = 0;       // radians about the hot spot; rightward travel gives a positive angle
    double idleScale = 1;       // 1 when active, down to 0.8 while an idle cursor hides
    double idleBlur = 0;        // 0 when active, up to 5 pixels while an idle cursor hides
    bool isVisible = true;      // true in every descriptor produced

    friend bool operator==(const CursorRenderDescriptor&, const CursorRenderDescriptor&) = default;
};

// One click ripple of one output frame, in output pixels.
struct CursorRippleDescriptor {
    double time = 0; // the edited time of the frame
    Point center;
    double radius = 0;
    double opacity = 0;

    friend bool operator==(const CursorRippleDescriptor&, const CursorRippleDescriptor&) = default;
};

} // namespace qv
