// Cost of one 1080p frame on the CPU compositor (one core: all drawing runs on the calling thread):
// a typical editor frame with padding, rounded corners, two ripples, a moving cursor and the webcam,
// with the screen zoomed in or at rest, from a 2560 x 1440 or a 1920 x 1080 recording. The goal is at
// most 33 ms per frame, so the player keeps up with 30 fps on one core.
//
//   build/dev/bench/bench_compositor [--benchmark_filter=...]

#include "BenchFrames.h"

#include "render/BackgroundImageComposer.h"
#include "render/SessionVideoCompositor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace qv {
namespace {

using bench::kOutputHeight;
using bench::kOutputWidth;

FrameState editorFrame(bool zoomed) {
    FrameState f = bench::paddedScreenFrame();
    if (zoomed) {
        f.zoomState = {0.4, 0.6, Rect(0, 0, 1, 1), 1.8, true, 1, 0.25};
    }
    f.ripples = {CursorRippleDescriptor{0, {800, 500}, 60, 0.3},
                 CursorRippleDescriptor{0, {900, 520}, 30, 0.45}};
    CursorRenderDescriptor cursor;
    cursor.size = {90, 90};
    cursor.drawOrigin = {760, 470};
    cursor.framePoint = {760 + 90 * 0.31284375, 470 + 90 * 0.23146875};
    cursor.rotationZ = 0.1;
    cursor.motionBlurRadius = 6;
    cursor.motionBlurAngle = 0.5;
    f.cursor = cursor;
    WebcamFrameState cam;
    cam.rect = cam.presentedRect = Rect(1500, 700, 300, 300);
    cam.frameType = WebcamOverlayFrameType::square;
    cam.roundness = 1;
    f.webcam = cam;
    f.shutter.samples = {ShutterSample{}};
    return f;
}

void frame(benchmark::State& state, bool zoomed, int screenWidth, int screenHeight) {
    SessionVideoCompositor compositor;
    SessionVideoCompositor::FrameSources sources;
    sources.background = BackgroundImageComposer::backgroundImage(BackgroundStyle::gradientPlum, std::nullopt,
                                                                  std::nullopt, kOutputWidth, kOutputHeight);
    sources.screen = bench::patternPicture(screenWidth, screenHeight, 7);
    sources.webcam = bench::patternPicture(1280, 720, 99);
    const FrameState f = editorFrame(zoomed);
    PixelBufferPool pool(kOutputWidth, kOutputHeight, 2);
    for (auto _ : state) {
        auto out = pool.acquire();
        compositor.drawFrame(*out, f, sources);
        benchmark::DoNotOptimize(out->data());
    }
}

void BM_Frame1080pAtRest(benchmark::State& state) {
    frame(state, false, 2560, 1440);
}
void BM_Frame1080pZoomed(benchmark::State& state) {
    frame(state, true, 2560, 1440);
}
void BM_Frame1080pFrom1080pAtRest(benchmark::State& state) {
    frame(state, false, 1920, 1080);
}
BENCHMARK(BM_Frame1080pAtRest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame1080pZoomed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame1080pFrom1080pAtRest)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qv

BENCHMARK_MAIN();
