#pragma once

namespace qv {

// Displacement and velocity of a damped spring after a step.
struct SpringStep {
    double displacement = 0;
    double velocity = 0;
};

// Closed-form step of a damped harmonic oscillator m·x'' + c·x' + k·x = 0 from (x0, v0) over `time`
// seconds. Stiffness, damping and mass are floored at 0.001. Damping ratios below 0.99 take the
// under-damped solution, above 1.01 the over-damped one, and the band in between the critically
// damped one (so the three regimes meet without a singular division). Pure; any thread.
SpringStep dampedSpringStep(double displacement, double velocity, double time, double stiffness,
                            double damping, double mass);

// The same spring with its constants worked out once; the cursor smoothing advances two axes with the
// same parameters and the same step length, so the exponential and the trigonometric terms are shared.
// `step` gives bit-identical results to dampedSpringStep for the same arguments.
class DampedSpring {
public:
    DampedSpring(double stiffness, double damping, double mass);

    // Terms of one step length, shared by every axis stepped over that length.
    struct Terms {
        double decay = 1; // e^(-ζω₀t) (under/critical) or unused
        double cosine = 1;
        double sine = 0;
        double e1 = 1; // over-damped: e^(r1·t) or, with equal roots, e^(r·t)
        double e2 = 1; // over-damped: e^(r2·t)
        double time = 0;
    };
    Terms terms(double time) const;
    SpringStep step(double displacement, double velocity, const Terms& terms) const;
    SpringStep step(double displacement, double velocity, double time) const {
        return step(displacement, velocity, terms(time));
    }

private:
    enum class Regime { under, over, overEqualRoots, critical };
    Regime m_regime = Regime::critical;
    double m_omega0 = 0;
    double m_zeta = 0;
    double m_omegaD = 0;                // under-damped
    double m_r1 = 0, m_r2 = 0, m_r = 0; // over-damped
};

} // namespace qv
