// Cost of reading an edited composition: the video frame source decoding a 1080p60 screen recording to
// BGRA frame after frame (what the exporter and the player do) and scrubbing (a seek per frame), and the
// audio mix graph at normal speed and at double speed with the pitch kept. The media are made once with
// ffmpeg in a temporary folder.
//
//   build/dev/bench/bench_media_reading [--benchmark_filter=...]

#include "media/AudioMixGraph.h"
#include "media/EditedComposition.h"
#include "media/MediaAsset.h"
#include "media/VideoFrameSource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

constexpr double kSeconds = 5;

const std::filesystem::path& mediaFolder() {
    static const std::filesystem::path folder = [] {
        const auto dir =
            std::filesystem::temp_directory_path() / ("qv-bench-media-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
        const std::string video = ff +
                                  "-f lavfi -i testsrc2=s=1920x1080:r=60:d=5 -c:v libx264 -preset veryfast "
                                  "-pix_fmt yuv420p -g 60 \"" +
                                  (dir / "display.mov").string() + "\"";
        const std::string audio = ff +
                                  "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 -c:a aac \"" +
                                  (dir / "mic.m4a").string() + "\"";
        if (std::system(video.c_str()) != 0 || std::system(audio.c_str()) != 0) {
            throw std::runtime_error("ffmpeg could not make the benchmark media");
        }
        std::atexit([] {
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                        ("qv-bench-media-" + std::to_string(::getpid())));
        });
        return dir;
    }();
    return folder;
}

EditedComposition composition(const char* file, MediaKind kind, double rate) {
    const auto path = mediaFolder() / file;
    EditedComposition c;
    CompositionTrack& track = c.addTrack(path, MediaAsset::open(path).tracks(kind).at(0));
    track.appendSegment(MediaTime::zero(), MediaTime::fromSeconds(kSeconds),
                        MediaTime::fromSeconds(kSeconds / rate));
    return c;
}

void BM_FrameSourceSequential(benchmark::State& state) {
    const EditedComposition c = composition("display.mov", MediaKind::video, 1);
    int64_t frames = 0;
    for (auto _ : state) {
        VideoFrameSource source(c, 1);
        for (int64_t k = 0; k < static_cast<int64_t>(kSeconds * 60); ++k) {
            benchmark::DoNotOptimize(source.frame(MediaTime(k * 10, kCompositionTimescale)));
            ++frames;
        }
    }
    state.SetItemsProcessed(frames);
    state.SetLabel("items = 1080p frames");
}

void BM_FrameSourceScrub(benchmark::State& state) {
    const EditedComposition c = composition("display.mov", MediaKind::video, 1);
    VideoFrameSource source(c, 1);
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> tick(0, static_cast<int64_t>(kSeconds * 600) - 1);
    int64_t frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.frame(MediaTime(tick(random), kCompositionTimescale)));
        ++frames;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel("items = random seeks");
}

void BM_AudioMix(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0)) / 100.0;
    const EditedComposition c = composition("mic.m4a", MediaKind::audio, rate);
    std::vector<float> block(4096 * 2);
    int64_t samples = 0;
    for (auto _ : state) {
        AudioMixGraph graph(c, AudioMix{{{1}}});
        while (const size_t n = graph.read(block.data(), 4096)) {
            samples += static_cast<int64_t>(n);
        }
    }
    state.SetItemsProcessed(samples);
    state.SetLabel("items = output frames at 48 kHz (48000/s is real time)");
}

BENCHMARK(BM_FrameSourceSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameSourceScrub)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AudioMix)->Arg(100)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qv

BENCHMARK_MAIN();
