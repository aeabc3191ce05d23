// Cost of building the canvas background from the user's image file, as the GPU preview and the export
// do once per change of background or canvas size: a 24-megapixel photo (JPEG, and the same as an opaque
// PNG) and a 2560 x 1440 painting, aspect-filled to a 1920 x 1080 canvas. Time per build, and the peak
// resident memory of the process ("peak_rss_MB": run one case per process with --benchmark_filter for a
// figure of that case alone).
//
//   build/dev/bench/bench_background_image --benchmark_filter=Jpeg24MP
//
// The fixtures are made with the ffmpeg command-line tool in a temporary folder.

#include "BenchScratch.h"
#include "render/BackgroundImageComposer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const bench::Scratch scratch("qv-bench-background");
    return scratch.path;
}

// A photo-like picture: smooth colour fields with fine noise over them.
fs::path fixture(const std::string& name) {
    const fs::path path = folder() / name;
    if (!fs::exists(path)) {
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "'gradients=s=6000x4000:nb_colors=4:seed=7,noise=alls=12:allf=u,format="
                                    "rgb24' -frames:v 1 -q:v 3 " +
                                    path.string();
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("ffmpeg could not make " + path.string());
        }
    }
    return path;
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void build(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto picture = BackgroundImageComposer::customImage(path, 1920, 1080);
        benchmark::DoNotOptimize(picture->data());
    }
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void Jpeg24MP(benchmark::State& state) {
    build(state, fixture("photo.jpg").string());
}
void Png24MP(benchmark::State& state) {
    build(state, fixture("photo.png").string());
}
void Painting2560(benchmark::State& state) {
    build(state, std::string(QV_SOURCE_DIR) + "/resources/paintings/VarelWaterLilies.jpg");
}

BENCHMARK(Jpeg24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(Png24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(Painting2560)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qv

BENCHMARK_MAIN();
