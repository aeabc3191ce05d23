// bench_preview_surface SESSION [--seconds S] [--composed]: plays a session in a real editor window and
// counts the preview frames the window drew per second: the GPU surface's frames with a new picture, or
// (--composed) the composed preview's new pictures. Silent output on the host clock. Run it on a desktop
// (scripts/with-desktop); prints one JSON line.

#include "BenchEditorWindow.h"

#include "editor/EditorPlayback.h"
#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "editor_ui/EditorWindow.h"
#include "editor_ui/GpuSurfaceItem.h"
#include "editor_ui/PlayerPictureItem.h"
#include "pulse/NullAudioOutput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

using namespace qv;

namespace {

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_preview_surface SESSION [--seconds S] [--composed]\n");
        return 2;
    }
    const std::string session = argv[1];
    double seconds = 10;
    bool composed = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (std::strcmp(argv[i], "--composed") == 0) {
            composed = true;
        } else {
            std::fprintf(stderr, "bench_preview_surface: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    bench::EditorWindowBench bench(session, composed);
    EditorWindow& window = *bench.window;
    QElapsedTimer clock;
    clock.start();
    while (!window.isExposed() || clock.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    auto frames = [&]() -> uint64_t {
        if (auto* gpu = window.rootObject()->findChild<GpuSurfaceItem*>(QStringLiteral("gpuSurface"))) {
            return gpu->framesDrawn();
        }
        if (auto* picture =
                window.rootObject()->findChild<PlayerPictureItem*>(QStringLiteral("playerPicture"))) {
            return picture->framesShown();
        }
        return 0;
    };
    EditorViewModel& editor = *window.viewModel();
    const uint64_t before = frames();
    const double cpuBefore = processCpuSeconds();
    editor.playback()->play();
    clock.restart();
    while (clock.elapsed() < seconds * 1000 && (editor.playback()->isPlaying() || clock.elapsed() < 500)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000;
    const uint64_t drawn = frames() - before;
    const double cpu = processCpuSeconds() - cpuBefore;
    editor.playback()->pause();
    const QSize card = [&] {
        QQuickItem* item = window.rootObject()->findChild<QQuickItem*>(QStringLiteral("previewCard"));
        return item ? item->size().toSize() : QSize();
    }();
    std::printf(
        "{\"mode\": \"%s\", \"renderer\": \"%s\", \"seconds\": %.2f, \"frames\": %llu, \"fps\": %.1f, "
        "\"cpuCores\": %.2f, \"previewWidth\": %d, \"previewHeight\": %d}\n",
        composed ? "composed" : "gpu", editor.playback()->usesGpuSurface() ? "GPU surface" : "composed",
        elapsed, static_cast<unsigned long long>(drawn), static_cast<double>(drawn) / elapsed, cpu / elapsed,
        card.width(), card.height());
    return 0;
}
