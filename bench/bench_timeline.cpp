// The timeline panel on a 60 s fixture session (tests/fixtures/make-session, needs ffmpeg):
// - StripLayout200: one layout pass of the segment strip with 200 segments and 20 zoom regions (blocks,
//   chips, ruler and the list models the QML delegates read), as a width change triggers it;
// - WaveformBars200: the waveform bars of those 200 blocks, as their painted items compute them;
// - ScrubLatency: a pointer move on the segment track of a real TimelineView (offscreen window, mouse
//   events sent to it) until the new frame state is published (sync) and until the seek completed and
//   the playback part ticked with the decoded picture at the new time (picture). Manual time, per move.

#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "editor_ui/TimelineController.h"
#include "pulse/NullAudioOutput.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Quorvane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_EditorPlugin)

namespace {

namespace fs = std::filesystem;

const fs::path& session() {
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / ("qv-bench-timeline-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const std::string command = std::string(QV_SOURCE_DIR "/tests/fixtures/make-session --seconds 60 ") +
                                    (root / "s").string() + " >/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("qv-bench-timeline-" + std::to_string(::getpid())),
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

// 200 kept ranges of 0.25 s with 0.05 s cut between them, and 20 zoom regions.
qv::ClipTimelineEdit twoHundredSegments() {
    qv::ClipTimelineEdit edit;
    for (int i = 0; i < 200; ++i) {
        edit.keptRanges.push_back({i * 0.3, 0.25, 1.0});
    }
    for (int i = 0; i < 20; ++i) {
        qv::ZoomRange range;
        range.id = qv::Uuid::random();
        range.startTime = i * 3.0;
        range.endTime = i * 3.0 + 0.2;
        range.zoomLevel = 2;
        edit.zoomRanges.push_back(range);
    }
    edit.zoomRangesAuthored = true;
    return edit;
}

void waitForWaveform(qv::EditorViewModel& model) {
    QElapsedTimer timer;
    timer.start();
    while (model.waveform()->samples().isEmpty() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void StripLayout200(benchmark::State& state) {
    const auto model = openModel();
    model->timeline()->setTimelineEdit(twoHundredSegments());
    qv::TimelineController controller;
    controller.setViewModel(model.get());
    controller.setTrackWidth(1200);
    if (controller.segments()->count() != 200) {
        state.SkipWithError("the edit did not give 200 segments");
        return;
    }
    double width = 1200;
    for (auto _ : state) {
        width = width == 1200 ? 1201 : 1200;
        controller.setTrackWidth(width);
    }
    state.counters["segments"] = controller.segments()->count();
    state.counters["chips"] = controller.zoomChips()->count();
}
BENCHMARK(StripLayout200)->Unit(benchmark::kMicrosecond);

// The same pass in a real TimelineView (offscreen window): a width change re-lays the strip out and the
// 200 block delegates, 20 chips and the ruler take their new values (the drawing itself is not timed).
void StripLayout200InView(benchmark::State& state) {
    const auto model = openModel();
    model->timeline()->setTimelineEdit(twoHundredSegments());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/Editor/TimelineView.qml")));
    if (view.status() != QQuickView::Ready) {
        state.SkipWithError("the timeline did not load");
        return;
    }
    QQuickItem* root = view.rootObject();
    root->setWidth(1232);
    root->setHeight(180);
    QCoreApplication::processEvents();
    auto* controller = root->property("controller").value<qv::TimelineController*>();
    double width = 1232;
    for (auto _ : state) {
        width = width == 1232 ? 1233 : 1232;
        root->setWidth(width);
    }
    state.counters["segments"] = controller->segments()->count();
}
BENCHMARK(StripLayout200InView)->Unit(benchmark::kMicrosecond);

void WaveformBars200(benchmark::State& state) {
    const auto model = openModel();
    waitForWaveform(*model);
    const QList<float> samples = model->waveform()->samples();
    const qv::ClipTimelineEdit edit = twoHundredSegments();
    const qv::TimelineScale scale = qv::TimelineScale::of(1200, edit.editedDuration(), 1.0 / 60);
    const auto segments = edit.segments();
    std::size_t bars = 0;
    for (auto _ : state) {
        bars = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto span =
                qv::segmentBlockSpan(segments[i].editedStartSeconds, segments[i].editedDurationSeconds,
                                     i == 0, i + 1 == segments.size(), scale);
            bars += qv::waveformBars(samples.constData(), static_cast<std::size_t>(samples.size()),
                                     segments[i].sourceStartSeconds,
                                     segments[i].sourceStartSeconds + segments[i].sourceDurationSeconds,
                                     model->sourceDurationSeconds(), span.width, 28)
                        .size();
        }
        benchmark::DoNotOptimize(bars);
    }
    state.counters["samples"] = static_cast<double>(samples.size());
    state.counters["bars"] = static_cast<double>(bars);
}
BENCHMARK(WaveformBars200)->Unit(benchmark::kMicrosecond);

void ScrubLatency(benchmark::State& state) {
    const auto model = openModel();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/Editor/TimelineView.qml")));
    if (view.status() != QQuickView::Ready) {
        state.SkipWithError("the timeline did not load");
        return;
    }
    view.resize(1200, 180);
    view.show();
    QCoreApplication::processEvents();
    auto* track = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("segmentTrack"));
    if (track == nullptr) {
        state.SkipWithError("no segment track");
        return;
    }
    const bool sync = state.range(0) == 0;
    bool published = false;
    bool ticked = false;
    QObject::connect(model->playback(), &qv::EditorPlayback::framesPulled, [&] { published = true; });
    QObject::connect(model->playback(), &qv::EditorPlayback::ticked, [&] { ticked = true; });

    const auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
        const QPointF scene = track->mapToScene(local);
        QMouseEvent event(type, scene, scene, view.mapToGlobal(scene), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    // Hold the button down on the track; every iteration is one move to a random point.
    send(QEvent::MouseButtonPress, {10, 30}, Qt::LeftButton);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> where(0, track->width());
    int missed = 0;
    for (auto _ : state) {
        published = false;
        ticked = false;
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, {where(random), 30}, Qt::LeftButton);
        while (!(sync ? published : ticked) && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        missed += (sync ? published : ticked) ? 0 : 1;
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // Let the seek settle before the next move.
        QElapsedTimer settle;
        settle.start();
        while (!ticked && settle.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
    }
    send(QEvent::MouseButtonRelease, {10, 30}, Qt::NoButton);
    state.counters["missed"] = missed;
    state.SetLabel(sync ? "frame state" : "decoded picture");
}
BENCHMARK(ScrubLatency)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    // A window without a display: the pointer events are sent to it directly.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
