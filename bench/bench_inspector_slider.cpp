// bench_inspector_slider SESSION [--seconds S] [--moves-per-ms N]: drags the layout tab's padding
// slider of a real editor window back and forth with N pointer moves per millisecond (far more than any
// pointer delivers) and counts the model writes the drag made and the frames the window drew. The
// slider writes at most once per frame, so writes per frame stays at or below 1 however fast the pointer
// moves. Run it on a desktop (scripts/with-desktop); prints one JSON line.

#include "BenchEditorWindow.h"

#include "editor/EditorPlayback.h"
#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "editor_ui/EditorWindow.h"
#include "pulse/NullAudioOutput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QtTest/QTest>

#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

using namespace qv;

namespace {

QQuickItem* findIn(QQuickItem* root, const QString& name) {
    if (root->objectName() == name && root->isVisible()) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findIn(child, name)) {
            return found;
        }
    }
    return nullptr;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_inspector_slider SESSION [--seconds S] [--moves-per-ms N]\n");
        return 2;
    }
    const std::string session = argv[1];
    double seconds = 5;
    int movesPerMs = 4;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (std::strcmp(argv[i], "--moves-per-ms") == 0 && i + 1 < argc) {
            movesPerMs = std::max(1, std::stoi(argv[++i]));
        } else {
            std::fprintf(stderr, "bench_inspector_slider: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    EditorHandOverSettings settings;
    settings.backgroundStyle = BackgroundStyle::solidClay;
    bench::EditorWindowBench bench(session, false, settings);
    EditorWindow& window = *bench.window;
    EditorViewModel* viewModel = window.viewModel();
    viewModel->presentation()->selectInspectorTab(EditorInspectorTab::layout);
    QElapsedTimer clock;
    clock.start();
    while (!window.isExposed() || clock.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QQuickItem* slider = findIn(window.contentItem(), QStringLiteral("paddingSlider"));
    if (!slider) {
        std::fprintf(stderr, "bench_inspector_slider: the layout tab did not open\n");
        return 1;
    }

    uint64_t frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; });
    // Every change the look accepted.
    int writes = 0;
    QObject::connect(viewModel->presentation(), &EditorPresentation::configurationEdited, &window,
                     [&] { ++writes; });
    // Through the window system interface, as the platform delivers pointer input.
    auto send = [&](QEvent::Type type, double fraction) {
        const QPoint point =
            slider->mapToScene(QPointF(7 + fraction * (slider->width() - 14), slider->height() / 2))
                .toPoint();
        if (type == QEvent::MouseButtonPress) {
            QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, point);
        } else if (type == QEvent::MouseButtonRelease) {
            QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, point);
        } else {
            QTest::mouseMove(&window, point);
        }
    };

    const int writesBefore = writes;
    send(QEvent::MouseButtonPress, 0.5);
    const uint64_t framesBefore = frames;
    const double cpuBefore = processCpuSeconds();
    uint64_t moves = 0;
    QElapsedTimer drag;
    drag.start();
    QTimer driver;
    driver.setInterval(1);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (int i = 0; i < movesPerMs; ++i) {
            // Back and forth across the track, once a second.
            const double t = static_cast<double>(drag.nsecsElapsed()) / 1e9 + i * 1e-4;
            send(QEvent::MouseMove, 0.5 + 0.45 * std::sin(t * 2 * M_PI));
            ++moves;
        }
    });
    driver.start();
    while (drag.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    driver.stop();
    const double elapsed = static_cast<double>(drag.nsecsElapsed()) / 1e9;
    const uint64_t dragFrames = frames - framesBefore;
    const int dragWrites = writes - writesBefore;
    const double cpu = processCpuSeconds() - cpuBefore;
    send(QEvent::MouseButtonRelease, 0.5);

    std::printf("{\"seconds\": %.2f, \"pointerMoves\": %llu, \"modelWrites\": %d, \"framesDrawn\": %llu, "
                "\"writesPerSecond\": %.1f, \"framesPerSecond\": %.1f, \"writesPerFrame\": %.3f, "
                "\"cpuSeconds\": %.2f}\n",
                elapsed, static_cast<unsigned long long>(moves), dragWrites,
                static_cast<unsigned long long>(dragFrames), dragWrites / elapsed, dragFrames / elapsed,
                dragFrames ? static_cast<double>(dragWrites) / static_cast<double>(dragFrames) : 0.0, cpu);
    return 0;
}
