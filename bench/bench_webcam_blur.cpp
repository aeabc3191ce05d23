// Webcam background blur per frame: segmentation, background blur and blend, and the whole processing
// step as the webcam recorder runs it, for 640×480 and 1280×720 camera frames.
#include "capture/WebcamBackgroundBlurProcessor.h"
#include "v4l2/SyntheticCameraSource.h"
#include "vision/CascadePersonSegmenter.h"
#include "vision/PixelFilters.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace qv;

// A busy synthetic camera picture (no face: the segmenter runs its full search every frame, the
// worst case).
PixelBufferRef cameraFrame(int width, int height) {
    SyntheticCameraSource source("testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                 ":rate=30");
    source.startStreaming();
    std::optional<CameraFrame> frame = source.readFrame();
    source.stopStreaming();
    return frame ? frame->pixels : nullptr;
}

// A segmenter with a fixed left-half mask, to time the blur and blend alone.
class FixedSegmenter : public PersonSegmenter {
public:
    std::string description() const override { return "fixed"; }
    std::optional<PersonMask> personMask(const PixelBuffer& frame, MediaTime) override {
        PersonMask m(frame.width() / 4, frame.height() / 4);
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width / 2; ++x) {
                m.row(y)[x] = 255;
            }
        }
        return m;
    }
};

void BM_BlurAndBlend(benchmark::State& state) {
    const PixelBufferRef frame =
        cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    WebcamBackgroundBlurProcessor processor(18, std::make_unique<FixedSegmenter>());
    PixelBufferPool pool(frame->width(), frame->height());
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.process(*frame, MediaTime::fromSeconds(i++ / 30.0), &pool));
    }
}

void BM_CascadeSegmentation(benchmark::State& state) {
    const PixelBufferRef frame =
        cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CascadePersonSegmenter segmenter;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(segmenter.personMask(*frame, MediaTime::fromSeconds(i++ / 30.0)));
    }
}

void BM_WholeFrame(benchmark::State& state) {
    const PixelBufferRef frame =
        cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    WebcamBackgroundBlurProcessor processor(18, std::make_unique<CascadePersonSegmenter>());
    PixelBufferPool pool(frame->width(), frame->height());
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.process(*frame, MediaTime::fromSeconds(i++ / 30.0), &pool));
    }
}

void BM_Mirror(benchmark::State& state) {
    const PixelBufferRef frame =
        cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    PixelBuffer out(frame->width(), frame->height());
    for (auto _ : state) {
        PixelFilters::mirrorHorizontally(*frame, out);
        benchmark::ClobberMemory();
    }
}

void BM_GaussianBlur(benchmark::State& state) {
    const PixelBufferRef frame =
        cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    PixelBuffer out(frame->width(), frame->height());
    PixelFilters filters;
    for (auto _ : state) {
        filters.gaussianBlur(*frame, 18, out);
        benchmark::ClobberMemory();
    }
}

void BM_Blend(benchmark::State& state) {
    const PixelBufferRef frame =
        cameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    PixelBuffer out(frame->width(), frame->height());
    PersonMask matte(frame->width(), frame->height(), 128);
    for (auto _ : state) {
        PixelFilters::blendWithMask(*frame, *frame, matte, out);
        benchmark::ClobberMemory();
    }
}

void BM_Matte(benchmark::State& state) {
    PersonMask small(320, 180, 0);
    PersonMask matte;
    for (auto _ : state) {
        PixelFilters::scaleMask(small, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                matte);
        PixelFilters::softenMask(matte, 2);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_GaussianBlur)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blend)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matte)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurAndBlend)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CascadeSegmentation)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mirror)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
