#include "controls/Spring.h"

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
    const double omega = angularFrequency(spring);
    const double zeta = spring.dampingFraction;
    const double decay = std::exp(-zeta * omega * t);
    if (zeta >= 1) {
        // Critical damping (over-damping is treated as critical; no theme spring uses it).
        return 1 - decay * (1 + omega * t);
    }
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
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
