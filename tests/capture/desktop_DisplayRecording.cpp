#include "capture/DisplayRecorder.h"
#include "capture/RecordingStart.h"
#include "model/JsonFileWriter.h"
#include "platform/HostClock.h"
#include "x11/ShareableContent.h"

#include "tests/support/MediaProbe.h"
#include "tests/support/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv {

namespace {

using namespace std::chrono_literals;
using test::probeMedia;
using test::probePackets;
using test::TemporaryFolder;
using test::TestWindow;

// Runs qv-record with `arguments` and returns the session folder it printed.
std::filesystem::path record(const std::string& arguments, int* status = nullptr) {
    int rc = 0;
    std::string out = test::runCommand(test::toolPath("qv-record") + " " + arguments + " 2>&1", &rc);
    if (status) {
        *status = rc;
    }
    if (rc != 0) {
        ADD_FAILURE() << "qv-record failed: " << out;
        return {};
    }
    return test::printedFolder(out);
}

RecordingOptions screenOptions(FrameRate rate) {
    RecordingTarget target;
    target.display = ShareableContent::current().displays.front();
    RecordingOptions options;
    options.frameRate = rate;
    options.display = makeDisplayCaptureSetup(target, options.quality, rate);
    return options;
}

} // namespace

// A busy full screen at 60 fps: the file has the codec, profile, size, key-frame spacing and bit rate
// the recorder asked for, and metadata.json says the same size.
TEST(DisplayRecording, ScreenRecordingHasTheAskedSettings) {
    TestWindow animation({.x = 0, .y = 0, .width = 1920, .height = 1080});
    animation.animate(60);
    TemporaryFolder root;
    // 8 s: more than the 60 frames between key frames even where a loaded machine captures 10 a second.
    const auto session = record("--root " + test::shellQuote(root.path().string()) + " --seconds 8 --fps 60");
    ASSERT_FALSE(session.empty());
    const auto file = session / "display.mov";
    const auto info = probeMedia(file);
    ASSERT_EQ(info["streams"].size(), 1u);
    const auto& v = info["streams"][0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["width"], 1920);
    EXPECT_EQ(v["height"], 1080);
    EXPECT_EQ(v.value("color_space", ""), "bt709");
    EXPECT_NEAR(test::probedNumber(info["format"], "duration"), 8.0, 0.25);
    const auto packets = probePackets(file);
    // Enough frames to see the key-frame spacing; how many of the 480 a machine captures is
    // bench/record-overhead's figure.
    ASSERT_GT(packets.size(), 61u);
    // "Auto" at 60 fps asks for 12 Mbit/s, planned as a budget per frame at 60 fps: a short recording of
    // simple bars lands near it, in proportion to the frames the capture got (fewer on a loaded machine).
    const double framesPerSecond =
        static_cast<double>(packets.size()) / test::probedNumber(info["format"], "duration");
    const double asked = 12e6 * std::min(1.0, framesPerSecond / 60);
    EXPECT_NEAR(test::probedNumber(v, "bit_rate"), asked, asked * 0.35)
        << framesPerSecond << " frames a second";
    int sinceKey = 0;
    for (const auto& p : packets) {
        sinceKey = p.key ? 0 : sinceKey + 1;
        ASSERT_LT(sinceKey, 60) << "more than 60 frames without a key frame";
    }
    const Json metadata = readJsonFile(session / "metadata.json");
    EXPECT_EQ(metadata["width"], 1920);
    EXPECT_EQ(metadata["height"], 1080);
    EXPECT_EQ(metadata["fps"], 60);
    EXPECT_EQ(metadata["quality"], "Auto");
}

// A region over one quadrant of a test window records that quadrant's colour only.
TEST(DisplayRecording, RegionOverAQuadrantGivesOneColour) {
    TestWindow window({.x = 600, .y = 400, .width = 400, .height = 300});
    window.showQuadrants({0xd02020, 0x20d020, 0x2020d0, 0xd0d020});
    window.sync();
    TemporaryFolder root;
    // Inside the bottom-left quadrant (600..800, 550..700), with odd sizes that become even.
    const auto session = record("--root " + test::shellQuote(root.path().string()) +
                                " --seconds 1 --mode region --region 620,570,151,111");
    ASSERT_FALSE(session.empty());
    const auto file = session / "display.mov";
    const auto info = probeMedia(file);
    EXPECT_EQ(info["streams"][0]["width"], 150);
    EXPECT_EQ(info["streams"][0]["height"], 110);
    // Decoded with the matrix the file is tagged with.
    const auto rgb = test::decodeRawVideo(file, "rgb24", "scale=in_color_matrix=bt709:in_range=tv");
    ASSERT_GE(rgb.size(), 150u * 110 * 3);
    for (size_t i = 0; i < 150 * 110 * 3; i += 3) {
        ASSERT_NEAR(rgb[i], 0x20, 8) << "pixel " << i / 3;
        ASSERT_NEAR(rgb[i + 1], 0x20, 8) << "pixel " << i / 3;
        ASSERT_NEAR(rgb[i + 2], 0xd0, 8) << "pixel " << i / 3;
    }
    const Json metadata = readJsonFile(session / "metadata.json");
    EXPECT_EQ(metadata["captureGeometryEvents"][0]["geometry"]["mode"], "Region");
    EXPECT_EQ(metadata["width"], 150);
}

// The file lasts as long as the recording ran minus its pauses, also when the screen stood still (the
// last picture shows until the stop).
TEST(DisplayRecording, DurationIsTheRecordingTimeWithoutPauses) {
    TestWindow window({.x = 100, .y = 100, .width = 200, .height = 200});
    for (const bool withPause : {false, true}) {
        window.animate(30);
        TemporaryFolder root;
        const auto starting = HostClock::nowSeconds();
        auto session = startRecording(root.path(), screenOptions(FrameRate::fps30));
        const auto begun = HostClock::nowSeconds();
        std::this_thread::sleep_for(1s);
        if (withPause) {
            session->clock->pause();
            std::this_thread::sleep_for(1s);
            session->clock->resumeNow();
        }
        window.showColour(0x404040); // the screen stands still from here on
        std::this_thread::sleep_for(1s);
        const auto folder = *session->sessionDirectory;
        const auto paused = session->clock->totalPauseDuration().seconds();
        const auto stopping = HostClock::nowSeconds();
        session->stop();
        const auto stopped = HostClock::nowSeconds();
        if (withPause) {
            EXPECT_NEAR(paused, 1.0, 0.3);
        }
        // The file runs from its first frame to the stop, without the pause — bounded by what the test
        // saw of the start and stop, give or take the file's millisecond. The first frame is grabbed
        // while starting, or on a busy machine up to a frame interval after the start returned.
        const double duration = test::probedDuration(folder / "display.mov");
        const char* what = withPause ? "with a pause" : "still screen";
        EXPECT_GE(duration, (stopping - begun) - paused - 1.0 / 30 - 0.002) << what;
        EXPECT_LE(duration, (stopped - starting) - paused + 0.002) << what;
        const Json metadata = readJsonFile(folder / "metadata.json");
        EXPECT_EQ(metadata.contains("pauses"), withPause);
    }
}

// The same through the tool: 3 s with a 1 s pause give 2 s.
TEST(DisplayRecording, ToolPauseOfOneSecondInThree) {
    TestWindow window({.x = 100, .y = 100, .width = 200, .height = 200});
    window.animate(30);
    TemporaryFolder root;
    const auto session = record("--root " + test::shellQuote(root.path().string()) +
                                " --seconds 3 --fps 30 --pause-at 1 --resume-at 2");
    ASSERT_FALSE(session.empty());
    // Wall-clock scheduling of the tool's pause and stop on a busy machine: a little slack.
    EXPECT_NEAR(test::probedDuration(session / "display.mov"), 2.0, 0.15);
    const Json metadata = readJsonFile(session / "metadata.json");
    ASSERT_EQ(metadata["pauses"].size(), 1u);
    // The tool's timer may wake late on a loaded machine, never early.
    const double pausedAt = metadata["pauses"][0]["pausedAt"].get<double>();
    EXPECT_GE(pausedAt, 0.95);
    EXPECT_LE(pausedAt, 1.5);
    EXPECT_NEAR(metadata["totalPauseDuration"].get<double>(), 1.0, 0.1);
}

TEST(DisplayRecording, WindowRecordingWritesTheWindowAsProRes) {
    TestWindow window({.x = 300, .y = 200, .width = 320, .height = 240, .overrideRedirect = false});
    window.showQuadrants({0xff0000, 0x00ff00, 0x0000ff, 0xffffff});
    window.sync();
    TemporaryFolder root;
    const auto session = record("--root " + test::shellQuote(root.path().string()) +
                                " --seconds 1 --mode window --window " + std::to_string(window.id()));
    ASSERT_FALSE(session.empty());
    const auto info = probeMedia(session / "display.mov");
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["codec_name"], "prores");
    EXPECT_EQ(info["streams"][0]["profile"], "4444");
    EXPECT_EQ(info["streams"][0]["width"], 320);
    EXPECT_EQ(info["streams"][0]["height"], 240);
    const Json metadata = readJsonFile(session / "metadata.json");
    const auto& geometry = metadata["captureGeometryEvents"][0]["geometry"];
    EXPECT_EQ(geometry["mode"], "Window");
    const auto position = window.rootPosition();
    EXPECT_EQ(geometry["cropRect"], Rect(position[0], position[1], 320, 240).toJson());
}

TEST(DisplayRecording, ToolErrorsPrintTheMessage) {
    TemporaryFolder root;
    int rc = 0;
    const auto out =
        test::runCommand(test::toolPath("qv-record") + " --root " + test::shellQuote(root.path().string()) +
                             " --seconds 1 --mode window --window 0x7ffffff0 2>&1",
                         &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "Quorvane couldn't start recording. The window to record no longer exists.\n");
}

// A region given without the region mode would be silently ignored and the whole screen recorded.
TEST(DisplayRecording, ToolRefusesATargetWithoutItsMode) {
    TemporaryFolder root;
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {" --region 0,0,64,64", "--region needs --mode region"},
        {" --region 0,0,64,64 --mode screen", "--region needs --mode region"},
        {" --region 0,0,64,64 --mode window --window 1", "--region needs --mode region"},
        {" --window 1", "--window needs --mode window"},
        {" --window 1 --mode screen", "--window needs --mode window"},
        {" --window 1 --mode region --region 0,0,64,64", "--window needs --mode window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        int rc = 0;
        const auto out = test::runCommand(test::toolPath("qv-record") + " --root " +
                                              test::shellQuote(root.path().string()) + " --seconds 1" +
                                              c.arguments + " 2>&1",
                                          &rc);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(out.rfind("qv-record: " + c.message + "\nusage: qv-record ", 0), 0u) << out;
    }
    EXPECT_TRUE(std::filesystem::is_empty(root.path())) << "nothing is recorded";
}

// A recording killed halfway leaves a display.mov that plays up to its last second.
TEST(DisplayRecording, KilledHalfwayLosesAtMostOneSecond) {
    TestWindow animation({.x = 0, .y = 0, .width = 1920, .height = 1080});
    animation.animate(30);
    TemporaryFolder root;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(test::toolPath("qv-record").c_str(), "qv-record", "--root", root.path().c_str(), "--seconds",
              "30", "--fps", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The file appears when the writer starts, just before capture starts.
    std::filesystem::path file;
    for (int i = 0; i < 400 && file.empty(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
            if (std::filesystem::exists(entry.path() / "display.mov")) {
                file = entry.path() / "display.mov";
            }
        }
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_FALSE(file.empty());
    const auto appeared = HostClock::nowSeconds();
    std::this_thread::sleep_for(4s);
    const auto killed = HostClock::nowSeconds();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const auto packets = probePackets(file);
    ASSERT_FALSE(packets.empty()) << "ffprobe cannot read the killed recording";
    EXPECT_GE(packets.back().pts, (killed - appeared) - 1.0) << "more than a second was lost";
}

} // namespace qv
