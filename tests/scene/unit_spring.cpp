#include "scene/DampedSpring.h"
#include "scene/SpringFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv {
namespace {

// Fourth-order Runge-Kutta on m·x'' + c·x' + k·(x − goal) = 0.
struct Rk4 {
    double k, c, m;
    double x, v;
    void advance(double duration, double goal = 0, double h = 1e-5) {
        auto accel = [&](double px, double pv) { return (-k * (px - goal) - c * pv) / m; };
        const int steps = static_cast<int>(std::ceil(duration / h));
        const double dt = duration / steps;
        for (int i = 0; i < steps; ++i) {
            const double k1x = v, k1v = accel(x, v);
            const double k2x = v + dt / 2 * k1v, k2v = accel(x + dt / 2 * k1x, v + dt / 2 * k1v);
            const double k3x = v + dt / 2 * k2v, k3v = accel(x + dt / 2 * k2x, v + dt / 2 * k2v);
            const double k4x = v + dt * k3v, k4v = accel(x + dt * k3x, v + dt * k3v);
            x += dt / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
            v += dt / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
        }
    }
};

TEST(DampedSpring, MatchesNumericalIntegrationInEveryRegime) {
    struct Case {
        const char* name;
        double k, c, m, x0, v0;
    };
    const Case cases[] = {
        {"cursor default, under-damped", 470, 70, 3, 0.2, -0.5},
        {"drag, under-damped", 1000, 40, 1, -0.3, 2.0},
        {"click, under-damped", 530, 40, 1, 0.05, 0},
        {"lightly damped", 100, 2, 1, 1, 0},
        {"critical", 100, 20, 1, 0.4, 1.5},
        {"over-damped", 100, 40, 1, 0.4, -3},
        {"strongly over-damped", 50, 300, 2, -1, 0.5},
    };
    for (const auto& c : cases) {
        for (double t : {0.001, 1.0 / 240, 0.05, 0.3, 1.2}) {
            Rk4 ref{c.k, c.c, c.m, c.x0, c.v0};
            ref.advance(t);
            const SpringStep s = dampedSpringStep(c.x0, c.v0, t, c.k, c.c, c.m);
            const double scale = std::abs(c.x0) + std::abs(c.v0) + 1e-3;
            EXPECT_NEAR(s.displacement, ref.x, 1e-8 * scale) << c.name << " t=" << t;
            EXPECT_NEAR(s.velocity, ref.v, 1e-7 * scale * (1 + c.k / c.m)) << c.name << " t=" << t;
        }
    }
}

TEST(DampedSpring, ZeroTimeKeepsStateAndParametersAreFloored) {
    const SpringStep still = dampedSpringStep(0.3, -1.2, 0, 470, 70, 3);
    EXPECT_NEAR(still.displacement, 0.3, 1e-15);
    EXPECT_NEAR(still.velocity, -1.2, 1e-12);
    // Zero or negative parameters act as 0.001 instead of dividing by zero.
    const SpringStep floored = dampedSpringStep(1, 0, 0.5, 0, -5, 0);
    const SpringStep explicitFloor = dampedSpringStep(1, 0, 0.5, 0.001, 0.001, 0.001);
    EXPECT_EQ(floored.displacement, explicitFloor.displacement);
    EXPECT_EQ(floored.velocity, explicitFloor.velocity);
    EXPECT_TRUE(std::isfinite(floored.displacement));
}

TEST(DampedSpring, SharedTermsGiveTheSameBitsAsTheFreeFunction) {
    for (double c : {10.0, 20.0, 60.0}) {
        const DampedSpring spring(100, c, 1);
        const auto terms = spring.terms(0.013);
        const SpringStep a = spring.step(0.7, -0.2, terms);
        const SpringStep b = dampedSpringStep(0.7, -0.2, 0.013, 100, c, 1);
        EXPECT_EQ(a.displacement, b.displacement);
        EXPECT_EQ(a.velocity, b.velocity);
    }
}

TEST(SpringFrames, CameraPathFollowsAHeldTargetLikeTheIntegratedSpring) {
    // Under-damped camera spring (the builders' values) and an exactly critical one.
    for (SpringConfig config : {SpringConfig{200, 40, 2.25}, SpringConfig{100, 20, 1}}) {
        auto target = [](double t) { return CameraTarget{t < 0.5 ? 0.3 : 0.7, 0.5, t < 0.5 ? 1.0 : 2.0}; };
        const auto frames = simulateSpringFrames(config, 2.0, 60, target);
        ASSERT_EQ(frames.size(), 121u);
        EXPECT_EQ(frames.front(), (SpringFrame{0, 0.3, 0.5, 1.0}));
        Rk4 zoom{config.stiffness, config.damping, config.mass, 1, 0};
        Rk4 x{config.stiffness, config.damping, config.mass, 0.3, 0};
        for (size_t n = 1; n < frames.size(); ++n) {
            const double t = n / 60.0;
            zoom.advance(1.0 / 60, target(t).zoom);
            x.advance(1.0 / 60, target(t).centerX);
            EXPECT_NEAR(frames[n].time, t, 1e-12);
            EXPECT_NEAR(frames[n].zoom, zoom.x, 1e-7) << "frame " << n;
            EXPECT_NEAR(frames[n].centerX, x.x, 1e-7) << "frame " << n;
            EXPECT_NEAR(frames[n].centerY, 0.5, 1e-12);
        }
        EXPECT_NEAR(frames.back().zoom, 2.0, 1e-3);
    }
}

TEST(SpringFrames, EmptyForNoDurationAndSamplingClampsAndInterpolates) {
    auto target = [](double) { return CameraTarget{}; };
    EXPECT_TRUE(simulateSpringFrames({}, 0, 60, target).empty());
    EXPECT_TRUE(simulateSpringFrames({}, -1, 60, target).empty());
    EXPECT_TRUE(simulateSpringFrames({}, 1, 0, target).empty());

    EXPECT_EQ(SpringFrame::sample({}, 3.0), (SpringFrame{3.0, 0.5, 0.5, 1}));
    const std::vector<SpringFrame> path = {
        {0, 0.2, 0.4, 1}, {1, 0.6, 0.8, 2}, {1, 0.9, 0.9, 3}, {2, 1, 1, 3}};
    EXPECT_EQ(SpringFrame::sample(path, -1), path[0]);
    EXPECT_EQ(SpringFrame::sample(path, 5), path[3]);
    const SpringFrame mid = SpringFrame::sample(path, 0.25);
    EXPECT_DOUBLE_EQ(mid.centerX, 0.3);
    EXPECT_DOUBLE_EQ(mid.centerY, 0.5);
    EXPECT_DOUBLE_EQ(mid.zoom, 1.25);
    EXPECT_DOUBLE_EQ(mid.time, 0.25);
    // Past a pair of equal times, interpolation runs from the later of the two.
    EXPECT_DOUBLE_EQ(SpringFrame::sample(path, 1.5).zoom, 3);
}

} // namespace
} // namespace qv
