#include "capture/RecordingStart.h"
#include "capture/SyntheticCapture.h"
#include "platform/PlatformError.h"

#include "tests/support/AudioAnalysis.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/Sanitizers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

// Recordings with the synthetic screen and sound: no desktop, no sound server. The qv-record runs are
// given no X display and a sound server address that does not exist, so anything that reached for
// either would fail them.

namespace qv {

namespace {

using test::probeMedia;
using test::shellQuote;
using test::TemporaryFolder;
using testing::HasSubstr;

std::string qvRecord() {
    return test::toolPath("qv-record");
}

// Runs qv-record with no desktop and no sound server; its exit status and output (stdout and stderr).
std::pair<int, std::string> recordWithoutDesktop(const std::string& arguments) {
    int rc = 0;
    std::string out =
        test::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY PULSE_SERVER=unix:/nonexistent/pulse " +
                             qvRecord() + " " + arguments + " 2>&1",
                         &rc);
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return {rc, out};
}

double duration(const nlohmann::json& info) {
    return std::stod(info["format"].value("duration", std::string("nan")));
}

} // namespace

// Start, pause, resume and stop with the synthetic screen, microphone and system audio: every file is
// there, plays without the pause, and says what it is.
TEST(QvRecordSynthetic, RecordsASessionFolderWithoutADesktop) {
    TemporaryFolder root;
    const auto [rc, out] = recordWithoutDesktop("--synthetic --root " + shellQuote(root.path()) +
                                                " --seconds 3 --pause-at 1 --resume-at 1.8 --quality 720p"
                                                " --mic --system-audio");
    ASSERT_EQ(rc, 0) << out;
    const std::filesystem::path folder = out.substr(out.find_last_of('\n') + 1);
    ASSERT_EQ(folder.parent_path(), root.path()) << out;
    const double expected = 3.0 - 0.8; // the pause is left out

    const auto display = probeMedia(folder / "display.mov");
    ASSERT_EQ(display["streams"].size(), 1u) << out;
    EXPECT_EQ(display["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(display["streams"][0]["width"], 1280); // 1920x1080 bounded by 720p
    EXPECT_EQ(display["streams"][0]["height"], 720);
    // The test pattern moves: the screen's frames come at its rate, not once.
    const size_t displayFrames = test::probePackets(folder / "display.mov").size();
    if (test::kThreadSanitizer) {
        // Many times slower there, and slower still beside other tests: more than one picture.
        EXPECT_GE(displayFrames, 2u);
    } else {
        // The screen's file begins at its own first picture, which a busy machine delivers late, so only
        // what the pause makes of it is checked: without the pause it is no longer than the recording,
        // and it holds more than what followed the resume. Of the about 66 frames a machine beside other
        // work drops some (38 were seen): the frames keep coming is what is checked here; their spacing
        // is the region test's.
        EXPECT_LE(duration(display), expected + 0.3);
        EXPECT_GT(duration(display), 3.0 - 1.8 + 0.2);
        EXPECT_GE(displayFrames, 20u);
    }

    for (const char* name : {"mic.m4a", "system-audio.m4a"}) {
        const auto info = probeMedia(folder / name);
        ASSERT_EQ(info["streams"].size(), 1u) << name;
        EXPECT_EQ(info["streams"][0]["codec_name"], "aac") << name;
        EXPECT_EQ(info["streams"][0]["sample_rate"], "48000") << name;
        EXPECT_EQ(info["streams"][0]["channels"], 2) << name;
        EXPECT_NEAR(duration(info), expected, 0.3) << name;
    }
    // The microphone is the 440 Hz sine, the system audio silence.
    const auto mic = test::decodeRawAudio(folder / "mic.m4a");
    EXPECT_NEAR(test::dominantFrequency(mic, 2, 0, 48000, 4800, 48000), 440, 2);
    EXPECT_GT(test::rmsLevel(mic, 2, 0, 4800, 48000), 0.05);
    EXPECT_LT(test::rmsLevel(test::decodeRawAudio(folder / "system-audio.m4a"), 2, 0), 1e-4);

    std::ifstream in(folder / "metadata.json");
    const auto metadata = nlohmann::json::parse(in);
    EXPECT_EQ(metadata["width"], 1280);
    EXPECT_EQ(metadata["height"], 720);
    EXPECT_EQ(metadata["fps"], 30);
    EXPECT_EQ(metadata["quality"], "720p");
    EXPECT_EQ(metadata["systemAudio"], true);
    EXPECT_EQ(metadata["micDevice"], "Synthetic microphone");
    EXPECT_EQ(metadata["webcam"], false);
    ASSERT_EQ(metadata["pauses"].size(), 1u);
    // qv-record counts its times from the end of the start flow, and the recording's clock started
    // before that flow: the pause lies that much later in the recording (several times more under
    // ThreadSanitizer, where starting the encoders is slow).
    const double startFlow = test::kThreadSanitizer ? 0.5 : 0.15;
    for (const auto& [key, asked] : {std::pair{"pausedAt", 1.0}, std::pair{"resumedAt", 1.8}}) {
        const double at = metadata["pauses"][0][key].get<double>();
        EXPECT_GE(at, asked - 0.002) << key;
        EXPECT_LE(at, asked + startFlow) << key;
    }
    EXPECT_NEAR(metadata["totalPauseDuration"].get<double>(), 0.8, 0.15);
    EXPECT_FALSE(std::filesystem::exists(folder / "cursor.json"));
}

// A region of the synthetic display at 60 fps; and what needs a desktop is refused before anything runs.
TEST(QvRecordSynthetic, RecordsARegionAndRefusesWhatNeedsADesktop) {
    TemporaryFolder root;
    const auto [rc, out] =
        recordWithoutDesktop("--synthetic --root " + shellQuote(root.path()) +
                             " --seconds 1 --mode region --region 100,100,640,360 --fps 60");
    ASSERT_EQ(rc, 0) << out;
    const std::filesystem::path folder = out.substr(out.find_last_of('\n') + 1);
    const auto display = probeMedia(folder / "display.mov");
    ASSERT_EQ(display["streams"].size(), 1u) << out;
    EXPECT_EQ(display["streams"][0]["width"], 640);
    EXPECT_EQ(display["streams"][0]["height"], 360);
    // Frames a sixtieth of a second apart (the median spacing; a loaded machine may drop some). Under
    // ThreadSanitizer on a loaded machine the encoder keeps up with only a few of the second's 60 frames,
    // and the spacing is not checked there: a recorded frame is enough.
    const auto packets = test::probePackets(folder / "display.mov");
    ASSERT_GE(packets.size(), test::kThreadSanitizer ? 1u : 10u);
    std::vector<double> gaps;
    for (size_t i = 1; i < packets.size(); ++i) {
        gaps.push_back(packets[i].pts - packets[i - 1].pts);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    if (!test::kThreadSanitizer) {
        EXPECT_NEAR(gaps[gaps.size() / 2], 1.0 / 60, 0.004);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "mic.m4a"));

    for (const char* refused : {"--mode window --window 0x400001", "--cursor", "--input", "--display DP-1"}) {
        const auto [refusedRc, refusedOut] =
            recordWithoutDesktop("--synthetic --root " + shellQuote(root.path()) + " --seconds 1 " + refused);
        EXPECT_EQ(refusedRc, 2) << refused << ": " << refusedOut;
        EXPECT_THAT(refusedOut, HasSubstr("usage: qv-record")) << refused;
    }
}

// A screen that cannot start fails the recording's start the way a real one does: the application's
// message, nothing left running, no metadata.
TEST(SyntheticCapture, AScreenThatCannotStartFailsTheStart) {
    class FailingScreen final : public ScreenSource {
    public:
        void addScreenOutput(FrameHandler, SerialQueue&) override {}
        void addMicrophoneOutput(AudioHandler, SerialQueue&) override {}
        void startCapture() override { throw PlatformError("The screen went away."); }
        void stopCapture() override {}
        Statistics statistics() const override { return {}; }
    };
    TemporaryFolder root;
    RecordingTarget target;
    target.display = syntheticDisplay(320, 240);
    RecordingOptions options;
    options.display = makeDisplayCaptureSetup(target, options.quality, options.frameRate);
    options.makeScreenSource = [](const ContentFilter&, const StreamConfiguration&) {
        return std::unique_ptr<ScreenSource>(std::make_unique<FailingScreen>());
    };
    try {
        startRecording(root.path(), options);
        FAIL() << "the recording started";
    } catch (...) {
        EXPECT_EQ(startFailureMessage(std::current_exception()),
                  "Quorvane couldn't start recording. The screen went away.");
    }
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
    const auto folder = *std::filesystem::directory_iterator(root.path());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "metadata.json"));
}

} // namespace qv
