// The editor's playback part as the model drives it, on fixture sessions (3 s, 30 fps, camera, the frame
// index drawn into every screen picture), with a silent sound output on the host clock; and the timeline
// waveform the model computes after opening.

#include "EditorTestSupport.h"

#include "tests/player/PlayerTestSupport.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::EditorSession;

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return test::processUntil(done, limit);
}

void runFor(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
}

struct PlaybackTest : ::testing::Test {
    EditorSession editor{"--seconds 3"};
};

TEST_F(PlaybackTest, GpuPreviewPullsTheFramesOfThePlayheadAndStopsAtTheEnd) {
    auto model = editor.open(true);
    EditorPlayback& playback = *model->playback();
    const double length = model->sourceDurationSeconds();
    ASSERT_NEAR(length, 3.0, 0.05);
    EXPECT_TRUE(playback.usesGpuSurface());
    EXPECT_TRUE(playback.hasRenderer());
    EXPECT_DOUBLE_EQ(playback.durationSeconds(), length);
    ASSERT_TRUE(model->sceneEvaluator());
    ASSERT_TRUE(playback.webcamPlayer().currentItem()) << "the session has a camera recording";

    playback.play();
    EXPECT_TRUE(playback.isPlaying());
    int checked = 0;
    int onTime = 0;
    int withCamera = 0;
    int sinceFirstCamera = 0;
    std::optional<double> firstCamera;
    QObject::connect(&playback, &EditorPlayback::ticked, &playback, [&](double) {
        const auto frame = playback.frameHandOff()->latest();
        if (!frame.frame || !frame.inputs.displayPixelBuffer) {
            return;
        }
        // The picture handed to the GPU preview is the frame of the frame state's time, within one frame.
        // It is never ahead; it may lag while the decoder is starved (a busy machine), since the last
        // picture is kept until the next one is ready.
        const double time = frame.frame->sourceTime.value_or(frame.frame->editedTime);
        const int64_t patch = test::framePatchIndex(*frame.inputs.displayPixelBuffer);
        const int64_t due = static_cast<int64_t>(std::floor(time * 30 + 1e-6));
        EXPECT_LE(patch, due + 1) << time;
        onTime += std::llabs(patch - due) <= 1 ? 1 : 0;
        if (frame.inputs.webcamPixelBuffer && !firstCamera) {
            firstCamera = time;
        }
        sinceFirstCamera += firstCamera ? 1 : 0;
        withCamera += frame.inputs.webcamPixelBuffer ? 1 : 0;
        EXPECT_EQ(frame.inputs.displayPixelBuffer, playback.lastDisplayPixelBuffer())
            << "handed over, not copied";
        EXPECT_EQ(frame.scene, *model->renderScene()) << "the model's background";
        ++checked;
    });
    ASSERT_TRUE(runUntil([&] { return playback.playbackReachedEnd(); }, 6s));
    EXPECT_GT(checked, 100);
    EXPECT_GE(onTime, checked * 9 / 10);
    // The camera's pictures come with nearly every frame once the first has come; that one may come a
    // few ticks later, more on a loaded machine (its decoder starts beside the screen's).
    ASSERT_TRUE(firstCamera.has_value()) << "no camera picture";
    EXPECT_LT(*firstCamera, 1.0);
    EXPECT_GE(withCamera, sinceFirstCamera * 9 / 10);
    EXPECT_FALSE(playback.isPlaying());
    EXPECT_NEAR(playback.currentTimeSeconds(), std::round((length - 1.0 / 60) * 600) / 600, 1e-9)
        << "parked one tick before the end";
    // The camera followed the main player within the drift threshold.
    EXPECT_NEAR(playback.webcamPlayer().currentTime(), playback.player().currentTime(), 0.1);

    // Play at the end restarts from the start.
    playback.play();
    ASSERT_TRUE(runUntil([&] { return playback.isPlaying() && !playback.playbackReachedEnd(); }));
    runFor(300ms);
    EXPECT_GT(playback.currentTimeSeconds(), 0.1);
    EXPECT_LT(playback.currentTimeSeconds(), 1.0);
    playback.pause();
    EXPECT_FALSE(playback.isPlaying());
}

TEST_F(PlaybackTest, SeeksAreClampedAndPlayNearTheEndRestarts) {
    auto model = editor.open(true);
    EditorPlayback& playback = *model->playback();
    const double end = std::round((model->sourceDurationSeconds() - 1.0 / 60) * 600) / 600;
    for (auto [target, expected] : {std::pair{99.0, end}, {-3.0, 0.0}, {1.25, 1.25}}) {
        playback.seek(target);
        EXPECT_NEAR(playback.currentTimeSeconds(), expected, 1e-9) << target;
        ASSERT_TRUE(runUntil([&] { return std::abs(playback.player().currentTime() - expected) < 1e-9; }));
    }
    // 10 ms before the end of a 30 fps clip counts as the end (the margin is a frame).
    playback.seek(model->sourceDurationSeconds() - 0.01);
    ASSERT_TRUE(runUntil([&] { return playback.player().currentTime() > 2.9; }));
    playback.play();
    ASSERT_TRUE(runUntil([&] { return playback.isPlaying(); }));
    runFor(100ms);
    EXPECT_LT(playback.currentTimeSeconds(), 0.5) << "restarted from the start";
    EXPECT_FALSE(playback.playbackReachedEnd());
}

TEST_F(PlaybackTest, CameraIsReseekedOnlyBeyondTheDriftThreshold) {
    auto model = editor.open(true);
    EditorPlayback& playback = *model->playback();
    MediaPlayer& camera = playback.webcamPlayer();
    ASSERT_TRUE(camera.currentItem());
    // The opening tick (once the first picture is decoded) follows the camera to the playhead: it comes
    // first, so it does not move the camera under the checks below.
    ASSERT_TRUE(runUntil([&] { return playback.lastDisplayPixelBuffer() != nullptr; }));
    camera.seek(1.0);
    ASSERT_TRUE(runUntil([&] { return camera.frameAt(1.0).has_value(); }));
    for (auto [mainTime, expected] : {std::pair{1.04, 1.0}, {0.96, 1.0}, {1.06, 1.06}, {1.0, 1.0}}) {
        playback.syncWebcamPlayer(mainTime);
        EXPECT_NEAR(camera.currentTime(), expected, 1e-9) << "main player at " << mainTime;
    }
    EXPECT_EQ(camera.rate(), 0.0) << "a paused editor does not start the camera";
}

TEST_F(PlaybackTest, CutClipPlaysTheComposedItemWithoutTheCamera) {
    auto model = editor.open(true);
    EditorPlayback& playback = *model->playback();
    // Keep 0–1 s and 2–3 s.
    playback.seek(1.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    playback.seek(2.0);
    ASSERT_TRUE(model->timeline()->splitAtPlayhead());
    ASSERT_TRUE(model->timeline()->deleteSelectedSegment(1));
    ASSERT_EQ(model->timelineEdit().keptRanges.size(), 2u);
    const double edited = model->timelineEdit().editedDuration();

    EXPECT_FALSE(playback.usesGpuSurface());
    EXPECT_FALSE(playback.hasRenderer());
    EXPECT_FALSE(model->sceneEvaluator()) << "the live preview's scene is dropped";
    EXPECT_FALSE(playback.webcamPlayer().currentItem());
    EXPECT_FALSE(playback.lastDisplayPixelBuffer());
    EXPECT_DOUBLE_EQ(playback.durationSeconds(), edited);
    ASSERT_TRUE(playback.player().currentItem());
    EXPECT_TRUE(playback.player().currentItem()->videoComposition.has_value());
    EXPECT_NEAR(playback.player().itemDuration(), edited, 1e-6);
    EXPECT_NEAR(playback.currentTimeSeconds(), 1.0, 1e-9) << "the removed segment's start";
    ASSERT_TRUE(runUntil([&] { return std::abs(playback.player().currentTime() - 1.0) < 1e-9; }));

    // Undone back to the whole recording: the live preview again, with the camera.
    while (model->timeline()->undo()) {
    }
    EXPECT_TRUE(playback.usesGpuSurface());
    EXPECT_TRUE(playback.webcamPlayer().currentItem());
    EXPECT_FALSE(playback.player().currentItem()->videoComposition.has_value());
}

TEST_F(PlaybackTest, WithoutGpuTheComposedItemPlaysAndTheCameraStays) {
    auto model = editor.open(false);
    EditorPlayback& playback = *model->playback();
    EXPECT_FALSE(playback.usesGpuSurface());
    EXPECT_TRUE(playback.webcamPlayer().currentItem());
    ASSERT_TRUE(playback.player().currentItem());
    EXPECT_TRUE(playback.player().currentItem()->videoComposition.has_value());
}

TEST(PlaybackBuild, AFailureIsShownThePlainRecordingPlaysAndOnlyThatMessageIsCleared) {
    EditorSession editor("--seconds 1 --no-webcam");
    Json metadata = test::readMetadata(editor.session);
    const Json width = metadata["width"];
    metadata["width"] = 1; // a size that cannot be rendered
    JsonFileWriter::write(editor.session / "metadata.json", metadata, json::Style::pretty);

    auto model = editor.open(false);
    EditorPlayback& playback = *model->playback();
    EXPECT_EQ(model->errorMessage(), "The recording's size can't be rendered.");
    ASSERT_TRUE(playback.player().currentItem());
    EXPECT_FALSE(playback.player().currentItem()->videoComposition.has_value()) << "the plain recording";

    // Repaired: the next build clears the failure it showed.
    metadata["width"] = width;
    JsonFileWriter::write(editor.session / "metadata.json", metadata, json::Style::pretty);
    playback.rebuildPlaybackAsset(false);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(playback.player().currentItem()->videoComposition.has_value());

    // A failed save's message stays on screen through the rebuild that follows it.
    model->setErrorMessage(QString("Couldn't save clip. No space left on device"));
    playback.rebuildPlaybackAsset(false);
    EXPECT_EQ(model->errorMessage(), "Couldn't save clip. No space left on device");
}

TEST(PlaybackRelease, DiscardLetsGoOfTheMedia) {
    EditorSession editor("--seconds 3");
    auto model = editor.open(true);
    EditorPlayback& playback = *model->playback();
    playback.play();
    ASSERT_TRUE(model->discardSession());
    EXPECT_FALSE(playback.isPlaying());
    EXPECT_FALSE(playback.usesGpuSurface());
    EXPECT_FALSE(playback.player().currentItem());
    EXPECT_FALSE(playback.webcamPlayer().currentItem());
    runFor(100ms);
    EXPECT_FALSE(playback.isPlaying()) << "no tick restarts anything";
}

TEST(Waveform, StoredOnceComputedAfterOpening) {
    EditorSession editor("--seconds 3");
    auto model = editor.open();
    TimelineWaveform& waveform = *model->waveform();
    EXPECT_TRUE(waveform.samples().isEmpty()) << "not computed while the editor opens";
    QSignalSpy changed(&waveform, &TimelineWaveform::samplesChanged);
    ASSERT_TRUE(runUntil([&] { return changed.count() == 1; }));
    ASSERT_EQ(waveform.samples().size(), TimelineWaveform::kSampleCount);
    EXPECT_FLOAT_EQ(*std::max_element(waveform.samples().begin(), waveform.samples().end()), 1.0f);

    // A session without sound: the waveform stays empty, and nothing is reported as changed.
    EditorSession silent("--seconds 1 --no-audio --no-webcam");
    auto quiet = silent.open();
    QSignalSpy quietChanged(quiet->waveform(), &TimelineWaveform::samplesChanged);
    test::drainEvents();
    QThreadPool::globalInstance()->waitForDone();
    test::drainEvents();
    EXPECT_TRUE(quiet->waveform()->samples().isEmpty());
    EXPECT_EQ(quietChanged.count(), 0);
}

} // namespace
} // namespace qv
