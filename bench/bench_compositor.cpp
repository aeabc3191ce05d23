// Cost of one 1080p frame on the CPU compositor (one core: all drawing runs on the calling thread):
// a typical editor frame with padding, rounded corners, two ripples, a moving cursor and the webcam,
// with the screen zoomed in or at rest, from a 2560 x 1440 or a 1920 x 1080 recording. The goal is at
// most 33 ms per frame, so the player keeps up with 30 fps on one core.
//
//   build/dev/bench/bench_compositor [--benchmark_filter=...]

#include "render/BackgroundImageComposer.h"
#include "render/SessionVideoCompositor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace qv {
namespace {

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;

PixelBufferRef picture(int width, int height, uint8_t seed) {
    auto p = std::make_shared<PixelBuffer>(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p->row(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x + seed);
            row[x * 4 + 1] = static_cast<uint8_t>(y ^ x);
            row[x * 4 + 2] = static_cast<uint8_t>(y + seed);
            row[x * 4 + 3] = 255;
        }
    }
    return p;
}

FrameState editorFrame(bool zoomed) {
    FrameState f;
    f.renderSize = {kOutputWidth, kOutputHeight};
    f.canvasRect = Rect(0, 0, kOutputWidth, kOutputHeight);
    f.contentRect = Rect(86.4, 86.4, kOutputWidth - 172.8, kOutputHeight - 172.8);
    const double h = f.contentRect.size.height;
    const double w = h * 16 / 9;
    f.screen.rect = Rect((kOutputWidth - w) / 2, 86.4, w, h);
    f.screen.presentationRect = f.canvasRect;
    f.screen.cornerRadius = 0.012 * kOutputHeight;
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
    sources.screen = picture(screenWidth, screenHeight, 7);
    sources.webcam = picture(1280, 720, 99);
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
