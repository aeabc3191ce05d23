#include "model/Json.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

// The qv-play tool on the session fixture with the silent output.

namespace qv {

namespace {

std::string tool() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return test::shellQuote(
        (std::filesystem::path(dir && *dir ? dir : QV_BUILD_DIR) / "tools" / "qv-play").string());
}

class QvPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new test::TemporaryFolder("qv-play-tool");
        test::makeSession(s_folder->path() / "session", "--seconds 2 --no-webcam");
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::string session() { return test::shellQuote((s_folder->path() / "session").string()); }
    static test::TemporaryFolder* s_folder;
};

test::TemporaryFolder* QvPlay::s_folder = nullptr;

std::vector<Json> lines(const std::string& text) {
    std::vector<Json> parsed;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        parsed.push_back(json::parse(line));
    }
    return parsed;
}

TEST_F(QvPlay, ReportsTicksSeeksAndTheEnd) {
    int status = -1;
    const std::string out = test::runCommand(
        tool() + " " + session() + " --null-audio --report --rate 1 --seek 0.5 --seek 1.2", &status);
    ASSERT_EQ(status, 0) << out;
    const auto parsed = lines(out);
    ASSERT_FALSE(parsed.empty());
    int ticks = 0;
    std::vector<double> seeks;
    bool ended = false;
    for (const Json& line : parsed) {
        if (line.contains("tick")) {
            ++ticks;
            if (!line["frame"].is_null()) {
                // The picture shown is the frame of the reported time (within one frame).
                const double time = line["time"].get<double>();
                EXPECT_LE(std::abs(line["frame"].get<double>() - std::floor(time * 30 + 1e-6)), 1)
                    << line.dump();
            }
        } else if (line.contains("seek")) {
            seeks.push_back(line["seek"].get<double>());
            // The next seek is made after a second of playback: on a loaded machine the first may not
            // have landed by then, and is reported unfinished (superseded). The last one always lands.
            if (!line["finished"].get<bool>()) {
                EXPECT_EQ(seeks.size(), 1u) << "only the first seek may be superseded: " << line.dump();
                continue;
            }
            // Reported when the tick loop runs it: at the target, or just after it while playing.
            EXPECT_GE(line["time"].get<double>(), line["seek"].get<double>());
            EXPECT_LT(line["time"].get<double>(), line["seek"].get<double>() + 0.2);
        } else if (line.contains("end")) {
            ended = true;
            EXPECT_DOUBLE_EQ(line["time"].get<double>(), 2.0);
        }
    }
    EXPECT_GT(ticks, 20);
    EXPECT_EQ(seeks, (std::vector<double>{0.5, 1.2}));
    EXPECT_TRUE(ended);
    const Json& summary = parsed.back();
    EXPECT_TRUE(summary["ended"].get<bool>());
    EXPECT_GT(summary["framesShown"].get<int>(), 0);
    EXPECT_DOUBLE_EQ(summary["time"].get<double>(), 2.0);
}

TEST_F(QvPlay, RefusesBadArguments) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    for (const Case& c : {Case{"", 2, "usage: qv-play"}, Case{session() + " --rate 0", 2, "--rate needs"},
                          Case{session() + " --seek", 2, "--seek needs"},
                          Case{session() + " --frobnicate", 2, "unknown option"},
                          Case{"/nonexistent-session", 1, "no display.mov"}}) {
        int status = -1;
        const std::string out = test::runCommand(tool() + " " + c.arguments + " 2>&1", &status);
        EXPECT_EQ(status, c.status) << c.arguments << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << ": " << out;
    }
}

// A session whose microphone file is damaged in its middle: FFmpeg complains while reading it, and those
// lines go to the program's log (quiet unless QUORVANE_LOG asks), never raw onto stderr.
TEST_F(QvPlay, KeepsTheMediaLibrariesQuietOnADamagedFile) {
    test::TemporaryFolder folder("qv-play-damaged");
    const std::filesystem::path damaged = folder.path() / "session";
    std::filesystem::copy(s_folder->path() / "session", damaged, std::filesystem::copy_options::recursive);
    const std::filesystem::path mic = damaged / "mic.m4a";
    const auto size = static_cast<std::streamoff>(std::filesystem::file_size(mic));
    {
        std::fstream file(mic, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(size / 4);
        for (std::streamoff i = 0; i < size / 4; ++i) {
            file.put(static_cast<char>((i * 91) & 0xff));
        }
    }
    const std::string command =
        tool() + " " + test::shellQuote(damaged.string()) + " --null-audio 2>&1 >/dev/null";
    int status = -1;
    const std::string quiet = test::runCommand(command, &status);
    EXPECT_EQ(status, 0) << quiet;
    EXPECT_EQ(quiet.find("ffmpeg"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find(" @ 0x"), std::string::npos) << quiet;
    // Asked for, they are there, as the log's lines: the damage does make FFmpeg speak.
    const std::string logged = test::runCommand("QUORVANE_LOG=warning " + command, &status);
    EXPECT_NE(logged.find("quorvane: ffmpeg: "), std::string::npos) << logged;
}

} // namespace

} // namespace qv
