#include "capture/DisplayRecorder.h"
#include "capture/RecordingClock.h"
#include "platform/PlatformError.h"

#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

namespace qv {

namespace {

struct ManualTime {
    double seconds = 0;
    RecordingClock::TimeSource source() {
        return [this] { return MediaTime::fromSeconds(seconds, 1'000'000'000); };
    }
};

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

} // namespace

// The frame rules, driven with frames as the stream would deliver them: idle frames and frames at or
// before the last written time are not written, paused frames are dropped, later ones are shifted back
// by the pause, and the stop writes the last picture again at the stop time.
TEST(DisplayRecorder, WritesCompleteFramesShiftedByPausesAndEndsAtTheStop) {
    test::TemporaryFolder folder;
    ManualTime time{100};
    auto clock = std::make_shared<RecordingClock>(time.source());
    DisplayRecorder recorder;
    StreamConfiguration config;
    config.width = 64;
    config.height = 48;
    recorder.streamConfig = config;
    recorder.filter = ContentFilter::forDisplay(ShareableDisplay{0, "screen", Rect(0, 0, 64, 48), true});
    recorder.frameRate = FrameRate::fps30;
    ScriptedScreen* screen = nullptr;
    useScriptedScreen(recorder, screen);
    recorder.prepare(folder.path(), clock); // no start: the script hands the frames in
    ASSERT_NE(screen, nullptr);
    clock->start();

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
