#include "controls/Spring.h"

#include "scene/DampedSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {

namespace {

constexpr double kSettledFraction = 0.001;

double angularFrequency(SpringShape spring) {
    return 2 * std::numbers::pi / spring.response;
}

qreal controlCurve(qreal fraction) {
    return springProgress(kControlSpring, fraction);
}

qreal screenCurve(qreal fraction) {
    return springProgress(kScreenSpring, fraction);
}

} // namespace

double springDuration(SpringShape spring) {
    // An under-damped spring swings within (1 / sqrt(1 - zeta^2)) e^(-zeta omega t) of its target.
    const double zeta = spring.dampingFraction;
    const double amplitude = zeta < 1 ? 1 / std::sqrt(1 - zeta * zeta) : 1.0;
    return std::log(amplitude / kSettledFraction) / (zeta * angularFrequency(spring));
}

double springProgress(SpringShape spring, double fraction) {
    if (fraction >= 1) {
        return 1;
    }
    const double t = std::max(0.0, fraction) * springDuration(spring);
    // The unit-mass spring of this response and damping fraction, released one unit from its target.
    const double omega = angularFrequency(spring);
    const DampedSpring solver(omega * omega, 2 * spring.dampingFraction * omega, 1);
    return 1 - solver.step(1, 0, t).displacement;
}

QEasingCurve controlSpringEasing() {
    QEasingCurve curve;
    curve.setCustomType(controlCurve);
    return curve;
}

QEasingCurve screenSpringEasing() {
    QEasingCurve curve;
    curve.setCustomType(screenCurve);
    return curve;
}

} // namespace qv
