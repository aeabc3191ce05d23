#include "capture/DisplayRecorder.h"
#include "capture/RecordingClock.h"
#include "platform/PlatformError.h"

#include "tests/support/ManualTime.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>

namespace qv {

namespace {

MediaTime at(double seconds) {
    return MediaTime::fromSeconds(seconds, 1'000'000'000);
}

// A screen that hands out exactly the frames the test gives it, on the recorder's queue, as a capture
// thread would.
class ScriptedScreen final : public ScreenSource {
public:
    void addScreenOutput(FrameHandler handler, SerialQueue& queue) override {
        m_handler = std::move(handler);
        m_queue = &queue;
    }
    void addMicrophoneOutput(AudioHandler, SerialQueue&) override {
        throw PlatformError("The scripted screen has no microphone.");
    }
    void startCapture() override {}
    void stopCapture() override {
        if (m_queue) {
            m_queue->drain();
        }
    }
    Statistics statistics() const override { return {}; }

    void deliver(const CapturedFrame& frame) {
        m_queue->sync([&] { m_handler(frame); });
    }

private:
    FrameHandler m_handler;
    SerialQueue* m_queue = nullptr;
};

// Gives the recorder a scripted screen; `screen` points at it from the recorder's prepare until its stop.
void useScriptedScreen(DisplayRecorder& recorder, ScriptedScreen*& screen) {
    recorder.makeScreenSource = [&screen](const ContentFilter&, const StreamConfiguration&) {
        auto made = std::make_unique<ScriptedScreen>();
        screen = made.get();
        return std::unique_ptr<ScreenSource>(std::move(made));
    };
}

// A recorder of a 64 × 48 display at 30 fps, from a scripted screen, on a manual clock started at 100 s:
// prepared, not started.
struct ScriptedDisplayRecording {
    ScriptedDisplayRecording() {
        StreamConfiguration config;
        config.width = 64;
        config.height = 48;
        recorder.streamConfig = config;
        recorder.filter = ContentFilter::forDisplay(ShareableDisplay{0, "screen", Rect(0, 0, 64, 48), true});
        recorder.frameRate = FrameRate::fps30;
        useScriptedScreen(recorder, screen);
        recorder.prepare(folder.path(), clock);
        clock->start();
    }

    test::TemporaryFolder folder;
    test::ManualTime time{100};
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>(time.source());
    DisplayRecorder recorder; // stopped before the clock and the time it reads go
    ScriptedScreen* screen = nullptr;
};

} // namespace

// The frame rules, driven with frames as the stream would deliver them: idle frames and frames at or
// before the last written time are not written, paused frames are dropped, later ones are shifted back
// by the pause, and the stop writes the last picture again at the stop time.
TEST(DisplayRecorder, WritesCompleteFramesShiftedByPausesAndEndsAtTheStop) {
    ScriptedDisplayRecording recording; // no start: the script hands the frames in
    auto& [folder, time, clock, recorder, screen] = recording;
    ASSERT_NE(screen, nullptr);

    auto picture = std::make_shared<PixelBuffer>(64, 48);
    picture->fill(0, 0, 200, 255);
    auto frame = [&](FrameStatus status, double seconds) {
        CapturedFrame f{status, at(seconds), status == FrameStatus::complete ? picture : nullptr,
                        std::nullopt};
        screen->deliver(f);
    };
    frame(FrameStatus::idle, 100.00);     // before any complete frame: nothing
    frame(FrameStatus::complete, 100.10); // the file starts here
    frame(FrameStatus::idle, 100.133);
    frame(FrameStatus::complete, 100.20);
    frame(FrameStatus::complete, 100.20); // equal time: dropped
    frame(FrameStatus::complete, 100.15); // earlier: dropped
    frame(FrameStatus::blank, 100.25);
    time.seconds = 100.30;
    clock->pause();
    frame(FrameStatus::complete, 100.40); // paused: dropped
    time.seconds = 105.30;
    clock->resumeNow();                    // a 5 s pause
    frame(FrameStatus::complete, 105.333); // written at 100.333
    time.seconds = 106.0;                  // stop at 101.0 on the recording's time
    recorder.stop();

    const auto packets = test::probePackets(folder.path() / "display.mov");
    ASSERT_EQ(packets.size(), 4u);
    const double expected[] = {0.0, 0.10, 0.233, 0.90};
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_NEAR(packets[i].pts, expected[i], 1e-3) << i;
    }
    const auto info = test::probeMedia(folder.path() / "display.mov");
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 0.90 + 1.0 / 30, 2e-3);
}

// A still screen's picture is written again on the quarter-second grid; a change grabbed before such a
// repeat's time but handed on after it (a loaded machine) is written just after the repeat, and so is a
// second one behind it, instead of being lost: the screen would show the old picture until it next
// changed.
TEST(DisplayRecorder, AChangeHandedOnAfterARepeatOfTheOldPictureIsWritten) {
    ScriptedDisplayRecording recording;
    auto& [folder, time, clock, recorder, screen] = recording;
    ASSERT_NE(screen, nullptr);
    recorder.start(); // the idle repeats run on the recorder's own timer

    auto dark = std::make_shared<PixelBuffer>(64, 48);
    dark->fill(0, 0, 0, 255);
    auto bright = std::make_shared<PixelBuffer>(64, 48);
    bright->fill(255, 255, 255, 255);
    auto deliver = [&](const PixelBufferRef& picture, double seconds) {
        screen->deliver({FrameStatus::complete, at(seconds), picture, std::nullopt});
    };
    deliver(dark, 100.10); // the file starts here
    time.seconds = 100.40; // the dark picture is due again at 100.35
    // The timer's repeat is pushed to disk: wait for it there.
    for (int i = 0; i < 100 && test::probePackets(folder.path() / "display.mov").size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    deliver(bright, 100.30);
    deliver(bright, 100.32);
    deliver(bright, 100.32); // the same time again: dropped
    deliver(dark, 100.50);
    time.seconds = 101.0;
    recorder.stop();

    // The bright pictures come after the repeat and before the next change, in order (the file may put
    // them a frame or two after the repeat: each picture pushed to disk first lasts a frame).
    const auto packets = test::probePackets(folder.path() / "display.mov");
    ASSERT_EQ(packets.size(), 6u);
    const double written[] = {0.0, 0.25, -1, -1, 0.40, 0.90}; // -1: between its neighbours
    for (size_t i = 0; i < packets.size(); ++i) {
        if (written[i] >= 0) {
            EXPECT_NEAR(packets[i].pts, written[i], 1e-3) << i;
        }
        EXPECT_TRUE(i == 0 || packets[i].pts > packets[i - 1].pts) << i;
    }
    // Every written picture, as written: the bright ones are there.
    const std::string yuv =
        test::runCommand("ffmpeg -v error -i " + test::shellQuote((folder.path() / "display.mov").string()) +
                         " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
    const size_t frameBytes = 64 * 48 * 3 / 2;
    ASSERT_EQ(yuv.size(), packets.size() * frameBytes);
    const double luma[] = {16, 16, 235, 235, 16, 16}; // limited range
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_NEAR(static_cast<uint8_t>(yuv[i * frameBytes + 24 * 64 + 32]), luma[i], 8) << i;
    }
}

TEST(DisplayRecorder, AWindowRecordingIsProRes4444) {
    test::TemporaryFolder folder;
    auto clock = std::make_shared<RecordingClock>();
    DisplayRecorder recorder;
    StreamConfiguration config;
    config.width = 65; // ProRes takes odd sizes as they are
    config.height = 33;
    recorder.streamConfig = config;
    recorder.filter = ContentFilter::forWindow(42, ShareableDisplay{});
    recorder.transparentBackground = true;
    ScriptedScreen* screen = nullptr;
    useScriptedScreen(recorder, screen);
    recorder.prepare(folder.path(), clock);
    ASSERT_NE(screen, nullptr);
    clock->start();
    auto picture = std::make_shared<PixelBuffer>(65, 33);
    picture->fill(10, 20, 30, 128);
    screen->deliver({FrameStatus::complete, clock->now(), picture, std::nullopt});
    recorder.stop();
    const auto info = test::probeMedia(folder.path() / "display.mov");
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["codec_name"], "prores");
    EXPECT_EQ(info["streams"][0]["profile"], "4444");
    EXPECT_EQ(info["streams"][0]["width"], 65);
}

} // namespace qv
