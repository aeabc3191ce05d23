#include "scene/SpringFrame.h"

#include <algorithm>
#include <cmath>

namespace qv {

SpringFrame SpringFrame::sample(std::span<const SpringFrame> frames, double time) {
    if (frames.empty()) {
        return {time, 0.5, 0.5, 1};
    }
    if (!(time > frames.front().time)) {
        return frames.front();
    }
    if (time >= frames.back().time) {
        return frames.back();
    }
    // First frame later than `time`; it exists and is not the first one.
    const auto next = std::upper_bound(frames.begin(), frames.end(), time,
                                       [](double t, const SpringFrame& f) { return t < f.time; });
    const SpringFrame& b = *next;
    const SpringFrame& a = *(next - 1);
    const double span = b.time - a.time;
    if (!(span > 0)) {
        return a;
    }
    const double u = (time - a.time) / span;
    return {time, a.centerX + (b.centerX - a.centerX) * u, a.centerY + (b.centerY - a.centerY) * u,
            a.zoom + (b.zoom - a.zoom) * u};
}

std::vector<SpringFrame> simulateSpringFrames(const SpringConfig& config, double duration, double fps,
                                              const std::function<CameraTarget(double)>& target) {
    std::vector<SpringFrame> frames;
    if (!(duration > 0) || !(fps > 0) || !std::isfinite(fps) || !std::isfinite(duration)) {
        return frames;
    }
    const double dt = 1.0 / fps;
    const double k = config.stiffness;
    const double c = config.damping;
    const double m = config.mass;
    const double omega0 = std::sqrt(k / m);
    const double zeta = c / (2 * std::sqrt(k * m));
    const double w = zeta * omega0;
    const double a = std::exp(-w * dt);
    const bool under = zeta < 1;
    const double omegaD = under ? omega0 * std::sqrt(1 - zeta * zeta) : 0;
    const double cosine = under ? std::cos(omegaD * dt) : 1;
    const double sine = under ? std::sin(omegaD * dt) : 0;

    const CameraTarget first = target(0);
    double value[3] = {first.centerX, first.centerY, first.zoom};
    double velocity[3] = {0, 0, 0};
    frames.reserve(static_cast<size_t>(duration * fps) + 2);
    frames.push_back({0, value[0], value[1], value[2]});

    const double limit = duration + dt / 2;
    for (long n = 1; n * dt <= limit; ++n) {
        const double time = n * dt;
        const CameraTarget g = target(time);
        const double goal[3] = {g.centerX, g.centerY, g.zoom};
        for (int axis = 0; axis < 3; ++axis) {
            const double d = value[axis] - goal[axis];
            const double q = velocity[axis] + w * d;
            double d1;
            double v1;
            if (under) {
                d1 = d * cosine + (q / omegaD) * sine;
                v1 = (q * cosine - omegaD * d * sine - w * d1) * a;
            } else {
                d1 = d + q * dt;
                v1 = (q - w * d1) * a;
            }
            // A settled camera decays towards zero forever; cut the tail before it turns into subnormal
            // numbers, whose arithmetic is a hundred times slower, long after it stopped mattering.
            if (std::abs(d1) < 1e-200) {
                d1 = 0;
            }
            if (std::abs(v1) < 1e-200) {
                v1 = 0;
            }
            value[axis] = goal[axis] + d1 * a;
            velocity[axis] = v1;
        }
        frames.push_back({time, value[0], value[1], value[2]});
    }
    return frames;
}

} // namespace qv
