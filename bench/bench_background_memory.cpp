// bench_background_memory SESSION [--megapixels N] [--format jpg|png] [--composed]: the editor's peak
// resident memory with a user background image of N megapixels (4:3; made with the ffmpeg command-line
// tool in a temporary folder). Opens SESSION in a real editor window with the picture as its canvas
// background, waits for the first picture of the recording on screen, scrubs to a few places and lets
// the window run a moment, then prints one JSON line with the peak resident memory. Compare a large
// picture against a small one, one process each (the peak only grows):
//
//   scripts/with-desktop build/dev/bench/bench_background_memory bench/playback-1080p60 --megapixels 100
//   scripts/with-desktop build/dev/bench/bench_background_memory bench/playback-1080p60 --megapixels 0.1

#include "BenchEditorWindow.h"
#include "BenchScratch.h"

#include "editor/EditorPlayback.h"
#include "editor/EditorViewModel.h"
#include "editor_ui/EditorWindow.h"

#include <QApplication>
#include <QElapsedTimer>

#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

using namespace qv;

namespace {

namespace fs = std::filesystem;

// A photo-like 4:3 picture of about `megapixels` (JPEG: smooth colour fields with fine noise; PNG: the
// fields alone, which keeps a 100-megapixel file under the decoder's size limit).
fs::path makePicture(const fs::path& folder, double megapixels, const std::string& format) {
    const int width = std::max(16, static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3))));
    const int height = std::max(12, width * 3 / 4);
    const fs::path path = folder / ("picture." + format);
    const std::string noise = format == "jpg" ? ",noise=alls=12:allf=u" : "";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'gradients=s=" + std::to_string(width) +
        "x" + std::to_string(height) + ":nb_colors=4:seed=7" + noise + ",format=rgb24' -frames:v 1 -q:v 3 " +
        path.string();
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg could not make " + path.string());
    }
    return path;
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs the event loop for `ms` milliseconds.
void run(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: bench_background_memory SESSION [--megapixels N] [--format jpg|png] [--composed]\n");
        return 2;
    }
    const std::string session = argv[1];
    double megapixels = 100;
    std::string format = "jpg";
    bool composed = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--megapixels") == 0 && i + 1 < argc) {
            megapixels = std::stod(argv[++i]);
        } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
            format = argv[++i];
        } else if (std::strcmp(argv[i], "--composed") == 0) {
            composed = true;
        } else {
            std::fprintf(stderr, "bench_background_memory: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (format != "jpg" && format != "png") {
        std::fprintf(stderr, "bench_background_memory: --format is jpg or png\n");
        return 2;
    }

    const bench::Scratch scratch("qv-bench-background-memory");
    const fs::path picture = makePicture(scratch.path, megapixels, format);
    const double rssBeforeWindow = peakResidentMiB();

    EditorHandOverSettings settings;
    settings.backgroundStyle = BackgroundStyle::custom;
    settings.customBackgroundImagePath = picture.string();
    QElapsedTimer clock;
    clock.start();
    bench::EditorWindowBench bench(session, composed, settings);
    EditorWindow& window = *bench.window;
    EditorPlayback& playback = *window.viewModel()->playback();

    bool shown = false;
    QObject::connect(&playback, &EditorPlayback::previewFrameReady, &playback, [&] { shown = true; });
    while (clock.elapsed() < 60000 && !(window.isExposed() && shown)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double firstPictureMs = static_cast<double>(clock.elapsed());
    // A few places over the clip, then a moment for what the window builds after its first picture.
    const double duration = playback.durationSeconds();
    for (const double at : {0.25, 0.75, 0.5}) {
        playback.seek(duration * at);
        run(300);
    }
    run(1500);
    std::printf("{\"format\": \"%s\", \"megapixels\": %.1f, \"mode\": \"%s\", \"shown\": %s, "
                "\"firstPictureMs\": %.0f, \"peakRssBeforeWindowMiB\": %.0f, \"peakRssMiB\": %.0f}\n",
                format.c_str(), megapixels, playback.usesGpuSurface() ? "GPU surface" : "composed",
                shown ? "true" : "false", firstPictureMs, rssBeforeWindow, peakResidentMiB());
    return shown ? 0 : 1;
}
