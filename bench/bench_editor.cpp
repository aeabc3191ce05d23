// The editor model's interactive steps on a fixture session: one step of a zoom-region drag (undo step
// on the first, the stored edit rewritten and the live scene rebuilt on every step) and one cut with its
// undo. Needs ffmpeg for the fixture (tests/fixtures/make-session, 60 s).

#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "pulse/NullAudioOutput.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& session() {
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / ("qv-bench-editor-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const std::string command = std::string(QV_SOURCE_DIR "/tests/fixtures/make-session --seconds 60 ") +
                                    (root / "s").string() + " >/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("qv-bench-editor-" + std::to_string(::getpid())),
                           ignored);
        });
        return root / "s";
    }();
    return folder;
}

std::unique_ptr<qv::EditorViewModel> openModel() {
    qv::EditorHandOverSettings settings;
    settings.openedAt = QDateTime::currentDateTime();
    return std::make_unique<qv::EditorViewModel>(
        qv::makeEditorStartingValues(session(), settings), qv::EditorHooks{}, nullptr,
        std::make_unique<qv::EditorPlayback>(
            qv::EditorPlayback::Options{true, std::make_unique<qv::NullAudioOutput>()}));
}

void ZoomDragStep(benchmark::State& state) {
    const auto model = openModel();
    model->timeline()->removeAllZoomRegions();
    model->timeline()->makeZoomRegion(30);
    const qv::Uuid id = model->timelineEdit().zoomRanges.front().id;
    bool first = true;
    double delta = 0.05;
    for (auto _ : state) {
        model->timeline()->moveZoomRegion(id, first, delta);
        first = false;
        delta = -delta;
    }
}
BENCHMARK(ZoomDragStep)->Unit(benchmark::kMillisecond);

void SplitAndUndo(benchmark::State& state) {
    const auto model = openModel();
    model->playback()->seek(20);
    for (auto _ : state) {
        model->timeline()->splitAtPlayhead();
        model->timeline()->undo();
    }
}
BENCHMARK(SplitAndUndo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
