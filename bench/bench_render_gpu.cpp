// Cost of one 1080p frame on the GPU renderer (Mesa llvmpipe when there is no GPU), with one shutter
// sample and with sixteen, and the costs of its parts: uploading a screen frame, building its mip chain,
// reading the result back. Every measurement waits for the GPU (glFinish or the read-back's fence), so the
// figures are wall time per frame.
//
//   build/dev/bench/bench_render_gpu [--benchmark_filter=...]

#include "BenchFrames.h"

#include "gl/EglContext.h"
#include "render/GlFrameReadback.h"
#include "render/GlOffscreenTarget.h"
#include "render/GlSceneRenderer.h"
#include "render/GlTextureUpload.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qv {
namespace {

using bench::kOutputHeight;
using bench::kOutputWidth;
constexpr int kScreenWidth = 2560;
constexpr int kScreenHeight = 1440;

// CPU time of the whole process, llvmpipe's rasteriser threads included: on a busy machine wall time
// swings with the load, this much less.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Reports the process CPU time per iteration as the counter "allThreadsCpuMs".
class CpuMeter {
public:
    explicit CpuMeter(benchmark::State& state)
        : m_state(state)
        , m_start(processCpuMs()) {}
    ~CpuMeter() {
        m_state.counters["allThreadsCpuMs"] = benchmark::Counter(
            (processCpuMs() - m_start) / static_cast<double>(std::max<int64_t>(m_state.iterations(), 1)));
    }

private:
    benchmark::State& m_state;
    double m_start;
};

EglContext& context() {
    static auto ctx = EglContext::create();
    ctx->makeCurrent();
    return *ctx;
}

PixelBufferRef screenPicture(uint8_t seed) {
    return bench::patternPicture(kScreenWidth, kScreenHeight, seed);
}

// A typical export frame: padding 0.08, rounded corners, a shadow, the cursor, the webcam, and the camera
// zoomed in and moving (with 16 samples) or still (1 sample).
FrameState exportFrame(int samples) {
    FrameState f = bench::paddedScreenFrame();
    f.screen.shadow = ScreenFrameState::Shadow{{0, 0, 0, 0.42f}, 40, 12};
    f.zoomState.zoomAmount = 1.8;
    f.zoomState.transitionProgress = 1;
    f.zoomState.isActive = true;
    for (int i = 0; i < samples; ++i) {
        ShutterSample s;
        s.zoomAmount = 1.8;
        s.transitionProgress = 1;
        s.panTargetX = 0.4 + 0.002 * i;
        s.weight = 1.0f - std::abs(2.0f * (i + 0.5f) / static_cast<float>(samples) - 1.0f);
        f.shutter.samples.push_back(s);
    }
    CursorRenderDescriptor cursor;
    cursor.size = {96, 96};
    cursor.drawOrigin = {900, 500};
    cursor.rotationZ = 0.05;
    f.cursor = cursor;
    WebcamFrameState cam;
    cam.rect = Rect(1480, 640, 378, 378);
    cam.presentedRect = Rect(1486, 646, 366, 366);
    cam.roundness = 0.68;
    cam.decoration = WebcamFrameState::DecorationStyle::defaultFor(cam.presentedRect);
    f.webcam = cam;
    return f;
}

struct Bench {
    Bench()
        : target(kOutputWidth, kOutputHeight)
        , readback(3) {
        context();
        renderer = GlSceneRenderer::create(RenderScene{{BackgroundStyle::paintingVarelWaterLilies, {}, {}}});
        screens[0] = screenPicture(0);
        screens[1] = screenPicture(7);
        webcam = std::make_shared<PixelBuffer>(1280, 720);
        webcam->fill(60, 120, 200, 255);
        output = std::make_shared<PixelBuffer>(kOutputWidth, kOutputHeight);
    }
    bool render(const FrameState& f, const PixelBufferRef& screen) {
        return renderer->encodeFrame(f, screen, webcam, target.target(),
                                     Rect(0, 0, kOutputWidth, kOutputHeight),
                                     Size{kOutputWidth, kOutputHeight});
    }
    GlOffscreenTarget target;
    GlFrameReadback readback;
    std::unique_ptr<GlSceneRenderer> renderer;
    PixelBufferRef screens[2];
    PixelBufferRef webcam;
    PixelBufferRef output;
};

Bench& bench() {
    context();
    static Bench b;
    return b;
}

// Drawing alone: the screen and webcam are already on the GPU.
void BM_DrawFrame(benchmark::State& state) {
    Bench& b = bench();
    const FrameState f = exportFrame(static_cast<int>(state.range(0)));
    b.render(f, b.screens[0]);
    glFinish();
    CpuMeter meter(state);
    for (auto _ : state) {
        b.render(f, b.screens[0]);
        glFinish();
    }
}
BENCHMARK(BM_DrawFrame)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole export frame: a new screen picture uploaded with its mip chain, drawn, read back.
void BM_ExportFrame(benchmark::State& state) {
    Bench& b = bench();
    const FrameState f = exportFrame(static_cast<int>(state.range(0)));
    int i = 0;
    CpuMeter meter(state);
    for (auto _ : state) {
        b.render(f, b.screens[i++ % 2]);
        auto ticket = b.readback.start(b.target.target());
        b.readback.finish(*ticket, *b.output);
    }
}
BENCHMARK(BM_ExportFrame)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadScreen(benchmark::State& state) {
    context();
    GlTextureUpload texture(false);
    const PixelBufferRef screens[2] = {screenPicture(0), screenPicture(7)};
    int i = 0;
    CpuMeter meter(state);
    for (auto _ : state) {
        texture.upload(*screens[i++ % 2]);
        glFinish();
    }
}
BENCHMARK(BM_UploadScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MipmapScreen(benchmark::State& state) {
    context();
    GlTextureUpload texture(true);
    texture.upload(*screenPicture(0));
    glFinish();
    CpuMeter meter(state);
    for (auto _ : state) {
        texture.generateMipmaps();
        glFinish();
    }
}
BENCHMARK(BM_MipmapScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBack(benchmark::State& state) {
    Bench& b = bench();
    b.render(exportFrame(1), b.screens[0]);
    glFinish();
    CpuMeter meter(state);
    for (auto _ : state) {
        auto ticket = b.readback.start(b.target.target());
        b.readback.finish(*ticket, *b.output);
    }
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    qv::context();
    std::printf("GL: %s\n", qv::CurrentGlContext::description().c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
