#pragma once

#include <functional>
#include <span>
#include <vector>

namespace qv {

// The zoom camera's spring. Both camera builders use stiffness 200, damping 40, mass 2.25.
struct SpringConfig {
    double stiffness = 200;
    double damping = 40;
    double mass = 2.25;

    friend bool operator==(const SpringConfig&, const SpringConfig&) = default;
};

// One frame of the simulated camera path: source time, camera centre (normalised, y pointing up) and
// zoom (1 = none).
struct SpringFrame {
    double time = 0;
    double centerX = 0.5;
    double centerY = 0.5;
    double zoom = 1;

    friend bool operator==(const SpringFrame&, const SpringFrame&) = default;

    // The camera at any time: the first/last frame outside the path, linear interpolation between the
    // two frames around `time` inside it; (time, 0.5, 0.5, 1) for an empty path.
    static SpringFrame sample(std::span<const SpringFrame> frames, double time);
};

// Where the camera aims at a source time: centre (y up) and zoom.
struct CameraTarget {
    double centerX = 0.5;
    double centerY = 0.5;
    double zoom = 1;
};

// Simulates the camera from time 0 (on target, at rest) with one frame every 1/fps seconds up to about
// `duration`, holding each frame's target for the whole step. Empty when the duration is not positive
// or the rate is not a positive finite number. Pure; any thread.
std::vector<SpringFrame> simulateSpringFrames(const SpringConfig& config, double duration, double fps,
                                              const std::function<CameraTarget(double)>& target);

} // namespace qv
