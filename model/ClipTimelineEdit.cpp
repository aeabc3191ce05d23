#include "model/ClipTimelineEdit.h"

#include "model/Math.h"

#include <cmath>
#include <cstddef>

namespace qv {
namespace {

constexpr double kMinimumRate = 0.2;
constexpr double kMaximumRate = 5.0;

// max and min with the argument order the algorithms are written in: with a NaN argument the result
// depends on the order, and these keep it (max(a, b) = b >= a ? b : a, min(a, b) = b < a ? b : a).
double maxv(double a, double b) {
    return b >= a ? b : a;
}
double minv(double a, double b) {
    return b < a ? b : a;
}

double rateRule(double rate) {
    if (!std::isfinite(rate)) {
        return 1;
    }
    return clampv(rate, kMinimumRate, kMaximumRate);
}

// A stable merge sort that stays within bounds whatever the comparator does: the ordering of kept ranges
// treats starts within epsilon as equal, which is not a strict weak ordering, so std::stable_sort's
// preconditions would not hold.
template <class T, class Less> void stableSort(std::vector<T>& items, Less less) {
    const std::size_t n = items.size();
    std::vector<T> buffer(items.begin(), items.end());
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi) {
                // Take from the right run only when strictly less, which keeps equal items in order.
                buffer[out++] = less(items[b], items[a]) ? items[b++] : items[a++];
            }
            while (a < mid) {
                buffer[out++] = items[a++];
            }
            while (b < hi) {
                buffer[out++] = items[b++];
            }
        }
        items.swap(buffer);
    }
}

} // namespace

double ClipEditRange::effectiveRate() const {
    return rateRule(playbackRate);
}

double ClipEditRange::editedLength() const {
    return maxv(durationSeconds, 0) / effectiveRate();
}

Json ClipEditRange::toJson() const {
    return Json{{"startSeconds", json::number(startSeconds)},
                {"durationSeconds", json::number(durationSeconds)},
                {"playbackRate", json::number(playbackRate)}};
}

ClipEditRange ClipEditRange::fromJson(const Json& value) {
    json::toObject(value);
    ClipEditRange range;
    range.startSeconds = json::requiredNumber(value, "startSeconds");
    range.durationSeconds = json::requiredNumber(value, "durationSeconds");
    range.playbackRate = json::optionalNumber(value, "playbackRate").value_or(1.0);
    return range;
}

std::optional<ClipTimelineEdit> ClipTimelineEdit::identity(double sourceDuration) {
    const double duration = maxv(sourceDuration, 0);
    if (!(duration > kTimeEpsilon)) {
        return std::nullopt;
    }
    ClipTimelineEdit edit;
    edit.keptRanges = {ClipEditRange{0, duration, 1.0}};
    return edit;
}

std::optional<ClipTimelineEdit> ClipTimelineEdit::normalized(double sourceDuration,
                                                             double minimumRangeDuration) const {
    const double end = maxv(sourceDuration, 0);
    if (!(end > kTimeEpsilon)) { // also a NaN duration
        return std::nullopt;
    }

    // Clamp every range into the source; a negative start moves to 0 without shortening the range.
    std::vector<ClipEditRange> ranges;
    ranges.reserve(keptRanges.size());
    for (const ClipEditRange& stored : keptRanges) {
        ClipEditRange range;
        range.startSeconds = minv(end, maxv(stored.startSeconds, 0));
        range.durationSeconds = maxv(stored.durationSeconds, 0);
        range.playbackRate = rateRule(stored.playbackRate);
        if (range.durationSeconds > kTimeEpsilon) {
            ranges.push_back(range);
        }
    }
    if (ranges.empty()) {
        return std::nullopt;
    }

    // By start; starts within epsilon are ordered shorter first.
    stableSort(ranges, [](const ClipEditRange& a, const ClipEditRange& b) {
        if (std::abs(a.startSeconds - b.startSeconds) <= kTimeEpsilon) {
            return a.durationSeconds < b.durationSeconds;
        }
        return a.startSeconds < b.startSeconds;
    });

    // Merge only real overlaps (more than epsilon) at the same rate, so the two halves of a split, which
    // touch, stay apart.
    std::vector<ClipEditRange> result;
    for (const ClipEditRange& range : ranges) {
        const double s = range.startSeconds;
        const double c = maxv(0, minv(end, s + range.durationSeconds) - s);
        if (!(c > kTimeEpsilon)) {
            continue;
        }
        const double r = rateRule(range.playbackRate);
        if (!result.empty()) {
            ClipEditRange& last = result.back();
            if (s < last.endSeconds() - kTimeEpsilon &&
                std::abs(last.effectiveRate() - rateRule(r)) <= kTimeEpsilon) {
                last.durationSeconds = maxv(last.endSeconds(), s + c) - last.startSeconds;
                continue;
            }
        }
        result.push_back({s, c, r});
    }

    const double minimum = maxv(minimumRangeDuration, 0);
    const bool hasMinimum = minimum > kTimeEpsilon;
    if (result.empty() && hasMinimum) {
        return std::nullopt;
    }
    if (hasMinimum) {
        for (const ClipEditRange& range : result) {
            if (range.durationSeconds < minimum - kTimeEpsilon) {
                return std::nullopt;
            }
        }
        double total = 0;
        for (const ClipEditRange& range : result) {
            total += range.durationSeconds;
        }
        if (total < minimum - kTimeEpsilon) {
            return std::nullopt;
        }
    }

    ClipTimelineEdit edit = *this;
    edit.keptRanges = std::move(result);
    return edit;
}

std::optional<ClipTimelineEdit> ClipTimelineEdit::splittingRange(double editedTime, double sourceDuration,
                                                                 double minimumDuration) const {
    const std::optional<int> k = segmentIndex(editedTime);
    if (!k) {
        return std::nullopt;
    }
    const ClipTimelineSegment segment = segments()[static_cast<std::size_t>(*k)];
    const double offset =
        (minv(editedDuration(), maxv(editedTime, 0)) - segment.editedStartSeconds) * segment.playbackRate;
    const double shortest = maxv(minimumDuration, 0) - kTimeEpsilon;
    if (offset < shortest || segment.sourceDurationSeconds - offset < shortest) {
        return std::nullopt;
    }

    ClipTimelineEdit edit = *this;
    const auto at = edit.keptRanges.begin() + *k;
    *at = {segment.sourceStartSeconds, offset, segment.playbackRate};
    edit.keptRanges.insert(at + 1, {segment.sourceStartSeconds + offset,
                                    segment.sourceDurationSeconds - offset, segment.playbackRate});
    return edit.normalized(sourceDuration, maxv(minimumDuration, 0));
}

std::optional<ClipTimelineEdit> ClipTimelineEdit::removingSegment(std::int64_t index, double sourceDuration,
                                                                  double minimumEditedDuration) const {
    if (index < 0 || index >= static_cast<std::int64_t>(keptRanges.size())) {
        return std::nullopt;
    }
    ClipTimelineEdit edit = *this;
    edit.keptRanges.erase(edit.keptRanges.begin() + index);
    edit.zoomRanges = clippedZoomRanges(zoomRanges, edit.keptRanges);
    auto normalizedEdit = edit.normalized(sourceDuration, 0);
    if (!normalizedEdit) {
        return std::nullopt;
    }
    if (normalizedEdit->editedDuration() < maxv(minimumEditedDuration, 0) - kTimeEpsilon) {
        return std::nullopt;
    }
    return normalizedEdit;
}

std::optional<ClipTimelineEdit> ClipTimelineEdit::settingPlaybackRate(double rate, std::int64_t index,
                                                                      double sourceDuration) const {
    if (index < 0 || index >= static_cast<std::int64_t>(keptRanges.size())) {
        return std::nullopt;
    }
    ClipTimelineEdit edit = *this;
    edit.keptRanges[static_cast<std::size_t>(index)].playbackRate = rate;
    return edit.normalized(sourceDuration, 0);
}

std::vector<ZoomRange> ClipTimelineEdit::clippedZoomRanges(const std::vector<ZoomRange>& zoomRanges,
                                                           const std::vector<ClipEditRange>& keptRanges) {
    std::vector<ZoomRange> pieces;
    for (const ZoomRange& zoom : zoomRanges) {
        bool first = true;
        for (const ClipEditRange& kept : keptRanges) {
            const double lo = maxv(kept.startSeconds, zoom.startTime);
            const double hi = minv(kept.startSeconds + kept.durationSeconds, zoom.endTime);
            if (!(hi > lo + kTimeEpsilon)) {
                continue;
            }
            ZoomRange piece = zoom;
            piece.startTime = lo;
            piece.endTime = hi;
            if (!first) {
                piece.id = Uuid::random();
            }
            first = false;
            pieces.push_back(piece);
        }
    }
    stableSort(pieces, [](const ZoomRange& a, const ZoomRange& b) { return a.startTime < b.startTime; });
    return pieces;
}

std::vector<ClipTimelineSegment> ClipTimelineEdit::segments(const std::vector<ClipEditRange>& keptRanges) {
    std::vector<ClipTimelineSegment> result;
    result.reserve(keptRanges.size());
    double editedStart = 0;
    for (std::size_t i = 0; i < keptRanges.size(); ++i) {
        const ClipEditRange& range = keptRanges[i];
        ClipTimelineSegment segment;
        segment.index = static_cast<int>(i);
        segment.sourceStartSeconds = range.startSeconds;
        segment.sourceDurationSeconds = maxv(range.durationSeconds, 0);
        segment.editedDurationSeconds = range.editedLength();
        segment.editedStartSeconds = editedStart;
        segment.playbackRate = range.effectiveRate();
        editedStart += segment.editedDurationSeconds;
        result.push_back(segment);
    }
    return result;
}

double ClipTimelineEdit::editedDuration(const std::vector<ClipEditRange>& keptRanges) {
    double total = 0;
    for (const ClipEditRange& range : keptRanges) {
        total += range.editedLength();
    }
    return total;
}

bool ClipTimelineEdit::isIdentity(double sourceDuration) const {
    if (sourceDuration > kTimeEpsilon) {
        if (keptRanges.empty()) {
            return false;
        }
        double expectedStart = 0;
        for (const ClipEditRange& range : keptRanges) {
            if (!(std::abs(range.startSeconds - expectedStart) <= kTimeEpsilon) ||
                !(std::abs(range.effectiveRate() - 1) <= kTimeEpsilon)) {
                return false;
            }
            expectedStart = range.startSeconds + range.durationSeconds;
        }
        return std::abs(expectedStart - sourceDuration) <= kTimeEpsilon;
    }
    return keptRanges.empty() || !(editedDuration() > kTimeEpsilon);
}

std::optional<double> ClipTimelineEdit::sourceTime(double editedTime) const {
    if (!std::isfinite(editedTime) || keptRanges.empty()) {
        return std::nullopt;
    }
    const double t = maxv(editedTime, 0);
    double editedStart = 0;
    for (const ClipEditRange& range : keptRanges) {
        const double length = range.editedLength();
        if (editedStart + length + kTimeEpsilon >= t) {
            return range.startSeconds + range.effectiveRate() * clampv(t - editedStart, 0.0, length);
        }
        editedStart += length;
    }
    return std::nullopt;
}

std::optional<double> ClipTimelineEdit::editedTime(double sourceTime) const {
    if (!std::isfinite(sourceTime) || keptRanges.empty()) {
        return std::nullopt;
    }
    double editedStart = 0;
    for (const ClipEditRange& range : keptRanges) {
        if (range.startSeconds > sourceTime) {
            return std::nullopt; // cut out, or before the first range
        }
        if (sourceTime <= range.startSeconds + range.durationSeconds + kTimeEpsilon) {
            const double into = clampv(sourceTime - range.startSeconds, 0.0, maxv(range.durationSeconds, 0));
            return editedStart + into / range.effectiveRate();
        }
        editedStart += range.editedLength();
    }
    return std::nullopt;
}

std::optional<int> ClipTimelineEdit::segmentIndex(double editedTime) const {
    if (!std::isfinite(editedTime) || keptRanges.empty()) {
        return std::nullopt;
    }
    const auto all = segments();
    const double t = clampv(editedTime, 0.0, editedDuration());
    for (const ClipTimelineSegment& segment : all) {
        if (t < segment.editedStartSeconds + segment.editedDurationSeconds - kTimeEpsilon) {
            return segment.index;
        }
    }
    return all.back().index;
}

std::optional<ClipTimelineSegment> ClipTimelineEdit::segment(double editedTime) const {
    const auto index = segmentIndex(editedTime);
    if (!index) {
        return std::nullopt;
    }
    return segments()[static_cast<std::size_t>(*index)];
}

bool ClipTimelineEdit::isAwayFromSegmentBoundaries(double editedTime, double tolerance) const {
    if (!std::isfinite(editedTime)) {
        return false;
    }
    if (keptRanges.empty()) {
        return true;
    }
    if (std::abs(editedTime) < tolerance) {
        return false;
    }
    double boundary = 0;
    for (const ClipEditRange& range : keptRanges) {
        boundary += range.editedLength();
        if (std::abs(editedTime - boundary) < tolerance) {
            return false;
        }
    }
    return true;
}

Json ClipTimelineEdit::toJson() const {
    Json ranges = Json::array();
    for (const ClipEditRange& range : keptRanges) {
        ranges.push_back(range.toJson());
    }
    Json zooms = Json::array();
    for (const ZoomRange& zoom : zoomRanges) {
        zooms.push_back(zoom.toJson());
    }
    return Json{{"keptRanges", std::move(ranges)},
                {"zoomRanges", std::move(zooms)},
                {"motionBlur", motionBlur.toJson()},
                {"zoomRangesAuthored", zoomRangesAuthored}};
}

ClipTimelineEdit ClipTimelineEdit::fromJson(const Json& value) {
    json::toObject(value);
    ClipTimelineEdit edit;
    edit.keptRanges = json::field(value, "keptRanges",
                                  [](const Json& v) { return json::arrayOf(v, ClipEditRange::fromJson); });
    edit.zoomRanges = json::optionalField(value, "zoomRanges", [](const Json& v) {
                          return json::arrayOf(v, ZoomRange::fromJson);
                      }).value_or(std::vector<ZoomRange>{});
    edit.motionBlur =
        json::optionalField(value, "motionBlur", MotionBlurConfig::fromJson).value_or(MotionBlurConfig{});
    edit.zoomRangesAuthored = json::optionalBool(value, "zoomRangesAuthored").value_or(false);
    return edit;
}

std::optional<ClipTimelineEdit> decodeClipTimelineEdit(const Json* value) {
    if (value == nullptr || !value->is_object()) {
        return std::nullopt;
    }
    try {
        return ClipTimelineEdit::fromJson(*value);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace qv
