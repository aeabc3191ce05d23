#pragma once

#include "model/ClipTimelineEdit.h"
#include "model/Geometry.h"
#include "model/Json.h"
#include "model/RecordedCursorSample.h"
#include "model/ShutterSample.h"
#include "model/Uuid.h"
#include "model/ZoomRange.h"
#include "scene/Click.h"
#include "scene/SpringFrame.h"
#include "scene/ZoomState.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

// The zoom camera of one clip: for every source time, where the virtual camera looks and how far it is
// zoomed in. Zoom ranges say when and how much; inside a range the camera aims at a fixed point, at the
// cursor, or at a group of clicks, and a damped spring carries it between aims. The spring is simulated
// once for the whole clip (plus 2 s) at `fps` and then only sampled.
//
// Shared by every copy of a scene evaluator (hold it as std::shared_ptr<const ZoomTimeline>) and read
// from any thread. Everything is fixed at construction except the simulated path, which is computed on
// first use (or by prewarmFrames) under `m_lock`; the lock is never held while simulating, so two threads
// may compute the same path at once and store identical results. No operation fails: an empty path, no
// ranges or no cursor samples degrade to the default state or to aiming at the centre.
//
// Positions are normalised (0..1). The camera centre's y axis points up: a cursor at track y (down) is
// aimed at with centre y = 1 − y, and ZoomState::panTargetY turns it back.
class ZoomTimeline {
public:
    // `ranges` are stable-sorted by start time here; `cursorSamples` must be sorted by time (the camera's
    // thinned track); `clickGroupsByRange` holds the click groups of automatic ranges.
    ZoomTimeline(std::vector<ZoomRange> ranges, std::vector<RecordedCursorSample> cursorSamples,
                 double duration, SpringConfig springConfig, double fps,
                 std::map<Uuid, std::vector<ClickGroup>> clickGroupsByRange);

    // The camera of a session as both builders make it: `decodedSamples` is "cursor.json" as decoded (file
    // order), put on the session's time origin `startOffset` (the one the clicks were read with, see
    // CursorOverlay::loadInputs) and thinned with 0.0015 and 1/60 s; `clicks` from loadClicks are grouped
    // for the automatic ranges when they lie in the edit's kept ranges (all clicks without an edit); spring
    // (200, 40, 2.25) at 60 frames per second. The caller schedules prewarmFrames on its executor.
    static std::shared_ptr<ZoomTimeline>
    makeForSession(std::vector<ZoomRange> ranges, const std::vector<RecordedCursorSample>& decodedSamples,
                   double startOffset, const std::vector<Click>& clicks,
                   const std::optional<ClipTimelineEdit>& edit, double duration);

    const std::vector<ZoomRange>& ranges() const { return m_ranges; }
    const std::vector<RecordedCursorSample>& cursorSamples() const { return m_cursorSamples; }
    double duration() const { return m_duration; }
    const SpringConfig& springConfig() const { return m_springConfig; }
    double fps() const { return m_fps; }
    const std::map<Uuid, std::vector<ClickGroup>>& clickGroupsByRange() const { return m_clickGroupsByRange; }

    // Where the camera aims at source time t.
    CameraTarget target(double t) const;
    // The simulated path over duration + 2 s, computed on first use. Never null.
    std::shared_ptr<const std::vector<SpringFrame>> frames() const;
    // Computes the path ahead of the first frame if the timeline still exists. Meant to run on a background
    // executor right after a timeline is built; holding the timeline weakly lets a discarded one go.
    static void prewarmFrames(const std::weak_ptr<const ZoomTimeline>& timeline);

    // The last range starting at or before t, when t is not past its end.
    std::optional<ZoomRange> activeRange(double t) const;
    ZoomState zoomState(double t) const;
    // Sub-frame camera samples for motion blur: `count` clamped to 1..16, `shutter` (fraction of a frame)
    // to 0..2, `frameDuration` raised to at least 1/240 s. A moving camera gives `count` samples across the
    // open shutter with triangle weights; otherwise one sample of weight 1.
    std::vector<ShutterSample> shutterSamples(std::int64_t count, double t, double frameDuration,
                                              double shutter) const;
    // False while a zoom is between 5 % and 95 % of its way in, and closer than `tolerance` to any range's
    // start or end.
    bool isSettled(double t, double tolerance) const;

    // --- automatic zoom from clicks (pure) ---

    // The left-button presses of a parsed "input.json" (anything that is not an array of objects gives
    // none), in file order: time = max(t − startOffset, 0), kept when `duration` ≤ 0 or time < duration −
    // tail, positioned on `cursorSamples` (as decoded) put on the same time origin.
    static std::vector<Click> loadClicks(const Json& input,
                                         const std::vector<RecordedCursorSample>& cursorSamples,
                                         double startOffset, double duration, double tail);
    // Automatic ranges, ordered by start: one per cluster of clicks (pre-roll, post-roll, merged across
    // small gaps), the zoom level from how far the cluster's clicks spread.
    static std::vector<ZoomRange> autoZoomRanges(const std::vector<Click>& clicks,
                                                 const AutoZoomConfiguration& configuration, double duration);
    // Sorts by start and joins intervals that start at most `gap` after the previous merged end.
    static std::vector<std::pair<double, double>>
    mergeIntervals(std::vector<std::pair<double, double>> intervals, double gap);
    static double zoomLevel(const std::vector<Click>& clicks, const AutoZoomConfiguration& configuration);
    // The camera's cursor track: drops samples that are neither far enough (minDistance) nor late enough
    // (minInterval) from the last kept one, unless the cursor shape changed or it is the last sample.
    static std::vector<RecordedCursorSample>
    thinCursorSamples(const std::vector<RecordedCursorSample>& samples, double minDistance,
                      double minInterval);
    // The clicks inside at least one kept range (both ends closed); all clicks without an edit or ranges.
    static std::vector<Click> clicksInKeptRanges(const std::vector<Click>& clicks,
                                                 const std::optional<ClipTimelineEdit>& edit);
    // Click groups of every automatic range that has any.
    static std::map<Uuid, std::vector<ClickGroup>>
    buildClickGroupsByRange(const std::vector<ZoomRange>& ranges, const std::vector<Click>& clicks);
    static std::vector<ClickGroup> groupClicks(const std::vector<Click>& clicks, const ZoomRange& range);
    // Linear interpolation over samples sorted by time; (0.5, 0.5) for none.
    static Point cursorPosition(const std::vector<RecordedCursorSample>& samples, double t);

private:
    std::vector<ZoomRange> m_ranges;
    std::vector<RecordedCursorSample> m_cursorSamples;
    double m_duration = 0;
    SpringConfig m_springConfig;
    double m_fps = 60;
    std::map<Uuid, std::vector<ClickGroup>> m_clickGroupsByRange;

    mutable std::mutex m_lock; // guards m_cachedFrames only
    mutable std::shared_ptr<const std::vector<SpringFrame>> m_cachedFrames;

    const ZoomRange* activeRangePointer(double t) const;
};

} // namespace qv
