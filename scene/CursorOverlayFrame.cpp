// What one output frame draws of the cursor: placement, size, fades, tilt, blur and click ripples.
#include "scene/CursorOverlay.h"

#include "model/Math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {

namespace {

double smoothstep(double u) {
    return (3 - 2 * u) * u * u;
}

// Distance between two rectangles that do not meet (0 when they do).
double rectGapDistance(const Rect& inner, const Rect& cursor) {
    const double dx = std::max({inner.minX() - cursor.maxX(), cursor.minX() - inner.maxX(), 0.0});
    const double dy = std::max(inner.minY() - cursor.maxY(), cursor.minY() - inner.maxY());
    return std::max(dx, dy);
}

// The background margin on the side(s) where the cursor has left the inner rectangle.
double outsideMargin(const Rect& inner, const Rect& outer, const Rect& cursor) {
    double mx = 0;
    if (cursor.maxX() <= inner.minX()) {
        mx = std::max(inner.minX() - outer.minX(), 0.0);
    } else if (cursor.minX() >= inner.maxX()) {
        mx = std::max(outer.maxX() - inner.maxX(), 0.0);
    }
    double my = 0;
    if (cursor.maxY() <= inner.minY()) {
        my = std::max(inner.minY() - outer.minY(), 0.0);
    } else if (cursor.minY() >= inner.maxY()) {
        my = std::max(outer.maxY() - inner.maxY(), 0.0);
    }
    return std::max(mx, my);
}

bool intersects(const Rect& a, const Rect& b) {
    const auto common = a.intersection(b);
    return common && !common->isEmpty();
}

} // namespace

double CursorOverlay::clickPressScale(double t) const {
    // The latest click at or before t.
    auto it = std::upper_bound(m_clickTimes.begin(), m_clickTimes.end(), t);
    if (it == m_clickTimes.begin()) {
        return 1;
    }
    const double d = t - *(it - 1);
    if (!(d >= 0 && d <= 0.13)) {
        return 1;
    }
    const double u = clampv((d <= 0.065 ? d : 0.13 - d) / 0.065, 0.0, 1.0);
    return 1 - 0.18 * smoothstep(u);
}

CursorOverlay::IdleState CursorOverlay::idleState(double t) const {
    const IdleState active{1, 1, 0};
    if (!m_configuration.hideNotMovingCursorAfterMs || m_samples.empty()) {
        return active;
    }
    const double delay = *m_configuration.hideNotMovingCursorAfterMs / 1000;
    const Point q = interpolatedSample(t).position;
    const long last = static_cast<long>(m_samples.size()) - 1;
    const long k =
        std::min<long>(static_cast<long>(std::upper_bound(m_sampleTimes.begin(), m_sampleTimes.end(), t) -
                                         m_sampleTimes.begin()),
                       last);

    // Last movement: walking back from sample k (which may lie after t: a cursor about to move is not
    // idle), the first sample away from q. Once a sample lies so far back that the fade would be complete
    // for it, every earlier one gives the same result, so the walk stops there.
    double b = m_samples.front().t;
    bool fullyFaded = false;
    for (long i = k; i >= 0; --i) {
        const auto& s = m_samples[static_cast<size_t>(i)];
        if (std::hypot(s.x - q.x, s.y - q.y) > 0.001) {
            b = s.t;
            break;
        }
        if ((t - s.t - delay) / 0.4 >= 1) {
            fullyFaded = true;
            break;
        }
    }
    double g;
    if (fullyFaded) {
        g = 1;
    } else {
        if (!(t - b > delay)) {
            return active;
        }
        g = smoothstep(clampv((t - b - delay) / 0.4, 0.0, 1.0));
    }

    // Fade back in over the quarter second before the cursor moves again.
    for (long i = std::max<long>(k, 0); i <= last; ++i) {
        const auto& s = m_samples[static_cast<size_t>(i)];
        if (!(s.t > t)) {
            continue;
        }
        if (s.t - t >= 0.25) {
            break; // the first moving sample, wherever it is, is too late to matter
        }
        if (std::hypot(s.x - q.x, s.y - q.y) > 0.001) {
            g -= smoothstep(clampv(1 - 4 * (s.t - t), 0.0, 1.0));
            if (g < 0) {
                return active;
            }
            break;
        }
    }
    if (g > 0.001) {
        return {1 - g, 1 - 0.2 * g, 5 * g};
    }
    return active;
}

std::optional<CursorRenderDescriptor>
CursorOverlay::renderDescriptor(double editedTime, double sourceTime, const Rect& screenRect,
                                const std::optional<Rect>& boundingRect) const {
    const double W = screenRect.width();
    const double H = screenRect.height();
    if (!m_configuration.isVisible || m_samples.empty() || m_geometryEvents.empty() || !(W > 0) || !(H > 0)) {
        return std::nullopt;
    }
    const auto state = motionState(editedTime, sourceTime);
    if (!state) {
        return std::nullopt;
    }
    const auto geo = geometry(state->time);
    if (!geo) {
        return std::nullopt;
    }
    const double t = state->time;
    const Point p = state->position;
    const Vector v = state->velocity;

    // Size: the arrow is baseHeight points tall on the captured area, scaled with it into the frame.
    const double cropH = std::max(1.0, geo->cropRect.standardized().height());
    const double height = m_asset.baseHeight / cropH * H * m_configuration.size * clickPressScale(t);
    const double width = height * m_baseAspectRatio;

    CursorRenderDescriptor d;
    d.time = editedTime;
    d.framePoint = {screenRect.minX() + W * p.x, screenRect.minY() + H * p.y};
    d.drawOrigin = {d.framePoint.x - width * m_asset.hotspot.x, d.framePoint.y - height * m_asset.hotspot.y};
    d.size = {width, height};

    // Edge fade: out over the background margin on the side where the cursor leaves the screen, or over
    // 16 pixels when that margin is 16 pixels or less.
    const Rect inner = screenRect.standardized();
    const Rect outer = boundingRect.value_or(screenRect).standardized();
    const Rect cursor(d.drawOrigin, d.size);
    const double gap = intersects(cursor, inner) ? 0 : rectGapDistance(inner, cursor);
    double fade = 1;
    if (gap > 0) {
        const double margin = outsideMargin(inner, outer, cursor);
        const double r = margin <= 16 ? gap / 16 : gap / std::max(margin, 0.0001);
        const double w = clampv(r, 0.0, 1.0);
        fade = 1 - smoothstep(w);
        if (fade <= 0.001) {
            return std::nullopt;
        }
    }

    // Motion blur along the direction of travel (angle counter-clockwise as seen on screen).
    const double amount = m_configuration.motionBlurAmount;
    if (amount > 0) {
        const double vx = W * v.dx;
        const double vy = -(v.dy * H);
        d.motionBlurAngle = std::atan2(vy, vx);
        const double travel = std::hypot(vx, vy) / 240; // pixels moved in 1/240 s
        d.motionBlurRadius =
            travel <= 0.5 ? 0 : std::min(travel * std::min(amount, 1.0) * 0.35, std::max(1.0, height) * 0.45);
    }

    const IdleState idle = idleState(t);
    d.idleScale = idle.scale;
    d.idleBlur = idle.blur;
    d.opacity = fade * idle.opacity;

    // Tilt: lean up to 8° with horizontal travel over the last 0.4 s.
    const double rotationAmount = m_configuration.rotationAmount;
    const double base = m_configuration.cursorBaseRotation;
    if (rotationAmount <= 0) {
        d.rotationZ = base * std::numbers::pi / 180;
    } else {
        const Point lag = interpolatedSample(std::max(m_samples.front().t, sourceTime - 0.4)).position;
        const double tilt = clampv(rotationAmount * W * (p.x - lag.x) * 0.03, -8.0, 8.0);
        d.rotationZ = (base + tilt) * std::numbers::pi / 180;
    }
    d.velocity = v;
    d.isVisible = true;
    return d;
}

std::vector<CursorRippleDescriptor> CursorOverlay::ripples(double editedTime, double sourceTime,
                                                           const Rect& screenRect) const {
    std::vector<CursorRippleDescriptor> result;
    const double W = screenRect.width();
    const double H = screenRect.height();
    const double intensity = m_configuration.clickRippleIntensity;
    if (!m_configuration.isVisible || !(intensity > 0) || m_samples.empty() || m_geometryEvents.empty() ||
        m_clickTimes.empty() || !(W > 0) || !(H > 0)) {
        return result;
    }
    const auto geo = geometry(sourceTime);
    if (!geo) {
        return result;
    }
    // One and a half cursor heights; the click press does not apply.
    const double maxRadius = H * (m_asset.baseHeight / std::max(1.0, geo->cropRect.standardized().height())) *
                             m_configuration.size * 1.5;
    const double peak = std::min(intensity, 1.0) * 0.5;
    for (auto it = std::lower_bound(m_clickTimes.begin(), m_clickTimes.end(), sourceTime - 0.4);
         it != m_clickTimes.end(); ++it) {
        const double d = sourceTime - *it;
        if (d < 0) {
            break;
        }
        if (d > 0.4) {
            continue;
        }
        const double u = smoothstep(d / 0.4);
        const double radius = maxRadius * u;
        if (!(radius > 0.5)) {
            continue;
        }
        const double opacity = (1 - u) * peak;
        if (!(opacity > 0.01)) {
            continue;
        }
        const Point at = interpolatedSample(*it).position;
        result.push_back(
            {editedTime, {screenRect.minX() + W * at.x, screenRect.minY() + H * at.y}, radius, opacity});
    }
    return result;
}

bool CursorOverlay::isCursorSteady(double editedTime, double sourceTime, const Rect& screenRect) const {
    if (!std::isfinite(editedTime) || !std::isfinite(sourceTime)) {
        return false;
    }
    const double W = screenRect.width();
    const double H = screenRect.height();
    if (!m_configuration.isVisible || m_samples.empty() || m_geometryEvents.empty() || !(W > 0) || !(H > 0)) {
        return true;
    }
    const auto state = motionState(editedTime, sourceTime);
    if (!state) {
        return true;
    }
    return std::hypot(W * state->velocity.dx, H * state->velocity.dy) <= 90;
}

} // namespace qv
