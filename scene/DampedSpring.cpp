#include "scene/DampedSpring.h"

#include <algorithm>
#include <cmath>

namespace qv {

DampedSpring::DampedSpring(double stiffness, double damping, double mass) {
    const double k = std::max(stiffness, 0.001);
    const double c = std::max(damping, 0.001);
    const double m = std::max(mass, 0.001);
    m_omega0 = std::sqrt(k / m);
    m_zeta = c / (2 * std::sqrt(k * m));
    if (m_zeta < 0.99) {
        m_regime = Regime::under;
        m_omegaD = m_omega0 * std::sqrt(1 - m_zeta * m_zeta);
    } else if (m_zeta > 1.01) {
        const double root = std::sqrt(m_zeta * m_zeta - 1);
        m_r1 = -m_omega0 * (m_zeta - root);
        m_r2 = -m_omega0 * (m_zeta + root);
        if (std::abs(m_r1 - m_r2) < 1e-10) {
            m_regime = Regime::overEqualRoots;
            m_r = (m_r1 + m_r2) / 2;
        } else {
            m_regime = Regime::over;
        }
    } else {
        m_regime = Regime::critical;
    }
}

DampedSpring::Terms DampedSpring::terms(double time) const {
    Terms t;
    t.time = time;
    switch (m_regime) {
    case Regime::under:
        t.decay = std::exp(-m_zeta * m_omega0 * time);
        t.cosine = std::cos(m_omegaD * time);
        t.sine = std::sin(m_omegaD * time);
        break;
    case Regime::over:
        t.e1 = std::exp(m_r1 * time);
        t.e2 = std::exp(m_r2 * time);
        break;
    case Regime::overEqualRoots:
        t.e1 = std::exp(m_r * time);
        break;
    case Regime::critical:
        t.decay = std::exp(-m_omega0 * time);
        break;
    }
    return t;
}

SpringStep DampedSpring::step(double x0, double v0, const Terms& t) const {
    switch (m_regime) {
    case Regime::under: {
        const double zw = m_zeta * m_omega0;
        const double b = (v0 + zw * x0) / std::max(m_omegaD, 0.0001);
        return {t.decay * (x0 * t.cosine + b * t.sine),
                t.decay * ((m_omegaD * b - zw * x0) * t.cosine - (zw * b + m_omegaD * x0) * t.sine)};
    }
    case Regime::over: {
        const double b = (v0 - m_r2 * x0) / (m_r1 - m_r2);
        const double a = x0 - b;
        return {a * t.e2 + b * t.e1, a * m_r2 * t.e2 + b * m_r1 * t.e1};
    }
    case Regime::overEqualRoots: {
        const double q = v0 - m_r * x0;
        const double x = x0 + t.time * q;
        return {x * t.e1, t.e1 * (q + m_r * x)};
    }
    case Regime::critical: {
        const double q = v0 + m_omega0 * x0;
        const double x = x0 + t.time * q;
        return {x * t.decay, t.decay * (q - m_omega0 * x)};
    }
    }
    return {x0, v0};
}

SpringStep dampedSpringStep(double displacement, double velocity, double time, double stiffness,
                            double damping, double mass) {
    return DampedSpring(stiffness, damping, mass).step(displacement, velocity, time);
}

} // namespace qv
