#pragma once

#include "model/Json.h"
#include "model/MotionBlurConfig.h"
#include "model/ZoomRange.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// Two time axes run through the edit: source time (seconds into the recorded media) and edited time
// (seconds on the output timeline after cuts and speed changes). Times and rates are compared with the
// tolerance kTimeEpsilon (model/Math.h).

// One kept stretch of the source. The rate is stored as given; every use goes through effectiveRate().
struct ClipEditRange {
    double startSeconds = 0;
    double durationSeconds = 0;
    double playbackRate = 1.0; // 2 plays twice as fast

    // 1 for a non-finite rate, otherwise the rate clamped to [0.2, 5].
    double effectiveRate() const;
    // max(duration, 0) / effective rate: the length on the edited timeline.
    double editedLength() const;
    double endSeconds() const { return startSeconds + durationSeconds; }

    // All three keys are written; "playbackRate" may be missing or null when decoding (reads as 1).
    Json toJson() const;
    static ClipEditRange fromJson(const Json& value);

    friend bool operator==(const ClipEditRange&, const ClipEditRange&) = default;
};

// The derived view of one kept range on the edited timeline; never stored.
struct ClipTimelineSegment {
    int index = 0; // position in keptRanges
    double sourceStartSeconds = 0;
    double sourceDurationSeconds = 0; // max(duration, 0)
    double editedDurationSeconds = 0;
    double editedStartSeconds = 0; // sum of the edited lengths of the earlier ranges
    double playbackRate = 1;       // the effective rate

    friend bool operator==(const ClipTimelineSegment&, const ClipTimelineSegment&) = default;
};

// The edit decision list of one recording: the kept stretches of the source in output order, with their
// speeds, plus the clip's zoom ranges (on source time) and the camera motion-blur setting.
//
// A plain value with pure operations: every editing operation returns a new edit, or none when it is
// refused; nothing throws except the JSON functions. Any thread may use its own copy.
//
// A normalised edit (the result of normalized()) has every kept range starting in [0, D], ending at most at
// D, lasting more than kTimeEpsilon, with a rate in [0.2, 5], sorted by start. Touching ranges and ranges
// of different rates may follow each other without being joined.
struct ClipTimelineEdit {
    std::vector<ClipEditRange> keptRanges;
    std::vector<ZoomRange> zoomRanges;
    MotionBlurConfig motionBlur;
    // True once the zoom ranges belong to the user: an empty list then stays empty instead of receiving
    // automatically derived ranges.
    bool zoomRangesAuthored = false;

    // One rate-1 range over [0, D], no zoom ranges, default motion blur; none when D is not above epsilon.
    static std::optional<ClipTimelineEdit> identity(double sourceDuration);

    // --- editing operations (none = refused) ---
    // Clips, clamps, drops tiny ranges, sorts and merges overlapping ranges of equal rate; see the .cpp.
    std::optional<ClipTimelineEdit> normalized(double sourceDuration, double minimumRangeDuration = 0) const;
    // Splits the segment at `editedTime` in two; refused when either piece, or any other kept range, would
    // be shorter than `minimumDuration` source seconds.
    std::optional<ClipTimelineEdit> splittingRange(double editedTime, double sourceDuration,
                                                   double minimumDuration) const;
    // Removes kept range `index` and clips the zoom ranges to the remaining ranges (later pieces of a
    // split zoom range get new ids); refused for a bad index, for the last range, or when less than
    // `minimumEditedDuration` would remain.
    std::optional<ClipTimelineEdit> removingSegment(std::int64_t index, double sourceDuration,
                                                    double minimumEditedDuration = 0) const;
    // Stores `rate` for range `index` and normalises (which clamps it); none for a bad index.
    std::optional<ClipTimelineEdit> settingPlaybackRate(double rate, std::int64_t index,
                                                        double sourceDuration) const;

    // The pieces of each zoom range that lie inside the kept ranges, sorted by start (stable). The first
    // piece of a range keeps its id; every further piece gets a new random id (Uuid::random()).
    static std::vector<ZoomRange> clippedZoomRanges(const std::vector<ZoomRange>& zoomRanges,
                                                    const std::vector<ClipEditRange>& keptRanges);

    // --- derived views of the kept ranges ---
    static std::vector<ClipTimelineSegment> segments(const std::vector<ClipEditRange>& keptRanges);
    static double editedDuration(const std::vector<ClipEditRange>& keptRanges);
    std::vector<ClipTimelineSegment> segments() const { return segments(keptRanges); }
    double editedDuration() const { return editedDuration(keptRanges); }

    // Whether the kept ranges are contiguous rate-1 ranges covering exactly [0, D] (within epsilon); zoom
    // ranges and motion blur do not count. For D not above epsilon: true when nothing is kept.
    bool isIdentity(double sourceDuration) const;
    // Edited to source time. Times before 0 map to the start; at a boundary the earlier segment wins (the
    // end of the earlier range); none for a non-finite time, no ranges, or more than epsilon past the end.
    std::optional<double> sourceTime(double editedTime) const;
    // Source to edited time; none when the source time was cut out, lies before the first range or more
    // than epsilon past the last one, or is not finite.
    std::optional<double> editedTime(double sourceTime) const;
    // The segment an edited time falls in: at (or less than epsilon before) a boundary the later one; at
    // and past the end the last one; none for a non-finite time or no ranges.
    std::optional<int> segmentIndex(double editedTime) const;
    std::optional<ClipTimelineSegment> segment(double editedTime) const;
    // False when `editedTime` lies closer than `tolerance` to 0, to a cut or to the end (exactly
    // `tolerance` away counts as away) or is not finite; true when nothing is kept.
    bool isAwayFromSegmentBoundaries(double editedTime, double tolerance) const;

    // All four keys are written. Decoding requires "keptRanges"; "zoomRanges", "motionBlur" and
    // "zoomRangesAuthored" may be missing or null. Decoding neither validates nor clamps: normalise
    // before use. Throws JsonError.
    Json toJson() const;
    static ClipTimelineEdit fromJson(const Json& value);

    friend bool operator==(const ClipTimelineEdit&, const ClipTimelineEdit&) = default;
};

// A stored "timelineEdit" value (nullptr when the key is absent): the decoded edit, or none when the
// value is absent or is not an object that decodes. The caller normalises the result.
std::optional<ClipTimelineEdit> decodeClipTimelineEdit(const Json* value);

} // namespace qv
