// Loading the cursor overlay and smoothing the pointer path.
#include "scene/CursorOverlay.h"

#include "model/Math.h"
#include "scene/TimeOrigin.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

constexpr double kEpsilon = 1e-6;
constexpr double kAnchorsPerSecond = 4;
constexpr double kAnchorSpacing = 0.25;

bool isArrayOfObjects(const Json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

// "type" and numeric "t" of one entry.
bool typeAndTime(const Json& entry, std::string& type, double& t) {
    const auto typeIt = entry.find("type");
    const auto timeIt = entry.find("t");
    if (typeIt == entry.end() || timeIt == entry.end() || !typeIt->is_string() || !timeIt->is_number()) {
        return false;
    }
    type = typeIt->get<std::string>();
    t = timeIt->get<double>();
    return true;
}

std::optional<RecordedInputEvent::Kind> buttonKind(const std::string& type) {
    using Kind = RecordedInputEvent::Kind;
    if (type == "leftDown") {
        return Kind::leftDown;
    }
    if (type == "leftUp") {
        return Kind::leftUp;
    }
    if (type == "rightDown") {
        return Kind::rightDown;
    }
    if (type == "rightUp") {
        return Kind::rightUp;
    }
    return std::nullopt;
}

double distance(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}

// Start of anchor bucket `k` of a window: the one formula every anchor time comes from.
double bucketStart(double windowStart, long k) {
    return static_cast<double>(k) * kAnchorSpacing + windowStart;
}

// The bucket holding time t: the k with bucketStart(k) ≤ t < bucketStart(k + 1), computed against the
// same formula so that a time on a boundary always falls in the bucket that starts there.
long bucketOf(double windowStart, double t) {
    long k = static_cast<long>(std::floor((t - windowStart) * kAnchorsPerSecond));
    if (bucketStart(windowStart, k + 1) <= t) {
        ++k;
    } else if (bucketStart(windowStart, k) > t) {
        --k;
    }
    return k;
}

// upper_bound over a sorted list for queries that never decrease.
class Forward {
public:
    Forward(const std::vector<double>& values, double start)
        : m_values(values)
        , m_index(
              static_cast<size_t>(std::upper_bound(values.begin(), values.end(), start) - values.begin())) {}

    size_t upperBound(double t) {
        while (m_index < m_values.size() && m_values[m_index] <= t) {
            ++m_index;
        }
        return m_index;
    }

private:
    const std::vector<double>& m_values;
    size_t m_index;
};

} // namespace

// ---------------------------------------------------------------------------------------------- loading

std::vector<double> CursorOverlay::loadClickTimes(const Json& input) {
    std::vector<double> times;
    if (!isArrayOfObjects(input)) {
        return times;
    }
    std::string type;
    double t = 0;
    for (const Json& entry : input) {
        if (typeAndTime(entry, type, t) && (type == "leftDown" || type == "rightDown")) {
            times.push_back(t);
        }
    }
    return times;
}

std::vector<RecordedInputEvent> CursorOverlay::loadInputEvents(const Json& input) {
    std::vector<RecordedInputEvent> events;
    if (!isArrayOfObjects(input)) {
        return events;
    }
    std::string type;
    double t = 0;
    for (const Json& entry : input) {
        if (!typeAndTime(entry, type, t)) {
            continue;
        }
        if (auto kind = buttonKind(type)) {
            RecordedInputEvent event;
            event.t = t;
            event.kind = *kind;
            events.push_back(event);
        }
    }
    return events;
}

double CursorOverlay::timeOrigin(const std::vector<RecordedCursorSample>& samples,
                                 const std::vector<double>& clickTimes, double recordingDuration) {
    return sessionTimeOrigin(samples.empty() ? std::nullopt : std::optional<double>(samples.front().t),
                             clickTimes.empty() ? std::nullopt : std::optional<double>(clickTimes.front()),
                             recordingDuration);
}

CursorOverlay::Inputs
CursorOverlay::loadInputs(const Json& input,
                          const std::optional<std::vector<RecordedCursorSample>>& decodedSamples,
                          double recordingDuration) {
    Inputs result;
    if (isArrayOfObjects(input)) {
        result.entries = input;
    }
    // The origin comes from the same values `load` takes it from (no clicks when the document is not a
    // list of events), so the drawn cursor and the camera's cursor track always share one origin.
    static const std::vector<RecordedCursorSample> kNoSamples;
    result.startOffset =
        timeOrigin(decodedSamples ? *decodedSamples : kNoSamples, loadClickTimes(input), recordingDuration);
    return result;
}

std::vector<RecordedCursorSample>
CursorOverlay::removeJitterSpikes(const std::vector<RecordedCursorSample>& samples) {
    if (samples.size() <= 2) {
        return samples;
    }
    std::vector<RecordedCursorSample> kept;
    kept.reserve(samples.size());
    kept.push_back(samples.front());
    for (size_t i = 1; i + 1 < samples.size(); ++i) {
        const RecordedCursorSample& prev = kept.back();
        const RecordedCursorSample& cur = samples[i];
        const RecordedCursorSample& next = samples[i + 1];
        const double ax = cur.x - prev.x, ay = cur.y - prev.y;
        const double bx = next.x - cur.x, by = next.y - cur.y;
        const bool spike = cur.t - prev.t < 0.1 && next.t - cur.t < 0.1 && ax * bx + ay * by < 0 &&
                           std::hypot(ax, ay) < 0.015 && std::hypot(bx, by) < 0.015;
        if (!spike) {
            kept.push_back(cur);
        }
    }
    kept.push_back(samples.back());
    return kept;
}

std::vector<RecordedCursorSample>
CursorOverlay::thinSamples(const std::vector<RecordedCursorSample>& samples) {
    std::vector<RecordedCursorSample> out;
    out.reserve(samples.size());
    for (const RecordedCursorSample& s : samples) {
        if (out.empty()) {
            out.push_back(s);
            continue;
        }
        const RecordedCursorSample& last = out.back();
        const double dt = s.t - last.t;
        if (dt <= 0) {
            out.back() = s;
            continue;
        }
        const double d = distance(s.x, s.y, last.x, last.y);
        const bool tooClose = (dt < 1.0 / 120 && d < 0.0003) || (dt < 1.0 / 60 && d < 0.001);
        if (s.isInsideTarget != last.isInsideTarget || !tooClose) {
            out.push_back(s);
        }
    }
    return out;
}

std::vector<CaptureGeometryEvent>
CursorOverlay::normalizedGeometryEvents(std::vector<CaptureGeometryEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const CaptureGeometryEvent& a, const CaptureGeometryEvent& b) {
                         if (a.time != b.time) {
                             return a.time < b.time;
                         }
                         return a.geometry.cropRect.minX() < b.geometry.cropRect.minX();
                     });
    if (!events.empty() && events.front().time != 0) {
        CaptureGeometryEvent first = events.front();
        first.time = 0;
        events.insert(events.begin(), first);
    }
    return events;
}

std::shared_ptr<CursorOverlay>
CursorOverlay::load(const std::vector<RecordedCursorSample>& decodedSamples, const Json& input,
                    std::vector<CaptureGeometryEvent> geometryEvents, CursorEditConfiguration configuration,
                    CursorAssetDescriptor asset, std::optional<ClipTimelineEdit> timelineEdit,
                    double recordingDuration) {
    std::vector<double> clickTimes = loadClickTimes(input);
    std::vector<RecordedInputEvent> inputEvents = loadInputEvents(input);
    const double origin = timeOrigin(decodedSamples, clickTimes, recordingDuration);
    std::vector<RecordedCursorSample> samples = samplesOnOrigin(decodedSamples, origin);
    if (origin > 0) {
        for (double& t : clickTimes) {
            t = std::max(t - origin, 0.0);
        }
        for (auto& e : inputEvents) {
            e.t = std::max(e.t - origin, 0.0);
        }
    }
    std::stable_sort(samples.begin(), samples.end(),
                     [](const RecordedCursorSample& a, const RecordedCursorSample& b) {
                         if (a.t != b.t) {
                             return a.t < b.t;
                         }
                         return a.x < b.x;
                     });
    samples = thinSamples(removeJitterSpikes(samples));
    std::sort(clickTimes.begin(), clickTimes.end());
    std::stable_sort(inputEvents.begin(), inputEvents.end(),
                     [](const RecordedInputEvent& a, const RecordedInputEvent& b) { return a.t < b.t; });
    return std::make_shared<CursorOverlay>(
        std::move(configuration), std::move(samples), std::move(clickTimes), std::move(inputEvents),
        normalizedGeometryEvents(std::move(geometryEvents)), std::move(timelineEdit), std::move(asset));
}

CursorOverlay::CursorOverlay(CursorEditConfiguration configuration, std::vector<RecordedCursorSample> samples,
                             std::vector<double> clickTimes, std::vector<RecordedInputEvent> inputEvents,
                             std::vector<CaptureGeometryEvent> geometryEvents,
                             std::optional<ClipTimelineEdit> timelineEdit, CursorAssetDescriptor asset)
    : m_configuration(std::move(configuration))
    , m_samples(std::move(samples))
    , m_clickTimes(std::move(clickTimes))
    , m_inputEvents(std::move(inputEvents))
    , m_geometryEvents(std::move(geometryEvents))
    , m_timelineEdit(std::move(timelineEdit))
    , m_asset(std::move(asset))
    , m_baseAspectRatio(m_asset.baseSize.width / std::max(1.0, m_asset.baseSize.height))
    , m_dragSpring(1000, 40, 1)
    , m_clickSpring(530, 40, 1)
    , m_configuredSpring(m_configuration.spring.stiffness, m_configuration.spring.damping,
                         m_configuration.spring.mass) {
    m_sampleTimes.reserve(m_samples.size());
    for (const auto& s : m_samples) {
        m_sampleTimes.push_back(s.t);
    }
    for (const auto& e : m_inputEvents) {
        if (e.kind == RecordedInputEvent::Kind::leftDown || e.kind == RecordedInputEvent::Kind::leftUp) {
            m_leftButton.emplace_back(e.t, e.kind == RecordedInputEvent::Kind::leftDown);
            m_leftButtonTimes.push_back(e.t);
        }
    }
}

// ----------------------------------------------------------------------------------------------- motion

CursorOverlay::MotionState CursorOverlay::interpolatedSample(double t) const {
    return interpolatedSample(
        t, static_cast<size_t>(std::upper_bound(m_sampleTimes.begin(), m_sampleTimes.end(), t) -
                               m_sampleTimes.begin()));
}

CursorOverlay::MotionState CursorOverlay::interpolatedSample(double t, size_t upper) const {
    if (m_samples.empty()) {
        return {t, {0, 0}, {0, 0}};
    }
    const auto& first = m_samples.front();
    const auto& last = m_samples.back();
    if (t <= first.t) {
        return {t, {first.x, first.y}, {0, 0}};
    }
    if (t >= last.t) {
        return {t, {last.x, last.y}, {0, 0}};
    }
    if (!(t == t)) {
        return {t, {first.x, first.y}, {0, 0}};
    }
    // `upper` is the first sample later than t; it exists and is not the first one here.
    const auto& prev = m_samples[upper - 1];
    const auto& next = m_samples[upper];
    const double span = std::max(next.t - prev.t, 0.000001);
    const Vector velocity{(next.x - prev.x) / span, (next.y - prev.y) / span};
    const double dt = t - prev.t;
    return {t, {prev.x + dt * velocity.dx, prev.y + dt * velocity.dy}, velocity};
}

std::optional<CaptureGeometry> CursorOverlay::geometry(double t) const {
    if (m_geometryEvents.empty()) {
        return std::nullopt;
    }
    auto it = std::upper_bound(m_geometryEvents.begin(), m_geometryEvents.end(), t + kEpsilon,
                               [](double time, const CaptureGeometryEvent& e) { return time < e.time; });
    if (it == m_geometryEvents.begin()) {
        return m_geometryEvents.front().geometry;
    }
    return (it - 1)->geometry;
}

std::optional<CursorOverlay::Window> CursorOverlay::anchorWindow(double editedTime) const {
    if (m_samples.empty()) {
        return std::nullopt;
    }
    if (m_timelineEdit) {
        if (auto segment = m_timelineEdit->segment(editedTime)) {
            return Window{segment->index, std::max(segment->sourceStartSeconds, m_samples.front().t),
                          segment->sourceStartSeconds + segment->sourceDurationSeconds};
        }
    }
    return Window{0, m_samples.front().t, m_samples.back().t};
}

std::optional<CursorOverlay::MotionState> CursorOverlay::motionState(double editedTime,
                                                                     double sourceTime) const {
    const auto window = anchorWindow(editedTime);
    if (!window) {
        return std::nullopt;
    }
    if (!(sourceTime >= m_samples.front().t - kEpsilon)) {
        return std::nullopt; // before the track begins (or not a number)
    }
    if (!m_configuration.smoothingEnabled) {
        return interpolatedSample(sourceTime);
    }
    return smoothedState(*window, sourceTime);
}

std::optional<double> CursorOverlay::nextClickTime(double after, double within) const {
    auto it = std::upper_bound(m_clickTimes.begin(), m_clickTimes.end(), after);
    if (it == m_clickTimes.end() || *it - after > within) {
        return std::nullopt;
    }
    return *it;
}

bool CursorOverlay::isLeftButtonHeld(double t) const {
    // The last left-button event at or before t; right-button events do not count.
    auto it = std::upper_bound(m_leftButton.begin(), m_leftButton.end(), t,
                               [](double time, const std::pair<double, bool>& e) { return time < e.first; });
    return it != m_leftButton.begin() && (it - 1)->second;
}

CursorSpringConfiguration CursorOverlay::springParameters(double t) const {
    if (isLeftButtonHeld(t)) {
        return {1000, 40, 1};
    }
    if (nextClickTime(t, 0.175)) {
        return {530, 40, 1};
    }
    return m_configuration.spring;
}

std::optional<CursorOverlay::CachedAnchor> CursorOverlay::cachedAnchor(int segment, double atOrBefore,
                                                                       long bucket) const {
    std::lock_guard guard(m_anchorLock);
    auto seg = m_cachedAnchorsBySegment.find(segment);
    if (seg == m_cachedAnchorsBySegment.end()) {
        return std::nullopt;
    }
    // The anchor of the greatest bucket up to `bucket` that does not lie after the query's time (an anchor
    // may sit a hair after its boundary).
    for (auto it = seg->second.upper_bound(bucket); it != seg->second.begin();) {
        --it;
        if (it->second.sourceTime <= atOrBefore) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::size_t CursorOverlay::cachedAnchorCount() const {
    std::lock_guard guard(m_anchorLock);
    std::size_t count = 0;
    for (const auto& [segment, buckets] : m_cachedAnchorsBySegment) {
        count += buckets.size();
    }
    return count;
}

void CursorOverlay::storeAnchor(const CachedAnchor& anchor, int segment, long bucket) const {
    std::lock_guard guard(m_anchorLock);
    auto& buckets = m_cachedAnchorsBySegment[segment];
    auto it = buckets.find(bucket);
    if (it != buckets.end() && it->second.sourceTime >= anchor.sourceTime) {
        return;
    }
    buckets[bucket] = anchor;
}

CursorOverlay::MotionState CursorOverlay::smoothedState(const Window& window, double sourceTime) const {
    const double ws = window.start;
    const double x = clampv(sourceTime, ws, window.end);
    if (x + kEpsilon < ws) {
        return interpolatedSample(x);
    }

    // The spring is stepped on one grid per window: from a point h the next point is the earliest of the
    // next recorded sample, the next quarter-second boundary of the window and h + 1/240 s, so the grid
    // depends on h alone. A query walks the grid and ends with a partial step to its own time. Grid points
    // within 1e-6 s of a boundary are the anchors (a step of 1/240 s may land a hair before a boundary and
    // pass it); since every anchor lies on the grid, a query resumed from one continues exactly as a query
    // from the window start would.
    CachedAnchor anchor;
    std::optional<CachedAnchor> cached;
    if (x >= bucketStart(ws, 1) - kEpsilon) {
        cached = cachedAnchor(window.index, x, bucketOf(ws, x + kEpsilon));
    }
    if (cached) {
        anchor = *cached;
    } else {
        anchor = {ws, interpolatedSample(ws).position, {0, 0}};
        storeAnchor(anchor, window.index, 0);
    }

    double h = anchor.sourceTime;
    Point p = anchor.position;
    Vector v = anchor.velocity;
    if (x <= h + kEpsilon) {
        return {x, p, v};
    }

    // The next boundary more than 1e-6 s after h.
    auto nextBoundary = [&](double from) {
        long k = bucketOf(ws, from) + 1;
        while (!(bucketStart(ws, k) > from + kEpsilon)) {
            ++k;
        }
        return bucketStart(ws, k);
    };
    // A step budget per stretch between anchors, fixed by the stretch alone (whether a stretch can be
    // simulated does not depend on the query). Each recorded sample in the stretch is a step of its own,
    // so the budget grows with them: a fixed one left every stretch of a fast, densely sampled pointer
    // unsmoothable, and every later frame of the segment showed the raw position. The budget still
    // bounds the work by the stretch's length and its samples.
    auto budgetFor = [&](double from) {
        const double to = nextBoundary(from);
        const auto samplesIn = std::upper_bound(m_sampleTimes.begin(), m_sampleTimes.end(), to) -
                               std::upper_bound(m_sampleTimes.begin(), m_sampleTimes.end(), from);
        return std::max<long>(64, static_cast<long>(std::ceil((to - from) * 4096))) +
               static_cast<long>(samplesIn);
    };
    long budget = budgetFor(h);
    long steps = 0;

    // A simulation only moves forward in time, so its lookups walk forward from where they were instead of
    // searching again; each gives exactly what the corresponding search would.
    Forward samplesAfterW(m_sampleTimes, h);            // first sample later than w
    Forward samplesAfterH(m_sampleTimes, h + kEpsilon); // first sample later than h + 1e-6
    Forward clicksAfterW(m_clickTimes, h);              // first click later than w
    Forward leftButtonAtW(m_leftButtonTimes, h);        // first left-button event later than w
    double targetClick = std::numeric_limits<double>::quiet_NaN();
    Point targetClickPosition;
    std::optional<std::pair<const DampedSpring*, double>> lastTerms;
    DampedSpring::Terms terms;

    while (x > h + kEpsilon) {
        if (steps >= budget) {
            return interpolatedSample(x);
        }
        double grid = h + 1.0 / 240;
        if (const size_t n = samplesAfterH.upperBound(h + kEpsilon); n < m_sampleTimes.size()) {
            grid = std::min(grid, m_sampleTimes[n]);
        }
        const double boundary = bucketStart(ws, bucketOf(ws, h) + 1);
        if (std::isfinite(boundary) && boundary > h + kEpsilon) {
            grid = std::min(grid, boundary);
        }
        const double w = std::min(x, grid);
        if (!(w > h + kEpsilon)) {
            return interpolatedSample(x);
        }

        // The cursor heads for the next click's position up to half a second early.
        Point target = interpolatedSample(w, samplesAfterW.upperBound(w)).position;
        const size_t c = clicksAfterW.upperBound(w);
        const bool clickAhead = c < m_clickTimes.size();
        if (clickAhead && m_clickTimes[c] - w <= 0.5) {
            if (!(m_clickTimes[c] == targetClick)) {
                targetClick = m_clickTimes[c];
                targetClickPosition = interpolatedSample(targetClick).position;
            }
            target = targetClickPosition;
        }
        const size_t b = leftButtonAtW.upperBound(w);
        const bool held = b > 0 && m_leftButton[b - 1].second;
        const DampedSpring& spring = held                                           ? m_dragSpring
                                     : (clickAhead && m_clickTimes[c] - w <= 0.175) ? m_clickSpring
                                                                                    : m_configuredSpring;
        const double dt = w - h;
        if (!lastTerms || lastTerms->first != &spring || !(lastTerms->second == dt)) {
            terms = spring.terms(dt);
            lastTerms = std::pair{&spring, dt};
        }
        const SpringStep sx = spring.step(p.x - target.x, v.dx, terms);
        const SpringStep sy = spring.step(p.y - target.y, v.dy, terms);
        p = {target.x + sx.displacement, target.y + sy.displacement};
        v = {sx.velocity, sy.velocity};
        const double ex = p.x - target.x, ey = p.y - target.y;
        if (ex * ex + ey * ey < 1e-10 && v.dx * v.dx + v.dy * v.dy < 1e-8) {
            p = target; // closer than 0.00001 and slower than 0.0001: at rest on the path
            v = {0, 0};
        }
        h = w;
        ++steps;
        if (w == grid) {
            const long k = bucketOf(ws, h + kEpsilon);
            if (std::abs(h - bucketStart(ws, k)) <= kEpsilon) {
                storeAnchor({h, p, v}, window.index, k);
                steps = 0;
                budget = budgetFor(h);
            }
        }
    }
    return {x, p, v};
}

} // namespace qv
