#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/Uuid.h"
#include "model/ZoomRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The timeline panel's pure rules: where things go for a width and a clip length, what shows at which
// width, and how times read. The views only place what these functions compute, so every rule is tested
// from tables without a window. Lengths are in points (logical pixels), times in edited-timeline seconds
// unless a source time is named. Any thread.
namespace qv {

// Geometry constants of the segment strip.
struct TimelineStripMetrics {
    static constexpr double kTrackHeight = 34; // a segment block
    static constexpr double kSegmentCornerInset = 0.5;
    static constexpr double kSegmentCornerRadius = 7;
    static constexpr double kSegmentGap = 2; // half taken from each neighbour
    static constexpr double kSegmentTrackHeight = 44;
    static constexpr double kZoomRowHeight = 30;
    static constexpr double kRulerHeight = 24;
    static constexpr double kRowSpacing = 4;
    static constexpr double kStripHeight = 96;       // the ruler's last 10 pt overhang below it
    static constexpr double kRulerLabelSpacing = 56; // least distance between two ruler labels
    static constexpr double kRulerLabelInset = 18;   // a label's centre stays this far inside the strip
};

// The strip's horizontal scale for one layout pass: W (the offered width, at least 1) and T (the edited
// length, at least one frame).
struct TimelineScale {
    double width = 1;
    double duration = 0;

    static TimelineScale of(double offeredWidth, double editedDuration, double frameDuration);
    // t / T clamped to [0, 1], times W; 0 when T is not positive (or t is not a number).
    double position(double t) const;
    // The time under x: x / W clamped to [0, 1], times T (0 when W is not positive).
    double time(double x) const;
};

// Whole seconds of a time, truncated toward zero and saturating (never overflowing) for huge values; 0
// for a value that is not finite.
std::int64_t saturatingWholeSeconds(double seconds);

// "MM:SS" of a playback time: minutes not wrapped into hours, times below 1 s and non-finite ones read
// "00:00".
std::string formatPlaybackTime(double seconds);
// "M:SS" of a ruler time (floored, at least 0).
std::string formatRulerTime(double seconds);

// A horizontal stretch [x, x + width).
struct TimelineSpan {
    double x = 0;
    double width = 0;

    // The maximum edge is outside, as a rectangle's contains test has it.
    bool contains(double px) const { return px >= x && px < x + width; }
    friend bool operator==(const TimelineSpan&, const TimelineSpan&) = default;
};

// A segment block (and the segment's menu area, which has the same horizontal extent) for a segment at
// `editedStart` lasting `editedDuration`; the first has no leading gap half and the last no trailing one.
TimelineSpan segmentBlockSpan(double editedStart, double editedDuration, bool first, bool last,
                              const TimelineScale& scale);
// Top of a segment block inside the 44 pt track: centred, then moved down so it ends at the track's
// bottom (10 pt).
constexpr double segmentBlockTop() {
    return (TimelineStripMetrics::kSegmentTrackHeight - TimelineStripMetrics::kTrackHeight) / 2 +
           (22 - TimelineStripMetrics::kTrackHeight / 2);
}

// Left edge of the 8 pt playhead marker: centred on the playhead, kept inside [0, W − 8].
double playheadMarkerLeft(double currentTime, const TimelineScale& scale);

// One waveform bar of a block: x from the drawing rectangle's left edge, its height, centred vertically.
struct WaveformBar {
    double x = 0;
    double height = 0;
    friend bool operator==(const WaveformBar&, const WaveformBar&) = default;
};

// The bars of a segment's waveform in a rectangle `rectWidth` by `rectHeight`: one bar per 2 pt, each the
// peak of its slice of `samples` (levels over the whole source in equal slices) between the segment's
// source start and end; silent stretches are 1 pt dots. Empty without samples or source duration.
std::vector<WaveformBar> waveformBars(const float* samples, std::size_t count, double sourceStart,
                                      double sourceEnd, double totalSourceDuration, double rectWidth,
                                      double rectHeight);

// Ruler times for T and W (see the .cpp for the rules).
std::vector<double> rulerTickCandidates(double duration, double width);
std::vector<double> rulerLabelTimes(double duration, double width);
std::vector<double> rulerMinorTickTimes(const std::vector<double>& labelTimes, double duration);
// Horizontal centre of a ruler label: at its time, kept 18 pt inside the strip.
double rulerLabelCentre(double t, const TimelineScale& scale);

// A time snapped to the timeline's step max(1/30 s, frame duration), halves away from zero, not below 0.
double snapToTimelineStep(double t, double frameDuration);
// The time a scrub at x seeks to.
double scrubTime(double x, const TimelineScale& scale, double frameDuration);
// Where opening a segment's menu puts the playhead: the clicked frame (x inside the segment's menu area
// of width `areaWidth`), kept inside the segment, at least half a frame (or half the segment) before its
// end.
double segmentMenuSeekTime(double editedStart, double editedDuration, double x, double areaWidth,
                           double frameDuration);

// The left-arrow shortcut: only with a selected segment that has one before it, and no render or upload.
bool canSelectPreviousSegment(bool isRendering, bool isUploading, std::optional<int> selectedPosition);

// Which mouse press a track layer takes: the scrub layer plain left presses, the menu layer right presses
// and left presses with Control.
enum class TimelinePointerButton { left, right, other };
enum class TrackPressRoute { scrub, segmentMenu, none };
TrackPressRoute routeTrackPress(TimelinePointerButton button, bool control);

// The zoom track's copy of a zoom range on the edited timeline.
struct ZoomRegion {
    Uuid id;
    double startTime = 0; // edited seconds
    double endTime = 0;
    double zoomLevel = 1;
    ZoomMode mode = ZoomMode::automatic;
    bool isAuto = false;
    friend bool operator==(const ZoomRegion&, const ZoomRegion&) = default;
};

// The edited time of a source time over the kept ranges; none when it lies in a cut, before the first
// range or past the last.
std::optional<double> zoomTrackEditedTime(double sourceTime, const std::vector<ClipEditRange>& keptRanges);
// The regions to show, in the order of `zoomRanges`; ranges whose start or end is not finite or has no
// edited time are left out.
std::vector<ZoomRegion> zoomRegions(const std::vector<ZoomRange>& zoomRanges,
                                    const std::vector<ClipEditRange>& keptRanges);

// What a region chip shows at its width.
struct ZoomChipLayout {
    TimelineSpan span;
    bool showsHandles = false; // wider than 44 pt
    bool showsIcon = false;    // wider than 24 pt
    bool showsLevel = false;   // wider than 48 pt
    bool showsLength = false;  // wider than 96 pt
    friend bool operator==(const ZoomChipLayout&, const ZoomChipLayout&) = default;
};
ZoomChipLayout zoomChipLayout(double startTime, double endTime, const TimelineScale& scale);
// The chip's level: "2×" for whole numbers, "1.5×" otherwise (one decimal).
std::string formatZoomChipLevel(double level);
// The chip's length: "%.1fs".
std::string formatZoomChipLength(double seconds);
// The popover's level: "%.1fx".
std::string formatZoomPopoverLevel(double level);

// A number with a fixed count of decimals in the C locale, whatever the process's locale.
std::string formatFixed(double value, int decimals);

} // namespace qv
