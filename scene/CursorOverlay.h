#pragma once

#include "model/CaptureGeometry.h"
#include "model/ClipTimelineEdit.h"
#include "model/CursorEditConfiguration.h"
#include "model/Geometry.h"
#include "model/Json.h"
#include "model/RecordedCursorSample.h"
#include "model/RecordedInputEvent.h"
#include "scene/CursorAssetDescriptor.h"
#include "scene/CursorRenderDescriptor.h"
#include "scene/DampedSpring.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

// The per-session model from which every output frame's redrawn cursor and click ripples are computed:
// the recorded cursor track (cleaned, thinned, on the session's time origin), the clicks and button
// events, the capture geometry over time, the clip's edit, the cursor configuration and the picture.
//
// Smoothing is a damped spring chasing the recorded path, restarted at every segment of the edited
// timeline. To keep a frame cheap the spring's state is cached at quarter-second anchors per segment, so a
// query resumes from the nearest earlier anchor. The anchors lie on one fixed step grid per segment (the
// same steps whether a query starts at the segment's start or at an anchor), so a frame's result does not
// depend on what earlier queries cached, on their order or on their thread.
//
// One overlay serves every copy of a scene evaluator (hold it as std::shared_ptr<const CursorOverlay>).
// Everything but the anchor cache is fixed after construction; the cache is guarded by its own lock, held
// for one lookup or one store and never while simulating. The overlay reads no files: the session
// readers decode "cursor.json" and parse "input.json" and hand the values in.
class CursorOverlay {
public:
    // Smoothed (or plain) cursor at a source time: position normalised to the capture rectangle, velocity
    // in normalised units per second.
    struct MotionState {
        double time = 0;
        Point position;
        Vector velocity;

        friend bool operator==(const MotionState&, const MotionState&) = default;
    };

    struct IdleState {
        double opacity = 1;
        double scale = 1;
        double blur = 0;
    };

    // What the light loader finds in "input.json": its entries unchanged (an empty array unless the
    // document is an array of objects) and the session's time origin.
    struct Inputs {
        Json entries = Json::array();
        double startOffset = 0;
    };

    // Builds the overlay of a session from decoded values: `decodedSamples` is "cursor.json" in file
    // order; `input` is the parsed "input.json" (anything that is not an array of objects contributes no
    // clicks and no button events); `recordingDuration` is the display recording's duration (0 when
    // unknown), used by the time-origin rule. Never fails.
    static std::shared_ptr<CursorOverlay>
    load(const std::vector<RecordedCursorSample>& decodedSamples, const Json& input,
         std::vector<CaptureGeometryEvent> geometryEvents, CursorEditConfiguration configuration,
         CursorAssetDescriptor asset, std::optional<ClipTimelineEdit> timelineEdit, double recordingDuration);

    // The light loader used for automatic zoom: the entries of `input` and the time origin computed from
    // the first decoded sample and the first click (pass none when "cursor.json" could not be decoded).
    static Inputs loadInputs(const Json& input,
                             const std::optional<std::vector<RecordedCursorSample>>& decodedSamples,
                             double recordingDuration);

    // --- loading steps (pure, exposed for the readers and for tests) ---
    // Times of "leftDown" and "rightDown" entries with a numeric "t", in file order.
    static std::vector<double> loadClickTimes(const Json& input);
    // The four mouse-button kinds with a numeric "t", in file order.
    static std::vector<RecordedInputEvent> loadInputEvents(const Json& input);
    // The time origin of a session (see sessionTimeOrigin): from the first sample and the first click time
    // in file order.
    static double timeOrigin(const std::vector<RecordedCursorSample>& samples,
                             const std::vector<double>& clickTimes, double recordingDuration);
    // Drops interior samples that jump less than 0.015 away and straight back within 0.1 s on both sides.
    static std::vector<RecordedCursorSample>
    removeJitterSpikes(const std::vector<RecordedCursorSample>& samples);
    // Keeps the last of equal times and drops samples too close in time and space to the last kept one.
    static std::vector<RecordedCursorSample> thinSamples(const std::vector<RecordedCursorSample>& samples);
    // Sorted by time (then by the crop rectangle's minimum x); a copy of the first at time 0 when it starts
    // later.
    static std::vector<CaptureGeometryEvent>
    normalizedGeometryEvents(std::vector<CaptureGeometryEvent> events);

    CursorOverlay(CursorEditConfiguration configuration, std::vector<RecordedCursorSample> samples,
                  std::vector<double> clickTimes, std::vector<RecordedInputEvent> inputEvents,
                  std::vector<CaptureGeometryEvent> geometryEvents,
                  std::optional<ClipTimelineEdit> timelineEdit, CursorAssetDescriptor asset);

    const CursorEditConfiguration& configuration() const { return m_configuration; }
    const std::vector<RecordedCursorSample>& samples() const { return m_samples; }
    const std::vector<double>& clickTimes() const { return m_clickTimes; }
    const std::vector<RecordedInputEvent>& inputEvents() const { return m_inputEvents; }
    const std::vector<CaptureGeometryEvent>& geometryEvents() const { return m_geometryEvents; }
    const std::optional<ClipTimelineEdit>& timelineEdit() const { return m_timelineEdit; }
    const CursorAssetDescriptor& asset() const { return m_asset; }
    double baseAspectRatio() const { return m_baseAspectRatio; }

    // --- motion ---
    // The smoothed motion at source time `sourceTime` for the segment containing `editedTime`; none when
    // there are no samples or the time lies before the track.
    std::optional<MotionState> motionState(double editedTime, double sourceTime) const;
    // The plain, unsmoothed position and velocity.
    MotionState interpolatedSample(double t) const;
    // The geometry in force at a source time; none without geometry events.
    std::optional<CaptureGeometry> geometry(double t) const;

    // --- what a frame draws (screen rectangle in output pixels) ---
    std::optional<CursorRenderDescriptor> renderDescriptor(double editedTime, double sourceTime,
                                                           const Rect& screenRect,
                                                           const std::optional<Rect>& boundingRect) const;
    std::vector<CursorRippleDescriptor> ripples(double editedTime, double sourceTime,
                                                const Rect& screenRect) const;
    // Whether the cursor moves slower than 90 pixels per second (true when it would not be drawn at all).
    bool isCursorSteady(double editedTime, double sourceTime, const Rect& screenRect) const;
    // The smoothing spring in force at source time t: a held left button (a drag) (1000, 40, 1); a click
    // within 0.175 s (530, 40, 1); else the configured spring.
    CursorSpringConfiguration springParameters(double t) const;
    // 1, dipping to 0.82 65 ms after the latest click and back at 130 ms.
    double clickPressScale(double t) const;
    // Fade-out of a cursor that stood still longer than the configured delay.
    IdleState idleState(double t) const;

    // How many spring anchors are cached (all segments); for diagnostics and tests.
    std::size_t cachedAnchorCount() const;

private:
    struct CachedAnchor {
        double sourceTime = 0;
        Point position;
        Vector velocity;
    };
    struct Window {
        int index = 0;
        double start = 0;
        double end = 0;
    };
    std::optional<Window> anchorWindow(double editedTime) const;
    MotionState smoothedState(const Window& window, double sourceTime) const;
    std::optional<CachedAnchor> cachedAnchor(int segment, double atOrBefore, long bucket) const;
    void storeAnchor(const CachedAnchor& anchor, int segment, long bucket) const;
    MotionState interpolatedSample(double t, size_t firstLaterSample) const;
    std::optional<double> nextClickTime(double after, double within) const;
    bool isLeftButtonHeld(double t) const;

    CursorEditConfiguration m_configuration;
    std::vector<RecordedCursorSample> m_samples;
    std::vector<double> m_clickTimes;
    std::vector<RecordedInputEvent> m_inputEvents;
    std::vector<CaptureGeometryEvent> m_geometryEvents;
    std::optional<ClipTimelineEdit> m_timelineEdit;
    CursorAssetDescriptor m_asset;
    double m_baseAspectRatio = 1;

    // Derived at construction for cheap steps.
    std::vector<double> m_sampleTimes;
    std::vector<std::pair<double, bool>> m_leftButton; // (time, isDown) of left-button events, by time
    std::vector<double> m_leftButtonTimes;
    DampedSpring m_dragSpring;
    DampedSpring m_clickSpring;
    DampedSpring m_configuredSpring;

    mutable std::mutex m_anchorLock; // guards m_cachedAnchorsBySegment only
    mutable std::map<int, std::map<long, CachedAnchor>> m_cachedAnchorsBySegment;
};

} // namespace qv
