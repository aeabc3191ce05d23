// Automatic zoom from clicks: reading the clicks, deriving ranges, grouping clicks for the camera.
#include "scene/TimeOrigin.h"
#include "scene/ZoomTimeline.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

bool isArrayOfObjects(const Json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

std::vector<RecordedCursorSample> sortedByTime(std::vector<RecordedCursorSample> samples) {
    std::stable_sort(samples.begin(), samples.end(),
                     [](const RecordedCursorSample& a, const RecordedCursorSample& b) { return a.t < b.t; });
    return samples;
}

} // namespace

Point ZoomTimeline::cursorPosition(const std::vector<RecordedCursorSample>& samples, double t) {
    if (samples.empty()) {
        return {0.5, 0.5};
    }
    if (!(t > samples.front().t)) {
        return {samples.front().x, samples.front().y};
    }
    if (t >= samples.back().t) {
        return {samples.back().x, samples.back().y};
    }
    auto next = std::upper_bound(samples.begin(), samples.end(), t,
                                 [](double time, const RecordedCursorSample& s) { return time < s.t; });
    const RecordedCursorSample& b = *next;
    const RecordedCursorSample& a = *(next - 1);
    const double span = b.t - a.t;
    if (!(span > 0)) {
        return {a.x, a.y};
    }
    const double u = (t - a.t) / span;
    return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u};
}

std::vector<Click> ZoomTimeline::loadClicks(const Json& input,
                                            const std::vector<RecordedCursorSample>& cursorSamples,
                                            double startOffset, double duration, double tail) {
    std::vector<Click> clicks;
    if (!isArrayOfObjects(input)) {
        return clicks;
    }
    // The cursor track is put on the clicks' time origin, so a click lands where the pointer was.
    const auto track = sortedByTime(samplesOnOrigin(cursorSamples, startOffset));
    for (const Json& entry : input) {
        const auto type = entry.find("type");
        const auto t = entry.find("t");
        if (type == entry.end() || t == entry.end() || !type->is_string() || *type != "leftDown" ||
            !t->is_number()) {
            continue;
        }
        const double time = std::max(t->get<double>() - startOffset, 0.0);
        if (!(duration <= 0 || time < duration - tail)) {
            continue;
        }
        const Point p = cursorPosition(track, time);
        clicks.push_back({time, p.x, p.y});
    }
    return clicks;
}

std::vector<std::pair<double, double>>
ZoomTimeline::mergeIntervals(std::vector<std::pair<double, double>> intervals, double gap) {
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> merged;
    for (const auto& interval : intervals) {
        if (!merged.empty() && interval.first <= merged.back().second + gap) {
            merged.back().second = std::max(merged.back().second, interval.second);
        } else {
            merged.push_back(interval);
        }
    }
    return merged;
}

double ZoomTimeline::zoomLevel(const std::vector<Click>& clicks, const AutoZoomConfiguration& configuration) {
    if (clicks.empty()) {
        return configuration.defaultZoomLevel;
    }
    double minX = clicks.front().x, maxX = minX, minY = clicks.front().y, maxY = minY;
    for (const Click& c : clicks) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const double spread = std::hypot(maxX - minX, maxY - minY);
    const double tight = configuration.tightSpread;
    const double wide = std::max(configuration.wideSpread, tight + 0.0001);
    double weight;
    if (spread <= tight) {
        weight = 1;
    } else if (spread >= wide) {
        weight = 0;
    } else {
        weight = 1 - (spread - tight) / (wide - tight);
    }
    return configuration.minimumZoomLevel +
           (configuration.maximumZoomLevel - configuration.minimumZoomLevel) * weight;
}

std::vector<ZoomRange> ZoomTimeline::autoZoomRanges(const std::vector<Click>& clicks,
                                                    const AutoZoomConfiguration& configuration,
                                                    double duration) {
    std::vector<ZoomRange> ranges;
    if (clicks.empty() || !(duration > 0)) {
        return ranges;
    }
    std::vector<Click> sorted = clicks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Click& a, const Click& b) { return a.time < b.time; });
    std::vector<std::pair<double, double>> intervals;
    intervals.reserve(sorted.size());
    for (const Click& c : sorted) {
        intervals.emplace_back(std::max(0.0, c.time - configuration.preRollSeconds),
                               std::min(duration, c.time + configuration.postRollSeconds));
    }
    for (const auto& [start, end] : mergeIntervals(std::move(intervals), configuration.mergeGapSeconds)) {
        std::vector<Click> inside;
        for (const Click& c : sorted) {
            if (start <= c.time && c.time <= end) {
                inside.push_back(c);
            }
        }
        ZoomRange range;
        range.id = Uuid::random();
        range.startTime = start;
        range.endTime = end;
        range.zoomLevel = zoomLevel(inside, configuration);
        range.mode = ZoomMode::automatic;
        range.manualTarget = {0.5, 0.5};
        range.isAuto = true;
        ranges.push_back(range);
    }
    return ranges;
}

std::vector<RecordedCursorSample>
ZoomTimeline::thinCursorSamples(const std::vector<RecordedCursorSample>& samples, double minDistance,
                                double minInterval) {
    std::vector<RecordedCursorSample> kept;
    if (samples.empty()) {
        return kept;
    }
    kept.push_back(samples.front());
    for (size_t i = 1; i < samples.size(); ++i) {
        const RecordedCursorSample& s = samples[i];
        const RecordedCursorSample& last = kept.back();
        const bool isLast = i + 1 == samples.size();
        if (isLast || s.cursorId != last.cursorId || std::hypot(s.x - last.x, s.y - last.y) >= minDistance ||
            s.t - last.t >= minInterval) {
            kept.push_back(s);
        }
    }
    return kept;
}

std::vector<Click> ZoomTimeline::clicksInKeptRanges(const std::vector<Click>& clicks,
                                                    const std::optional<ClipTimelineEdit>& edit) {
    if (!edit || edit->keptRanges.empty()) {
        return clicks;
    }
    std::vector<Click> kept;
    for (const Click& c : clicks) {
        for (const ClipEditRange& r : edit->keptRanges) {
            if (r.startSeconds <= c.time && c.time <= r.startSeconds + r.durationSeconds) {
                kept.push_back(c);
                break;
            }
        }
    }
    return kept;
}

std::vector<ClickGroup> ZoomTimeline::groupClicks(const std::vector<Click>& clicks, const ZoomRange& range) {
    std::vector<Click> inside;
    for (const Click& c : clicks) {
        if (range.startTime <= c.time && c.time <= range.endTime) {
            inside.push_back(c);
        }
    }
    std::stable_sort(inside.begin(), inside.end(),
                     [](const Click& a, const Click& b) { return a.time < b.time; });
    // Half the visible width and 70 % of the visible height at the range's zoom.
    const double boxWidth = range.zoomLevel <= 1 ? 0.5 : 0.5 / range.zoomLevel;
    const double boxHeight = range.zoomLevel <= 1 ? 0.7 : 0.7 / range.zoomLevel;

    struct WorkingGroup {
        std::vector<Click> clicks;
        double minX, maxX, minY, maxY;
    };
    std::vector<WorkingGroup> working;
    for (const Click& c : inside) {
        if (!working.empty()) {
            WorkingGroup& g = working.back();
            const double minX = std::min(g.minX, c.x), maxX = std::max(g.maxX, c.x);
            const double minY = std::min(g.minY, c.y), maxY = std::max(g.maxY, c.y);
            if (maxX - minX <= boxWidth && maxY - minY <= boxHeight) {
                g.clicks.push_back(c);
                g.minX = minX;
                g.maxX = maxX;
                g.minY = minY;
                g.maxY = maxY;
                continue;
            }
        }
        working.push_back({{c}, c.x, c.x, c.y, c.y});
    }
    std::vector<ClickGroup> groups;
    groups.reserve(working.size());
    for (const WorkingGroup& g : working) {
        double sumX = 0, sumY = 0;
        for (const Click& c : g.clicks) {
            sumX += c.x;
            sumY += c.y;
        }
        const double n = static_cast<double>(g.clicks.size());
        groups.push_back({sumX / n, sumY / n, g.clicks.front().time, g.clicks.back().time});
    }
    return groups;
}

std::map<Uuid, std::vector<ClickGroup>>
ZoomTimeline::buildClickGroupsByRange(const std::vector<ZoomRange>& ranges,
                                      const std::vector<Click>& clicks) {
    std::map<Uuid, std::vector<ClickGroup>> result;
    for (const ZoomRange& range : ranges) {
        if (range.mode != ZoomMode::automatic) {
            continue;
        }
        auto groups = groupClicks(clicks, range);
        if (!groups.empty()) {
            result[range.id] = std::move(groups);
        }
    }
    return result;
}

std::shared_ptr<ZoomTimeline>
ZoomTimeline::makeForSession(std::vector<ZoomRange> ranges,
                             const std::vector<RecordedCursorSample>& decodedSamples, double startOffset,
                             const std::vector<Click>& clicks, const std::optional<ClipTimelineEdit>& edit,
                             double duration) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ZoomRange& a, const ZoomRange& b) { return a.startTime < b.startTime; });
    auto track =
        thinCursorSamples(sortedByTime(samplesOnOrigin(decodedSamples, startOffset)), 0.0015, 1.0 / 60);
    auto groups = buildClickGroupsByRange(ranges, clicksInKeptRanges(clicks, edit));
    return std::make_shared<ZoomTimeline>(std::move(ranges), std::move(track), duration,
                                          SpringConfig{200, 40, 2.25}, 60.0, std::move(groups));
}

} // namespace qv
