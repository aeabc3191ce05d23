#pragma once

#include <QEasingCurve>

namespace qv {

/// A critically or under-damped spring that settles on its target, described the way designers give it:
/// `response` (seconds of one undamped oscillation) and `dampingFraction` (1 is critical damping).
/// Qt Quick's animations take a duration and an easing curve; springDuration() is the time until the
/// spring's swing stays within 0.1 % of the distance, and springProgress() the curve over it.
struct SpringShape {
    double response = 0.15;
    double dampingFraction = 0.85;
};

/// Seconds until the spring is within 0.1 % of its target.
double springDuration(SpringShape spring);
/// Position (0 at the start, about 1 at the end) after `fraction` of springDuration(); may overshoot
/// for a damping fraction below 1. Solved by the scene's DampedSpring (a unit mass), so the interface's
/// springs and the cursor's move by one solver.
double springProgress(SpringShape spring, double fraction);

/// The theme's spring for control transitions: response 0.15 s, damping fraction 0.85.
inline constexpr SpringShape kControlSpring{0.15, 0.85};
/// The spring of the main window's cross-fade between screens: response 0.45 s, damping fraction 0.9.
inline constexpr SpringShape kScreenSpring{0.45, 0.9};

/// Easing curves of the two springs (QEasingCurve takes only a plain function).
QEasingCurve controlSpringEasing();
QEasingCurve screenSpringEasing();

} // namespace qv
