#pragma once

#include "model/CaptureGeometry.h"
#include "model/CursorEditConfiguration.h"
#include "model/Json.h"
#include "model/RecordedCursorSample.h"
#include "scene/CursorOverlay.h"

#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

inline RecordedCursorSample sample(double t, double x, double y,
                                   std::optional<std::string> id = std::nullopt) {
    RecordedCursorSample s;
    s.t = t;
    s.x = x;
    s.y = y;
    s.isInsideTarget = x >= 0 && x <= 1 && y >= 0 && y <= 1;
    s.cursorId = std::move(id);
    return s;
}

// A display capture of 1920 × 1080 points from time 0.
inline CaptureGeometryEvent geometryEvent(double time = 0, Rect crop = Rect(0, 0, 1920, 1080)) {
    CaptureGeometryEvent e;
    e.time = time;
    e.geometry.mode = RecordingMode::screen;
    e.geometry.displayFrame = crop;
    e.geometry.cropRect = crop;
    e.geometry.outputPixelSize = crop.size;
    return e;
}

// "input.json" entries: {"t": t, "type": type}.
inline Json inputEntries(const std::vector<std::pair<double, std::string>>& events) {
    Json array = Json::array();
    for (const auto& [t, type] : events) {
        array.push_back({{"t", t}, {"type", type}, {"x", 10}, {"y", 20}});
    }
    return array;
}

// A configuration with every effect off unless a test switches it on.
inline CursorEditConfiguration plainConfiguration() {
    CursorEditConfiguration c;
    c.smoothingEnabled = false;
    c.motionBlurAmount = 0;
    c.rotationAmount = 0;
    c.hideNotMovingCursorAfterMs.reset();
    c.clickRippleIntensity = 0;
    return c;
}

inline std::shared_ptr<CursorOverlay>
overlay(const std::vector<RecordedCursorSample>& samples, const Json& input = Json::array(),
        CursorEditConfiguration configuration = plainConfiguration(),
        std::optional<ClipTimelineEdit> edit = std::nullopt,
        std::vector<CaptureGeometryEvent> geometry = {geometryEvent()}) {
    return CursorOverlay::load(samples, input, std::move(geometry), configuration,
                               CursorAssetDescriptor::defaultArrow(), std::move(edit), 0);
}

// A pointer wandering over the screen: smooth strokes with pauses, sampled at `rate` Hz.
inline std::vector<RecordedCursorSample> wanderingTrack(double seconds, double rate = 120) {
    std::vector<RecordedCursorSample> track;
    const long n = static_cast<long>(seconds * rate);
    for (long i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double phase = std::fmod(t, 7.0);
        const double still = phase > 5.0 ? 5.0 : phase; // two still seconds in every seven
        track.push_back(sample(t, 0.5 + 0.35 * std::sin(0.9 * still + t * 0.01),
                               0.5 + 0.3 * std::cos(1.3 * still) * std::sin(0.2 * t)));
    }
    return track;
}

inline std::vector<std::pair<double, std::string>> regularClicks(double seconds, int count) {
    std::vector<std::pair<double, std::string>> clicks;
    for (int i = 0; i < count; ++i) {
        const double t = 0.37 + seconds * i / count;
        clicks.emplace_back(t, i % 5 == 4 ? "rightDown" : "leftDown");
        clicks.emplace_back(t + 0.09, i % 5 == 4 ? "rightUp" : "leftUp");
    }
    return clicks;
}

} // namespace qv::testing
