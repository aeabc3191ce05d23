#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace qv {

// Every file of a recording ends at the one moment the recording stopped, however late each recorder's
// stop gets to run on a busy machine. Each file starts at its own first picture or sound: the camera's
// at the first frame after the clock's start (it already runs), the screen's and the sound's once their
// streams deliver, which on a busy machine can be a tenth of a second later. So no file outlasts the
// camera's by more than a frame.
TEST(QvRecordStop, TheFilesOfARecordingLastEquallyLong) {
    test::TemporaryFolder root("qv-record-stop");
    int status = 0;
    std::string out =
        test::runCommand(test::toolPath("qv-record") + " --root " + test::shellQuote(root.path().string()) +
                             " --seconds 2 --system-audio --mic --camera synthetic 2>&1",
                         &status);
    ASSERT_EQ(status, 0) << out;
    const std::filesystem::path session = test::printedFolder(out);
    ASSERT_TRUE(std::filesystem::is_directory(session)) << out;

    const double kFrame = 1.0 / 30;
    const double kMillisecond = 0.001; // ffprobe's precision
    std::map<std::string, double> seconds;
    std::string durations;
    for (const char* name : {"display.mov", "system-audio.m4a", "mic.m4a", "webcam.mp4"}) {
        const auto info = test::probeMedia(session / name);
        ASSERT_TRUE(info.contains("format")) << "no readable " << name;
        seconds[name] = std::stod(info["format"].value("duration", std::string("nan")));
        durations += std::string(" ") + name + " " + std::to_string(seconds[name]);
    }
    for (const auto& [name, length] : seconds) {
        EXPECT_LE(length, seconds["webcam.mp4"] + kFrame + 2 * kMillisecond) << name << ":" << durations;
    }
}

} // namespace qv
