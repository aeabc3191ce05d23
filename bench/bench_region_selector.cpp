// The region selector's time to its first painted frame: from the start of its construction until the
// first frame is painted and the X server has it (a round trip after the flush). Two forms: over the live
// screen (translucent, needs a compositing manager: run with xcompmgr) and over a frozen picture of the
// screen (taken before the window opens; forced here with QUORVANE_OVERLAY_FORM=plain). Goal: under 100 ms.
//
//   scripts/with-desktop build/dev/bench/bench_region_selector
//   scripts/with-desktop sh -c 'xcompmgr & sleep 1; build/dev/bench/bench_region_selector'

#include "recorder_ui/OverlayPlatform.h"
#include "recorder_ui/RegionSelectorWindow.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

void firstFrame(benchmark::State& state, bool forcePlain) {
    if (forcePlain) {
        qputenv("QUORVANE_OVERLAY_FORM", "plain");
    } else {
        qunsetenv("QUORVANE_OVERLAY_FORM");
    }
    bool frozen = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool painted = false;
        auto window = std::make_unique<qv::RegionSelectorWindow>(QGuiApplication::primaryScreen(), nullptr,
                                                                 [](std::optional<qv::Rect>) {});
        QObject::connect(window.get(), &qv::RegionSelectorWindow::firstFramePainted, [&] { painted = true; });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (painted) {
                loop.quit();
            }
        });
        poll.start(0);
        if (!painted) {
            loop.exec();
        }
        free(xcb_get_input_focus_reply(qv::overlay::connection(),
                                       xcb_get_input_focus(qv::overlay::connection()), nullptr));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        frozen = window->usesFrozenPicture();
        window.reset();
        QCoreApplication::processEvents();
    }
    state.SetLabel(frozen ? "frozen picture" : "translucent over the live screen");
}

void BM_RegionSelectorFirstFrame(benchmark::State& state) {
    firstFrame(state, false);
}
void BM_RegionSelectorFirstFrameFrozenPicture(benchmark::State& state) {
    firstFrame(state, true);
}
BENCHMARK(BM_RegionSelectorFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RegionSelectorFirstFrameFrozenPicture)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
