#include "editor_ui/TimelineLayout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace qv {

namespace {

bool finite(double value) {
    return std::isfinite(value);
}

// The integer part of a non-negative index computation, kept inside [low, high] before the conversion so
// that huge or non-finite values cannot overflow it.
std::int64_t clampedIndex(double value, std::int64_t low, std::int64_t high) {
    if (std::isnan(value)) {
        return low;
    }
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(low)) {
        return low;
    }
    if (truncated >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<std::int64_t>(truncated);
}

std::string twoDigits(std::int64_t value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) {
        text.insert(0, 2 - text.size(), '0');
    }
    return text;
}

} // namespace

TimelineScale TimelineScale::of(double offeredWidth, double editedDuration, double frameDuration) {
    TimelineScale scale;
    scale.width = offeredWidth >= 1 ? offeredWidth : 1;
    if (!finite(scale.width)) {
        scale.width = 1;
    }
    const double edited = finite(editedDuration) ? editedDuration : 0;
    const double frame = finite(frameDuration) ? frameDuration : 0;
    scale.duration = std::max(edited, frame);
    return scale;
}

double TimelineScale::position(double t) const {
    if (!(duration > 0) || std::isnan(t)) {
        return 0;
    }
    return std::clamp(t / duration, 0.0, 1.0) * width;
}

double TimelineScale::time(double x) const {
    if (!(width > 0) || std::isnan(x)) {
        return 0;
    }
    return std::clamp(x / width, 0.0, 1.0) * duration;
}

std::int64_t saturatingWholeSeconds(double seconds) {
    if (!finite(seconds)) {
        return 0;
    }
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    return clampedIndex(seconds, lowest, highest);
}

std::string formatPlaybackTime(double seconds) {
    if (!finite(seconds)) {
        return "00:00";
    }
    std::int64_t whole = saturatingWholeSeconds(seconds);
    if (whole < 1) {
        whole = 0;
    }
    return twoDigits(whole / 60) + ":" + twoDigits(whole % 60);
}

std::string formatRulerTime(double seconds) {
    const double floored = finite(seconds) ? std::floor(seconds) : 0;
    const std::int64_t whole = std::max<std::int64_t>(saturatingWholeSeconds(floored), 0);
    return std::to_string(whole / 60) + ":" + twoDigits(whole % 60);
}

TimelineSpan segmentBlockSpan(double editedStart, double editedDuration, bool first, bool last,
                              const TimelineScale& scale) {
    double x0 = 0;
    double span = 2;
    if (scale.duration > 0) {
        x0 = scale.position(editedStart);
        span = scale.position(editedStart + editedDuration) - x0;
    }
    if (!(span > 2)) {
        span = 2;
    }
    const double lead = first ? 0 : TimelineStripMetrics::kSegmentGap / 2;
    const double trail = last ? 0 : TimelineStripMetrics::kSegmentGap / 2;
    return {x0 + lead, std::max(1.0, span - lead - trail)};
}

double playheadMarkerLeft(double currentTime, const TimelineScale& scale) {
    const double p = scale.duration > 0 ? scale.position(currentTime) - 4 : -4;
    return std::min(std::max(p, 0.0), std::max(scale.width - 8, 0.0));
}

std::vector<WaveformBar> waveformBars(const float* samples, std::size_t count, double sourceStart,
                                      double sourceEnd, double totalSourceDuration, double rectWidth,
                                      double rectHeight) {
    std::vector<WaveformBar> bars;
    if (count == 0 || samples == nullptr || !(totalSourceDuration > 0)) {
        return bars;
    }
    const auto n = static_cast<std::int64_t>(count);
    const std::int64_t i0 = clampedIndex(sourceStart / totalSourceDuration * static_cast<double>(n), 0, n);
    const std::int64_t i1 = clampedIndex(sourceEnd / totalSourceDuration * static_cast<double>(n), 0, n);
    if (i0 >= i1) {
        return bars;
    }
    const std::int64_t barCount = std::max<std::int64_t>(1, clampedIndex(rectWidth * 0.5, 0, 1 << 20));
    const double per = static_cast<double>(i1 - i0) / static_cast<double>(barCount);
    bars.reserve(static_cast<std::size_t>(barCount));
    for (std::int64_t b = 0; b < barCount; ++b) {
        const std::int64_t a = i0 + static_cast<std::int64_t>(per * static_cast<double>(b));
        const std::int64_t e = std::min(i1, i0 + static_cast<std::int64_t>(per * static_cast<double>(b + 1)));
        if (a >= e) {
            continue;
        }
        float peak = 0;
        for (std::int64_t i = a; i < e; ++i) {
            peak = std::max(peak, samples[i]);
        }
        const double height = std::max(1.0, rectHeight * static_cast<double>(peak));
        bars.push_back({2.0 * static_cast<double>(b), height});
    }
    return bars;
}

std::vector<double> rulerTickCandidates(double duration, double width) {
    std::vector<double> ticks;
    if (!(duration > 0) || !finite(duration)) {
        return ticks;
    }
    const std::int64_t count = clampedIndex(width / 96, 0, 1 << 20);
    const double divisor = count >= 3 ? static_cast<double>(count) : 2.0;
    const double rough = duration / divisor;
    static constexpr std::array steps{1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0};
    double step = 600;
    for (const double candidate : steps) {
        if (candidate >= rough) {
            step = candidate;
            break;
        }
    }
    for (std::int64_t i = 0;; ++i) {
        const double t = static_cast<double>(i) * step;
        if (t > duration) {
            break;
        }
        ticks.push_back(t);
    }
    if (std::fabs(ticks.back() - duration) > 0.001) {
        ticks.push_back(duration);
    }
    return ticks;
}

std::vector<double> rulerLabelTimes(double duration, double width) {
    std::vector<double> candidates = rulerTickCandidates(duration, width);
    if (candidates.size() <= 2) {
        return candidates;
    }
    const TimelineScale scale{width, duration};
    const double minimum = TimelineStripMetrics::kRulerLabelSpacing;
    std::vector<double> labels{candidates.front()};
    double lastX = scale.position(candidates.front());
    for (std::size_t i = 1; i + 1 < candidates.size(); ++i) {
        const double x = scale.position(candidates[i]);
        if (x - lastX >= minimum) {
            labels.push_back(candidates[i]);
            lastX = x;
        }
    }
    if (scale.position(candidates.back()) - lastX < minimum && labels.size() > 1) {
        labels.pop_back();
    }
    labels.push_back(candidates.back());
    return labels;
}

std::vector<double> rulerMinorTickTimes(const std::vector<double>& labelTimes, double duration) {
    std::vector<double> ticks;
    for (std::size_t i = 0; i + 1 < labelTimes.size(); ++i) {
        const double a = labelTimes[i];
        const double span = labelTimes[i + 1] - a;
        std::int64_t k = clampedIndex(std::ceil(span / 15), 0, 1 << 20);
        if (k < 2) {
            k = 1;
        }
        const double sub = span / static_cast<double>(k + 1);
        if (!(sub > 0)) {
            continue;
        }
        for (std::int64_t j = 1; j <= k; ++j) {
            const double t = a + static_cast<double>(j) * sub;
            if (t < duration - 0.001) {
                ticks.push_back(t);
            }
        }
    }
    return ticks;
}

double rulerLabelCentre(double t, const TimelineScale& scale) {
    const double inset = TimelineStripMetrics::kRulerLabelInset;
    return std::min(std::max(scale.position(t), inset), std::max(scale.width - inset, inset));
}

double snapToTimelineStep(double t, double frameDuration) {
    const double step = std::max(1.0 / 30, finite(frameDuration) ? frameDuration : 0.0);
    if (!finite(t)) {
        return 0;
    }
    // std::round takes halves away from zero.
    return std::max(std::round(t / step) * step, 0.0);
}

double scrubTime(double x, const TimelineScale& scale, double frameDuration) {
    return snapToTimelineStep(scale.time(x), frameDuration);
}

double segmentMenuSeekTime(double s, double d, double x, double areaWidth, double frameDuration) {
    double clicked = s;
    if (areaWidth > 0 && d > 0) {
        const double f = x / areaWidth;
        if (f <= 0 || std::isnan(f)) {
            clicked = s;
        } else if (f < 1) {
            clicked = s + f * d;
        } else {
            clicked = std::max(s + d - std::min(d / 2, 1e-6), s);
        }
    }
    const double snapped = std::max(snapToTimelineStep(clicked, frameDuration), s);
    const double frame = finite(frameDuration) ? frameDuration : 0.0;
    const double upper = std::max(s + d - std::min(d / 2, frame / 2), s);
    return std::min(upper, snapped);
}

bool canSelectPreviousSegment(bool isRendering, bool isUploading, std::optional<int> selectedPosition) {
    return !isRendering && !isUploading && selectedPosition && *selectedPosition > 0;
}

TrackPressRoute routeTrackPress(TimelinePointerButton button, bool control) {
    switch (button) {
    case TimelinePointerButton::left:
        return control ? TrackPressRoute::segmentMenu : TrackPressRoute::scrub;
    case TimelinePointerButton::right:
        return TrackPressRoute::segmentMenu;
    case TimelinePointerButton::other:
        break;
    }
    return TrackPressRoute::none;
}

std::optional<double> zoomTrackEditedTime(double t, const std::vector<ClipEditRange>& keptRanges) {
    if (!finite(t)) {
        return std::nullopt;
    }
    double accumulated = 0;
    for (const ClipEditRange& range : keptRanges) {
        const double p = range.playbackRate;
        const double rate = !finite(p) ? 1.0 : (p <= 0.2 ? 0.2 : std::min(p, 5.0));
        const double a = range.startSeconds;
        const double d = range.durationSeconds;
        if (t < a) {
            return std::nullopt;
        }
        if (t <= a + d + 1e-6) {
            return accumulated + std::clamp(t - a, 0.0, std::max(d, 0.0)) / rate;
        }
        accumulated += std::max(d, 0.0) / rate;
    }
    return std::nullopt;
}

std::vector<ZoomRegion> zoomRegions(const std::vector<ZoomRange>& zoomRanges,
                                    const std::vector<ClipEditRange>& keptRanges) {
    std::vector<ZoomRegion> regions;
    regions.reserve(zoomRanges.size());
    for (const ZoomRange& range : zoomRanges) {
        const auto start = zoomTrackEditedTime(range.startTime, keptRanges);
        const auto end = zoomTrackEditedTime(range.endTime, keptRanges);
        if (!start || !end) {
            continue;
        }
        regions.push_back({range.id, *start, *end, range.zoomLevel, range.mode, range.isAuto});
    }
    return regions;
}

ZoomChipLayout zoomChipLayout(double startTime, double endTime, const TimelineScale& scale) {
    ZoomChipLayout chip;
    if (scale.duration > 0) {
        const double x0 = scale.position(startTime);
        chip.span = {x0, std::max(2.0, scale.position(endTime) - x0)};
    } else {
        chip.span = {0, 2};
    }
    const double w = chip.span.width;
    chip.showsHandles = w > 44;
    chip.showsIcon = w > 24;
    chip.showsLevel = w > 48;
    chip.showsLength = w > 96;
    return chip;
}

std::string formatFixed(double value, int decimals) {
    if (!finite(value)) {
        return "0";
    }
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "0";
    }
    return std::string(buffer.data(), result.ptr);
}

std::string formatZoomChipLevel(double level) {
    const bool whole = finite(level) && std::floor(level) == level;
    return formatFixed(level, whole ? 0 : 1) + "\u00D7";
}

std::string formatZoomChipLength(double seconds) {
    return formatFixed(seconds, 1) + "s";
}

std::string formatZoomPopoverLevel(double level) {
    return formatFixed(level, 1) + "x";
}

} // namespace qv
