// Scene evaluation costs on a synthetic 10-minute session: 120 Hz cursor track, 200 clicks, automatic
// zoom ranges, 16 shutter samples per frame.
//
//   warm frames   p99 of one frameState() during playback (frames 1/60 s apart, the camera path and the
//                 anchors behind the play head already there) and at random times once the whole clip has
//                 been played; goal p99 ≤ 100 µs
//   cold frame    the first frameState() at minute 9 of a freshly built evaluator (cursor smoothing from the
//                 segment start; with and without the camera path); goal ≤ 20 ms
//   camera path   the zoom camera's spring path of a 1-hour clip; goal ≤ 50 ms
#include "scene/SceneEvaluator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace qv {
namespace {

constexpr double kSessionSeconds = 600;

std::vector<RecordedCursorSample> track(double seconds) {
    std::vector<RecordedCursorSample> samples;
    const long n = static_cast<long>(seconds * 120);
    samples.reserve(static_cast<size_t>(n) + 1);
    for (long i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / 120;
        const double phase = std::fmod(t, 9.0);
        const double moving = std::min(phase, 6.0); // still for 3 s of every 9
        RecordedCursorSample s;
        s.t = t;
        s.x = 0.5 + 0.4 * std::sin(0.7 * moving + 0.013 * t);
        s.y = 0.5 + 0.35 * std::sin(1.1 * moving) * std::cos(0.021 * t);
        s.isInsideTarget = true;
        s.cursorId = "arrow";
        samples.push_back(s);
    }
    return samples;
}

Json clicks(double seconds, int count) {
    Json input = Json::array();
    for (int i = 0; i < count; ++i) {
        const double t = 1.1 + (seconds - 3) * i / count;
        input.push_back({{"t", t}, {"type", "leftDown"}, {"x", 0}, {"y", 0}});
        input.push_back({{"t", t + 0.08}, {"type", "leftUp"}, {"x", 0}, {"y", 0}});
    }
    return input;
}

struct Session {
    std::vector<RecordedCursorSample> samples = track(kSessionSeconds);
    Json input = clicks(kSessionSeconds, 200);

    SceneEvaluator evaluator(bool withCamera = true) const {
        CursorEditConfiguration configuration;
        configuration.clickRippleIntensity = 1;
        const auto edit = ClipTimelineEdit::identity(kSessionSeconds);
        CaptureGeometryEvent geometry;
        geometry.geometry.cropRect = Rect(0, 0, 1920, 1080);
        SceneEvaluator e;
        e.staticState.renderSize = {1920, 1080};
        e.staticState.canvasRect = Rect(0, 0, 1920, 1080);
        e.staticState.contentRect = Rect(96, 54, 1728, 972);
        e.staticState.screen.rect = e.staticState.contentRect;
        e.staticState.screen.presentationRect = e.staticState.canvasRect;
        e.timelineEdit = edit;
        e.cursorOverlay = CursorOverlay::load(samples, input, {geometry}, configuration,
                                              CursorAssetDescriptor::defaultArrow(), edit, kSessionSeconds);
        if (withCamera) {
            const auto inputs = CursorOverlay::loadInputs(input, samples, kSessionSeconds);
            const auto found =
                ZoomTimeline::loadClicks(input, samples, inputs.startOffset, kSessionSeconds, 1.0);
            e.zoomTimeline = ZoomTimeline::makeForSession(
                ZoomTimeline::autoZoomRanges(found, AutoZoomConfiguration{}, kSessionSeconds), samples,
                inputs.startOffset, found, edit, kSessionSeconds);
        }
        e.motionBlurConfig = {1.0, 16};
        e.renderFPS = 60;
        return e;
    }
};

const Session& session() {
    static const Session s;
    return s;
}

double microseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["max_us"] = us.back();
}

// Playback: consecutive frames 1/60 s apart through the clip.
void WarmFramePlayback(benchmark::State& state) {
    const SceneEvaluator e = session().evaluator();
    e.zoomTimeline->frames();
    std::vector<double> us;
    long frame = 0;
    for (auto _ : state) {
        const double t = std::fmod(static_cast<double>(frame++) / 60, kSessionSeconds);
        const auto start = std::chrono::steady_clock::now();
        auto f = e.frameState(t);
        us.push_back(microseconds(std::chrono::steady_clock::now() - start));
        benchmark::DoNotOptimize(f);
    }
    reportPercentiles(state, us);
}
BENCHMARK(WarmFramePlayback)->Iterations(36000)->Unit(benchmark::kMicrosecond);

// Scrubbing: random times after the whole clip has been played once.
void WarmFrameRandom(benchmark::State& state) {
    const SceneEvaluator e = session().evaluator();
    for (double t = 0; t < kSessionSeconds; t += 1.0 / 60) {
        e.frameState(t);
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<double> anywhere(0, kSessionSeconds);
    std::vector<double> us;
    for (auto _ : state) {
        const double t = anywhere(random);
        const auto start = std::chrono::steady_clock::now();
        auto f = e.frameState(t);
        us.push_back(microseconds(std::chrono::steady_clock::now() - start));
        benchmark::DoNotOptimize(f);
    }
    reportPercentiles(state, us);
}
BENCHMARK(WarmFrameRandom)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The first frame at minute 9 of a new evaluator; arg 1 includes computing the camera path on the spot
// (normally a pre-warm task has done it by then).
void ColdFrameAtMinuteNine(benchmark::State& state) {
    const bool cameraInFrame = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        const SceneEvaluator e = session().evaluator();
        if (!cameraInFrame) {
            e.zoomTimeline->frames();
        }
        state.ResumeTiming();
        auto f = e.frameState(540.0);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(ColdFrameAtMinuteNine)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

void CameraPathOneHour(benchmark::State& state) {
    const auto samples = track(3600);
    const Json input = clicks(3600, 1200);
    const auto inputs = CursorOverlay::loadInputs(input, samples, 3600);
    const auto found = ZoomTimeline::loadClicks(input, samples, inputs.startOffset, 3600, 1.0);
    const auto ranges = ZoomTimeline::autoZoomRanges(found, AutoZoomConfiguration{}, 3600);
    for (auto _ : state) {
        state.PauseTiming();
        const auto camera =
            ZoomTimeline::makeForSession(ranges, samples, inputs.startOffset, found, std::nullopt, 3600);
        state.ResumeTiming();
        auto frames = camera->frames();
        benchmark::DoNotOptimize(frames);
    }
    state.counters["frames"] = static_cast<double>(3602 * 60);
}
BENCHMARK(CameraPathOneHour)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qv

BENCHMARK_MAIN();
