#include "editor/PreviewPlayback.h"
#include "editor/TimelineWaveform.h"
#include "model/Json.h"
#include "model/JsonFileWriter.h"
#include "pulse/NullAudioOutput.h"

#include "tests/player/PlayerTestSupport.h"
#include "tests/support/MediaFixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

// The editor's playback part on the session fixture (3 s, 30 fps, webcam, frame index in every picture),
// with a silent sound output on the host clock.

namespace qv {

namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_editor";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives until the process ends
    }
    return *QCoreApplication::instance();
}

// Runs the event loop until `done` holds or the time-out passes; returns `done()`.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return done();
}

void runFor(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
}

class PlaybackFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        application();
        s_folder = new test::ScratchFolder("qv-editor-playback");
        test::makeSession(s_folder->path() / "session", "--seconds 3");
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::filesystem::path session() { return s_folder->path() / "session"; }

    std::unique_ptr<PreviewPlayback> makePlayback(std::filesystem::path folder = session(), bool gpu = true) {
        PreviewPlayback::Setup setup;
        setup.composer = std::make_shared<SessionAssetComposer>(folder);
        setup.sourceDurationSeconds = 3;
        setup.frameDurationSeconds = 1.0 / 30;
        setup.settings = [this] { return m_settings; };
        setup.gpuPreviewAvailable = gpu;
        setup.audioOutput = std::make_unique<NullAudioOutput>();
        return std::make_unique<PreviewPlayback>(std::move(setup));
    }

    PreviewPlaybackSettings m_settings{*ClipTimelineEdit::identity(3.0), {}};
    static test::ScratchFolder* s_folder;
};

test::ScratchFolder* PlaybackFixture::s_folder = nullptr;

TEST(PreviewPlaybackClamp, ParksTimesInsideTheItem) {
    struct Case {
        double time, duration;
        bool reset;
        double expected;
    };
    const double nan = std::nan("");
    for (const Case& c :
         {Case{1.5, 3, false, 1.5}, Case{1.5, 3, true, 0}, Case{-2, 3, false, 0}, Case{nan, 3, false, 0},
          Case{3, 3, false, 3 - 1.0 / 60}, Case{7, 3, false, 3 - 1.0 / 60}, Case{7, 0, false, 7},
          Case{7, nan, false, 7}, Case{0.01, 0.01, false, 0}}) {
        EXPECT_DOUBLE_EQ(PreviewPlayback::clampTimeToDuration(c.time, c.duration, c.reset), c.expected)
            << c.time << " in " << c.duration;
    }
}

TEST_F(PlaybackFixture, GpuPreviewPullsTheFramesOfThePlayheadAndStopsAtTheEnd) {
    auto playback = makePlayback();
    playback->configurePlayback();
    EXPECT_TRUE(playback->usesMetalPreview());
    EXPECT_TRUE(playback->hasRenderer());
    EXPECT_DOUBLE_EQ(playback->durationSeconds(), 3.0);
    ASSERT_TRUE(playback->sceneEvaluator().has_value());
    ASSERT_TRUE(playback->webcamPlayer().currentItem()) << "the session has a camera recording";

    QSignalSpy ends(playback.get(), &PreviewPlayback::playbackReachedEndChanged);
    playback->play();
    EXPECT_TRUE(playback->isPlaying());
    int checked = 0;
    int withCamera = 0;
    QObject::connect(playback.get(), &PreviewPlayback::ticked, playback.get(), [&](double) {
        const auto frame = playback->frameHandOff()->latest();
        if (!frame.frame || !frame.inputs.displayPixelBuffer) {
            return;
        }
        // The picture handed to the GPU preview is the frame of the frame state's time, within one frame.
        const double time = frame.frame->sourceTime.value_or(frame.frame->editedTime);
        const int64_t patch = test::framePatchIndex(*frame.inputs.displayPixelBuffer);
        EXPECT_LE(std::llabs(patch - static_cast<int64_t>(std::floor(time * 30 + 1e-6))), 1) << time;
        withCamera += frame.inputs.webcamPixelBuffer ? 1 : 0;
        EXPECT_EQ(frame.inputs.displayPixelBuffer, playback->lastDisplayPixelBuffer())
            << "handed over, not copied";
        ++checked;
    });
    ASSERT_TRUE(runUntil([&] { return playback->playbackReachedEnd(); }, 6s));
    EXPECT_GT(checked, 100);
    // The camera's pictures come with nearly every frame (its first one may come a tick or two later).
    EXPECT_GE(withCamera, checked - 5);
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_NEAR(playback->currentTimeSeconds(), 3.0 - 1.0 / 60, 1e-9) << "parked one tick before the end";
    // The camera followed the main player within the drift threshold.
    EXPECT_NEAR(playback->webcamPlayer().currentTime(), playback->player().currentTime(), 0.1);

    // Play at the end restarts from the start.
    playback->play();
    ASSERT_TRUE(runUntil([&] { return playback->isPlaying() && !playback->playbackReachedEnd(); }));
    runFor(300ms);
    EXPECT_GT(playback->currentTimeSeconds(), 0.1);
    EXPECT_LT(playback->currentTimeSeconds(), 1.0);
    playback->pause();
    EXPECT_FALSE(playback->isPlaying());
}

TEST_F(PlaybackFixture, SeeksAreClampedAndPlayNearTheEndRestarts) {
    auto playback = makePlayback();
    playback->configurePlayback();
    for (auto [target, expected] : {std::pair{99.0, 3.0 - 1.0 / 60}, {-3.0, 0.0}, {1.25, 1.25}}) {
        playback->seek(target);
        EXPECT_NEAR(playback->currentTimeSeconds(), expected, 1e-9) << target;
        ASSERT_TRUE(runUntil([&] { return std::abs(playback->player().currentTime() - expected) < 1e-9; }));
    }
    // 10 ms before the end of a 30 fps clip counts as the end (the margin is a frame).
    playback->seek(3.0 - 0.01);
    ASSERT_TRUE(runUntil([&] { return playback->player().currentTime() > 2.9; }));
    playback->play();
    ASSERT_TRUE(runUntil([&] { return playback->isPlaying(); }));
    runFor(100ms);
    EXPECT_LT(playback->currentTimeSeconds(), 0.5) << "restarted from the start";
    EXPECT_FALSE(playback->playbackReachedEnd());
}

TEST_F(PlaybackFixture, CameraIsReseekedOnlyBeyondTheDriftThreshold) {
    auto playback = makePlayback();
    playback->configurePlayback();
    MediaPlayer& camera = playback->webcamPlayer();
    ASSERT_TRUE(camera.currentItem());
    camera.seek(1.0);
    ASSERT_TRUE(runUntil([&] { return camera.frameAt(1.0).has_value(); }));
    for (auto [mainTime, expected] : {std::pair{1.04, 1.0}, {0.96, 1.0}, {1.06, 1.06}, {1.0, 1.0}}) {
        playback->syncWebcamPlayer(mainTime);
        EXPECT_NEAR(camera.currentTime(), expected, 1e-9) << "main player at " << mainTime;
    }
    EXPECT_EQ(camera.rate(), 0.0) << "a paused editor does not start the camera";
}

TEST_F(PlaybackFixture, CutClipPlaysTheComposedItemWithoutTheCamera) {
    auto playback = makePlayback();
    m_settings.timelineEdit.keptRanges = {{0, 1, 1}, {2, 1, 1}};
    QSignalSpy built(playback.get(), &PreviewPlayback::playbackBuildSucceeded);
    playback->configurePlayback();
    EXPECT_FALSE(playback->usesMetalPreview());
    EXPECT_FALSE(playback->webcamPlayer().currentItem());
    EXPECT_DOUBLE_EQ(playback->durationSeconds(), 2.0);
    ASSERT_TRUE(playback->player().currentItem());
    EXPECT_TRUE(playback->player().currentItem()->videoComposition.has_value());
    EXPECT_NEAR(playback->player().itemDuration(), 2.0, 1e-9);
    EXPECT_EQ(built.count(), 1);
}

TEST_F(PlaybackFixture, WithoutGpuTheComposedItemPlaysAndTheCameraStays) {
    auto playback = makePlayback(session(), false);
    playback->configurePlayback();
    EXPECT_FALSE(playback->usesMetalPreview());
    EXPECT_TRUE(playback->webcamPlayer().currentItem());
    ASSERT_TRUE(playback->player().currentItem());
    EXPECT_TRUE(playback->player().currentItem()->videoComposition.has_value());
}

TEST_F(PlaybackFixture, AFailedBuildReportsAndPlaysThePlainRecording) {
    test::ScratchFolder folder("qv-editor-playback-broken");
    const auto broken = folder.path() / "session";
    test::makeSession(broken, "--seconds 1 --no-webcam");
    Json metadata = readJsonFile(broken / "metadata.json");
    metadata["width"] = 1; // a size that cannot be rendered
    JsonFileWriter::write(broken / "metadata.json", metadata, json::Style::pretty);

    auto playback = makePlayback(broken, false);
    QSignalSpy failed(playback.get(), &PreviewPlayback::playbackBuildFailed);
    playback->configurePlayback();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "The recording's size can't be rendered.");
    ASSERT_TRUE(playback->player().currentItem());
    EXPECT_FALSE(playback->player().currentItem()->videoComposition.has_value());
}

TEST_F(PlaybackFixture, WaveformIsStoredOnceComputed) {
    TimelineWaveform waveform;
    QSignalSpy changed(&waveform, &TimelineWaveform::samplesChanged);
    waveform.refresh(session());
    ASSERT_TRUE(runUntil([&] { return changed.count() == 1; }));
    ASSERT_EQ(waveform.samples().size(), TimelineWaveform::kSampleCount);
    EXPECT_FLOAT_EQ(*std::max_element(waveform.samples().begin(), waveform.samples().end()), 1.0f);
    // A session without sound: an empty waveform, still reported.
    test::ScratchFolder silent("qv-editor-waveform");
    test::makeSession(silent.path() / "session", "--seconds 1 --no-audio --no-webcam");
    waveform.refresh(silent.path() / "session");
    ASSERT_TRUE(runUntil([&] { return changed.count() == 2; }));
    EXPECT_TRUE(waveform.samples().isEmpty());
}

} // namespace

} // namespace qv
