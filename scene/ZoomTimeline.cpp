#include "scene/ZoomTimeline.h"

#include "model/Math.h"

#include <algorithm>
#include <cmath>

namespace qv {

ZoomTimeline::ZoomTimeline(std::vector<ZoomRange> ranges, std::vector<RecordedCursorSample> cursorSamples,
                           double duration, SpringConfig springConfig, double fps,
                           std::map<Uuid, std::vector<ClickGroup>> clickGroupsByRange)
    : m_ranges(std::move(ranges))
    , m_cursorSamples(std::move(cursorSamples))
    , m_duration(duration)
    , m_springConfig(springConfig)
    , m_fps(fps)
    , m_clickGroupsByRange(std::move(clickGroupsByRange)) {
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
                     [](const ZoomRange& a, const ZoomRange& b) { return a.startTime < b.startTime; });
}

const ZoomRange* ZoomTimeline::activeRangePointer(double t) const {
    // Last range whose start is at or before t.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), t,
                               [](double time, const ZoomRange& r) { return time < r.startTime; });
    if (it == m_ranges.begin()) {
        return nullptr;
    }
    const ZoomRange& range = *(it - 1);
    return t <= range.endTime ? &range : nullptr;
}

std::optional<ZoomRange> ZoomTimeline::activeRange(double t) const {
    if (const ZoomRange* range = activeRangePointer(t)) {
        return *range;
    }
    return std::nullopt;
}

CameraTarget ZoomTimeline::target(double t) const {
    const Point c = cursorPosition(m_cursorSamples, t);
    const ZoomRange* range = activeRangePointer(t);
    if (range == nullptr) {
        return {c.x, 1 - c.y, 1};
    }
    if (range->mode == ZoomMode::manual) {
        // The manual target is already in the camera's y-up sense.
        return {range->manualTarget.x, range->manualTarget.y, range->zoomLevel};
    }
    auto groups = m_clickGroupsByRange.find(range->id);
    if (groups == m_clickGroupsByRange.end() || groups->second.empty()) {
        return {c.x, 1 - c.y, range->zoomLevel};
    }
    const std::vector<ClickGroup>& list = groups->second;
    // The last group that has started by t, or the first one before any has.
    auto it = std::upper_bound(list.begin(), list.end(), t,
                               [](double time, const ClickGroup& g) { return time < g.startTime; });
    const ClickGroup& group = it == list.begin() ? list.front() : *(it - 1);
    // Hold on the group while the cursor stays within 90 % of half the visible extent of it.
    const double limit = 0.9 * 0.5 / std::max(1.0, range->zoomLevel);
    if (std::abs(c.x - group.centerX) > limit || std::abs(c.y - group.centerY) > limit) {
        return {c.x, 1 - c.y, range->zoomLevel};
    }
    return {group.centerX, 1 - group.centerY, range->zoomLevel};
}

std::shared_ptr<const std::vector<SpringFrame>> ZoomTimeline::frames() const {
    {
        std::lock_guard guard(m_lock);
        if (m_cachedFrames) {
            return m_cachedFrames;
        }
    }
    auto computed = std::make_shared<const std::vector<SpringFrame>>(
        simulateSpringFrames(m_springConfig, m_duration + 2, m_fps, [this](double t) { return target(t); }));
    std::lock_guard guard(m_lock);
    m_cachedFrames = computed;
    return computed;
}

void ZoomTimeline::prewarmFrames(const std::weak_ptr<const ZoomTimeline>& timeline) {
    if (auto strong = timeline.lock()) {
        strong->frames();
    }
}

ZoomState ZoomTimeline::zoomState(double t) const {
    const auto path = frames();
    if (path->empty()) {
        return ZoomState{};
    }
    const SpringFrame s = SpringFrame::sample(*path, t);
    ZoomState state;
    state.panTargetX = s.centerX;
    state.panTargetY = 1 - s.centerY;
    state.cropRect = Rect(0, 0, 1, 1);
    state.zoomAmount = s.zoom;
    state.isActive = state.zoomAmount > 1.001;
    state.transitionProgress = clampv((state.zoomAmount - 1) * 2, 0.0, 1.0);
    const ZoomRange* range = activeRangePointer(t);
    state.snapRatio = (range != nullptr && range->mode == ZoomMode::manual) ? 0 : 0.25;
    return state;
}

namespace {

ShutterSample sampleFrom(const ZoomState& z, float weight) {
    ShutterSample s;
    s.panTargetX = z.panTargetX;
    s.panTargetY = z.panTargetY;
    s.zoomAmount = z.zoomAmount;
    s.transitionProgress = z.transitionProgress;
    s.cropRect = z.cropRect;
    s.snapRatio = z.snapRatio;
    s.weight = weight;
    return s;
}

} // namespace

std::vector<ShutterSample> ZoomTimeline::shutterSamples(std::int64_t count, double t, double frameDuration,
                                                        double shutter) const {
    const std::int64_t n = std::clamp<std::int64_t>(count, 1, 16);
    const double sigma = clampv(shutter, 0.0, 2.0);
    // A rate of 0 or a broken one would make the frame endless; use the shortest frame instead.
    const double frame = std::isfinite(frameDuration) ? std::max(frameDuration, 1.0 / 240) : 1.0 / 240;
    const double half = sigma * frame / 2;
    if (sigma > 0 && n > 1) {
        const ZoomState a = zoomState(t - half);
        const ZoomState b = zoomState(t + half);
        const bool moving = std::abs(a.panTargetX - b.panTargetX) >= 0.001 ||
                            std::abs(a.panTargetY - b.panTargetY) >= 0.001 ||
                            std::abs(a.zoomAmount - b.zoomAmount) >= 0.001;
        if (moving) {
            std::vector<ShutterSample> samples;
            samples.reserve(static_cast<size_t>(n));
            for (std::int64_t i = 0; i < n; ++i) {
                const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
                const double time = t + (2 * u - 1) * half;
                samples.push_back(sampleFrom(zoomState(time), static_cast<float>(1 - std::abs(2 * u - 1))));
            }
            return samples;
        }
    }
    return {sampleFrom(zoomState(t), 1.0f)};
}

bool ZoomTimeline::isSettled(double t, double tolerance) const {
    const ZoomState state = zoomState(t);
    if (state.isActive && state.transitionProgress > 0.05 && state.transitionProgress < 0.95) {
        return false;
    }
    for (const ZoomRange& range : m_ranges) {
        if (std::abs(t - range.startTime) < tolerance || std::abs(t - range.endTime) < tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace qv
