// bench_playback_ticks SESSION SECONDS: opens the editor model on a session and plays it through its
// playback part in the GPU preview mode (plain recording, a frame pulled for every 1/60 s tick) with a silent
// output, and prints
// {"ticks","tickMicrosecondsMean","tickMicrosecondsMax","tickCpuMicrosecondsMean","tickCpuMicrosecondsMax",
// "framesShown","framesDue"}: the GUI thread's time per tick (wall, and its own CPU time) and the distinct
// pictures handed to the preview against the frames of the time played.
// Used by bench/playback-1080p60.

#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "media/MediaAsset.h"
#include "pulse/NullAudioOutput.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_playback_ticks SESSION SECONDS\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    const std::filesystem::path session = argv[1];
    const double seconds = std::atof(argv[2]);
    const auto asset = qv::MediaAsset::open(session / "display.mov");
    const double fps = asset.firstVideoTrack() ? asset.firstVideoTrack()->nominalFrameRate : 30;

    qv::EditorHandOverSettings settings;
    settings.openedAt = QDateTime::currentDateTime();
    qv::EditorViewModel model(qv::makeEditorStartingValues(session, settings), qv::EditorHooks{}, nullptr,
                              std::make_unique<qv::EditorPlayback>(qv::EditorPlayback::Options{
                                  true, std::make_unique<qv::NullAudioOutput>()}));
    qv::EditorPlayback& playback = *model.playback();

    uint64_t shown = 0;
    qv::PixelBufferRef last;
    double firstTime = -1;
    double lastTime = 0;
    QObject::connect(&playback, &qv::EditorPlayback::ticked, [&](double time) {
        if (firstTime < 0) {
            firstTime = time;
        }
        lastTime = time;
        if (playback.lastDisplayPixelBuffer() && playback.lastDisplayPixelBuffer() != last) {
            last = playback.lastDisplayPixelBuffer();
            ++shown;
        }
    });
    playback.play();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &application, &QCoreApplication::quit);
    application.exec();
    const auto& ticks = playback.tickStatistics();
    const double n = ticks.ticks ? static_cast<double>(ticks.ticks) : 1.0;
    std::printf(
        "{\"ticks\":%llu,\"tickMicrosecondsMean\":%.1f,\"tickMicrosecondsMax\":%.1f,"
        "\"tickCpuMicrosecondsMean\":%.1f,\"tickCpuMicrosecondsMax\":%.1f,\"framesShown\":%llu,"
        "\"framesDue\":%lld}\n",
        static_cast<unsigned long long>(ticks.ticks), ticks.totalSeconds / n * 1e6,
        ticks.longestSeconds * 1e6, ticks.totalCpuSeconds / n * 1e6, ticks.longestCpuSeconds * 1e6,
        static_cast<unsigned long long>(shown),
        static_cast<long long>(std::floor(lastTime * fps) - std::floor(std::max(0.0, firstTime) * fps)) + 1);
    return 0;
}
