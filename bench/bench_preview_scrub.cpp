// bench_preview_scrub SESSION [--scrubs N] [--composed] [--prepared]: opens a session in a real editor
// window, paused, and measures (1) the time from the window's creation to the first picture of the recording
// on screen (with --prepared in one engine where the editor's content was prepared first, as the
// application does at launch; the preparation's own time is printed apart) and
// (2) for N scrubs to places spread over the clip (near and far, both directions), the time from the seek
// to the picture of the new playhead drawn by the preview: the GPU surface's frame with that picture, or
// (--composed) the composed preview showing it. Silent output on the host clock. Run it on a desktop
// (scripts/with-desktop); prints one JSON line with the median and 95th percentile, over all scrubs and
// apart for the near steps (a few frames) and the jumps (anywhere in the clip).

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
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

using namespace qv;

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_preview_scrub SESSION [--scrubs N] [--composed] [--prepared]\n");
        return 2;
    }
    const std::string session = argv[1];
    int scrubs = 40;
    bool composed = false;
    bool prepared = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scrubs") == 0 && i + 1 < argc) {
            scrubs = std::stoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--composed") == 0) {
            composed = true;
        } else if (std::strcmp(argv[i], "--prepared") == 0) {
            prepared = true;
        } else {
            std::fprintf(stderr, "bench_preview_scrub: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    // The application's one engine, with the editor's content prepared in it while nothing else runs.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    std::unique_ptr<QQmlComponent> content;
    double prepareSeconds = 0;
    if (prepared) {
        QElapsedTimer clock;
        clock.start();
        content.reset(EditorWindow::prepareContent(&engine, nullptr));
        while (content->isLoading() && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        prepareSeconds = static_cast<double>(clock.elapsed()) / 1000;
        if (!content->isReady()) {
            std::fprintf(stderr, "bench_preview_scrub: %s\n", qPrintable(content->errorString()));
            return 1;
        }
    }

    // Opens the session in a new editor window and waits for its first picture on screen: the composed
    // item shows the picture at the playhead, or the GPU surface drew a frame after the hand-over got it
    // (the count of drawn frames is taken as each frame is handed over, before the render thread can
    // draw it).
    struct Opened {
        std::unique_ptr<bench::EditorWindowBench> bench;
        GpuSurfaceItem* gpu = nullptr;
        PlayerPictureItem* picture = nullptr;
        bool onGpu = false;
        int64_t drawnWhenHandedOver = -1;
        std::optional<double> handedOver;
        bool opened = false;
        double openSeconds = 0;

        bool onScreen(double wanted) const {
            if (!onGpu) {
                return picture && picture->shownItemTime() &&
                       std::abs(*picture->shownItemTime() - wanted) < 1e-4;
            }
            return handedOver && std::abs(*handedOver - wanted) < 1e-4 &&
                   static_cast<int64_t>(gpu->framesDrawn()) > drawnWhenHandedOver;
        }
    };
    auto open = [&] {
        auto opened = std::make_unique<Opened>();
        QElapsedTimer clock;
        clock.start();
        opened->bench = std::make_unique<bench::EditorWindowBench>(
            session, composed, EditorHandOverSettings{}, prepared ? &engine : nullptr);
        EditorWindow& window = *opened->bench->window;
        EditorPlayback& playback = *window.viewModel()->playback();
        opened->gpu = window.rootObject()->findChild<GpuSurfaceItem*>(QStringLiteral("gpuSurface"));
        opened->picture = window.rootObject()->findChild<PlayerPictureItem*>(QStringLiteral("playerPicture"));
        opened->onGpu = playback.usesGpuSurface() && opened->gpu;
        Opened* state = opened.get();
        QObject::connect(&playback, &EditorPlayback::previewFrameReady, &playback, [state, &playback] {
            if (state->gpu) {
                state->handedOver = playback.shownDisplayItemTime();
                state->drawnWhenHandedOver = static_cast<int64_t>(state->gpu->framesDrawn());
            }
        });
        const double frameSeconds = window.viewModel()->frameDurationSeconds() > 0
                                        ? window.viewModel()->frameDurationSeconds()
                                        : 1.0 / 60;
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const double at = std::floor(playback.currentTimeSeconds() / frameSeconds + 1e-6) * frameSeconds;
            if (window.isExposed() && opened->onScreen(at)) {
                opened->opened = true;
                break;
            }
        }
        opened->openSeconds = static_cast<double>(clock.elapsed()) / 1000;
        return opened;
    };

    std::unique_ptr<Opened> first = open();
    EditorWindow& window = *first->bench->window;
    EditorViewModel& editor = *window.viewModel();
    EditorPlayback& playback = *editor.playback();
    const bool onGpu = first->onGpu;
    PlayerPictureItem* picture = first->picture;
    auto onScreen = [&](double wanted) { return first->onScreen(wanted); };
    const double frameSeconds = editor.frameDurationSeconds() > 0 ? editor.frameDurationSeconds() : 1.0 / 60;
    auto frameTime = [&](double t) { return std::floor(t / frameSeconds + 1e-6) * frameSeconds; };
    const bool firstOpened = first->opened;
    const double openSeconds = first->openSeconds;

    const double duration = playback.durationSeconds();
    std::vector<double> times;
    std::vector<double> nearTimes;
    std::vector<double> jumpTimes;
    int missed = 0;
    uint32_t state = 12345;
    for (int i = 0; i < scrubs && duration > 0; ++i) {
        // Alternately a near step (a few frames) and a jump anywhere.
        state = state * 1664525u + 1013904223u;
        const double r = static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
        double target =
            i % 2 == 0 ? r * duration * 0.98 : playback.currentTimeSeconds() + (r - 0.5) * 10 * frameSeconds;
        target = std::clamp(target, 0.0, duration - 2 * frameSeconds);
        QElapsedTimer scrub;
        scrub.start();
        playback.seek(target);
        const double wanted = frameTime(playback.currentTimeSeconds());
        bool shown = false;
        while (scrub.elapsed() < 5000) {
            if (onScreen(wanted)) {
                shown = true;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (shown) {
            times.push_back(static_cast<double>(scrub.nsecsElapsed()) / 1e6);
            (i % 2 == 0 ? jumpTimes : nearTimes).push_back(times.back());
        } else {
            ++missed;
            const auto shownTime =
                onGpu ? playback.shownDisplayItemTime() : (picture ? picture->shownItemTime() : std::nullopt);
            std::fprintf(stderr, "missed: seek to %.4f wanted %.4f, shown %.4f\n", target, wanted,
                         shownTime.value_or(-1));
        }
        // A moment between scrubs, as a user's clicks have.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // The application opens an editor after each recording: the same session again, in the same process,
    // after the first window is gone.
    first.reset();
    std::unique_ptr<Opened> second = open();
    const bool opened = firstOpened && second->opened;
    std::printf("{\"mode\": \"%s\", \"prepared\": %s, \"prepareMs\": %.0f, \"opened\": %s, "
                "\"openToFirstPictureMs\": %.0f, "
                "\"reopenToFirstPictureMs\": %.0f, \"scrubs\": %zu, "
                "\"missed\": %d, \"scrubMedianMs\": %.1f, \"scrubP95Ms\": %.1f, \"scrubMaxMs\": %.1f, "
                "\"nearMedianMs\": %.1f, \"nearP95Ms\": %.1f, \"jumpMedianMs\": %.1f, \"jumpP95Ms\": %.1f}\n",
                onGpu ? "GPU surface" : "composed", prepared ? "true" : "false", prepareSeconds * 1000,
                opened ? "true" : "false", openSeconds * 1000, second->openSeconds * 1000, times.size(),
                missed, percentile(times, 0.5), percentile(times, 0.95),
                times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()),
                percentile(nearTimes, 0.5), percentile(nearTimes, 0.95), percentile(jumpTimes, 0.5),
                percentile(jumpTimes, 0.95));
    return 0;
}
