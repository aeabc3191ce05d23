// Recordings that end badly: the process killed at any moment, or the disk filling up. What was recorded
// up to the last second must survive in every file, and the folder must still open and export.
#include "model/JsonFileWriter.h"
#include "model/SessionJournal.h"

#include "tests/support/MediaProbe.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWindow.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>

namespace qv {

namespace {

using namespace std::chrono_literals;
using test::probePackets;
using test::TemporaryFolder;
using test::TestWindow;
using Clock = std::chrono::steady_clock;

// The most a killed recording may lose at the end of each file: half a second until the fragment is
// pushed to the file, and what the pictures take from the screen through the encoder. ThreadSanitizer
// runs that path many times slower (a full-screen animation there came out 1.003 s short), so it checks
// what was kept against a looser bound and leaves the second to the plain builds, which run the same test.
constexpr double kAllowedLoss = test::kThreadSanitizer ? 2.0 : 1.0;

enum class Screen { still, changingOncePerSecond, animated };

struct KillCase {
    const char* name;
    Screen screen;
    double killAfter; // seconds after the clock started
    std::vector<std::string> options;
};

struct Killed {
    std::filesystem::path session;
    double ranFor = 0;         // seconds from the clock's start to the kill
    Clock::time_point started; // when "metadata.json" was seen (the clock started just before)
    Clock::time_point killed;
};

// Runs qv-record until `killAfter` seconds after its clock started ("metadata.json" is written just
// before), then kills it with SIGKILL.
Killed recordAndKill(const std::filesystem::path& root, const std::vector<std::string>& options,
                     double killAfter) {
    std::vector<std::string> arguments = {"qv-record", "--root", root.string(), "--seconds", "60"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string program = test::toolPath("qv-record");
    const pid_t child = fork();
    if (child == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Killed result;
    std::optional<Clock::time_point> started;
    for (int i = 0; i < 3000 && !started; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
            if (std::filesystem::exists(entry.path() / "metadata.json")) {
                started = Clock::now();
                result.session = entry.path();
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    if (started) {
        std::this_thread::sleep_until(*started + std::chrono::duration<double>(killAfter));
    }
    const auto killed = Clock::now();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!started) {
        ADD_FAILURE() << "qv-record did not start";
        return {};
    }
    result.ranFor = std::chrono::duration<double>(killed - *started).count();
    result.started = *started;
    result.killed = killed;
    return result;
}

class KilledRecording : public testing::TestWithParam<KillCase> {};

} // namespace

// Whatever the screen does, a kill loses at most the last second of the screen recording, and the
// pointer samples, input events, sound and metadata saved while recording survive as well.
TEST_P(KilledRecording, EveryFileKeepsAllButItsLastSecond) {
    const KillCase& c = GetParam();
    TestWindow window({.x = 0, .y = 0, .width = c.screen == Screen::animated ? 1920 : 400, .height = 1080});
    window.showColour(0x305080);
    window.sync();
    std::jthread changer;
    if (c.screen == Screen::animated) {
        window.animate(30);
    } else if (c.screen == Screen::changingOncePerSecond) {
        changer = std::jthread([&window](std::stop_token stop) {
            for (uint32_t i = 0; !stop.stop_requested(); ++i) {
                window.showColour(i % 2 ? 0x305080 : 0x806030);
                for (int k = 0; k < 100 && !stop.stop_requested(); ++k) {
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
    }
    const bool input = std::find(c.options.begin(), c.options.end(), "--input") != c.options.end();
    // Each key press as the typist sent it: when xdotool was started and when it had returned (the key
    // was in the X server by then). A loaded machine may take far longer than the pause between keys.
    struct Sent {
        Clock::time_point began;
        Clock::time_point done;
    };
    std::mutex sentLock;
    std::vector<Sent> sent;
    std::jthread typist;
    if (input) {
        typist = std::jthread([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const auto began = Clock::now();
                test::runCommand("xdotool key shift");
                {
                    std::lock_guard guard(sentLock);
                    sent.push_back({began, Clock::now()});
                }
                std::this_thread::sleep_for(150ms);
            }
        });
    }

    TemporaryFolder root;
    const Killed killed = recordAndKill(root.path(), c.options, c.killAfter);
    changer = {};
    typist = {};
    ASSERT_FALSE(killed.session.empty());
    const double kept = killed.ranFor - kAllowedLoss;

    const auto frames = probePackets(killed.session / "display.mov");
    ASSERT_FALSE(frames.empty()) << "the screen recording kept no frame";
    EXPECT_GE(frames.back().pts, kept) << "display.mov lost more than a second";
    EXPECT_LE(frames.back().pts, killed.ranFor + 0.1);

    const Json metadata = readJsonFile(killed.session / "metadata.json");
    EXPECT_EQ(metadata["width"], 1920);
    EXPECT_EQ(metadata["fps"], 30);

    for (const auto& option : c.options) {
        if (option == "--cursor" && !input) { // polled 120 times a second
            EXPECT_FALSE(std::filesystem::exists(killed.session / "cursor.json"));
            const Json samples = readJsonLines(killed.session / kCursorJournalFileName);
            ASSERT_FALSE(samples.empty());
            EXPECT_GE(samples.back()["t"].get<double>(), kept) << "pointer samples lost";
        } else if (option == "--input") {
            // The last key that was in the X server kAllowedLoss before the kill must be in the journal. Its
            // time there is no earlier than when xdotool was started, counted from when the metadata was
            // seen (the recording's clock started before that, so the bound errs on the lenient side).
            std::optional<double> lastKept;
            for (const Sent& key : sent) {
                if (key.done <= killed.killed - std::chrono::duration<double>(kAllowedLoss)) {
                    lastKept = std::chrono::duration<double>(key.began - killed.started).count();
                }
            }
            const Json events = readJsonLines(killed.session / kInputJournalFileName);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back()["type"].get<std::string>().substr(0, 3), "key");
            ASSERT_TRUE(lastKept.has_value()) << "no key was sent " << kAllowedLoss << " s before the kill";
            EXPECT_GE(events.back()["t"].get<double>(), *lastKept)
                << "input events lost: " << sent.size() << " keys sent";
        } else if (option == "--mic") {
            const auto sound = probePackets(killed.session / "mic.m4a", "a");
            ASSERT_FALSE(sound.empty());
            EXPECT_GE(sound.back().pts, kept) << "mic.m4a lost more than a second";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ScreensAndMoments, KilledRecording,
    testing::Values(KillCase{"StillEarly", Screen::still, 1.6, {"--cursor"}},
                    KillCase{"StillLater", Screen::still, 5.3, {"--cursor", "--mic"}},
                    KillCase{
                        "OncePerSecondEarly", Screen::changingOncePerSecond, 2.7, {"--cursor", "--input"}},
                    KillCase{"OncePerSecondLater", Screen::changingOncePerSecond, 6.4, {"--mic", "--input"}},
                    KillCase{"Animated", Screen::animated, 3.5, {"--cursor", "--mic"}}),
    [](const testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

// A folder left by a killed recording opens and exports: the pointer comes from the journal, and the tools
// say what is missing.
TEST(InterruptedRecording, AKilledSessionStillExports) {
    TestWindow window({.x = 100, .y = 100, .width = 400, .height = 300});
    window.showColour(0x208040);
    window.sync();
    TemporaryFolder root;
    const Killed killed = recordAndKill(root.path(), {"--cursor"}, 2.0);
    ASSERT_FALSE(killed.session.empty());
    const std::string session = test::shellQuote(killed.session.string());

    int rc = 0;
    const std::string composition =
        test::runCommand(test::toolPath("qv-composition") + " " + session + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << composition;
    EXPECT_NE(
        composition.find("qv-composition: note: The recording did not stop cleanly: \"cursor.json\" is "
                         "missing, and the pointer samples saved while recording (\"cursor.jsonl\") are "
                         "used instead."),
        std::string::npos)
        << composition;

    const std::string exported = test::runCommand(test::toolPath("qv-export") + " " + session + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << exported;
    const auto at = exported.find("output ");
    ASSERT_NE(at, std::string::npos) << exported;
    const auto output = exported.substr(at + 7, exported.find('\n', at) - at - 7);
    const auto frames = probePackets(output);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.back().pts, killed.ranFor - kAllowedLoss - 0.05);
}

// A disk that fills during a recording stops it with the file and the reason, exit status 1, and leaves
// readable files.
TEST(InterruptedRecording, AFullDiskStopsTheRecordingAndSaysWhy) {
    TemporaryFolder folder;
    const test::SmallDisk small(folder.path() / "small-disk", "3m");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error();
    }
    const auto& disk = small.path();

    TestWindow animation({.x = 0, .y = 0, .width = 1920, .height = 1080});
    animation.animate(60);
    const auto errors = folder.path() / "stderr.txt";
    int rc = 0;
    // Long enough for the disk to fill however few frames a loaded machine captures (12 Mbit/s at 60
    // frames a second fill it in 2 s): a recording that ends by itself went on after the disk was full.
    std::string out = test::runCommand(
        test::toolPath("qv-record") + " --root " + test::shellQuote(disk.string()) +
            " --seconds 120 --fps 60 --cursor --input 2>" + test::shellQuote(errors.string()),
        &rc);
    const std::string message = test::readTextFile(errors);
    EXPECT_EQ(rc, 1) << "the recording went on after the disk was full: " << message;
    EXPECT_NE(message.find("Quorvane stopped the recording because \""), std::string::npos) << message;
    EXPECT_NE(message.find("\" couldn't be written: No space left on device."), std::string::npos) << message;

    const std::filesystem::path session = test::printedFolder(out);
    ASSERT_TRUE(std::filesystem::is_directory(session)) << out;
    EXPECT_FALSE(probePackets(session / "display.mov").empty()) << "display.mov is not readable";
    EXPECT_EQ(readJsonFile(session / "metadata.json")["fps"], 60);
    // The pointer files were finished after the media files were cut back to their last whole fragments,
    // in the room the recording held back for them (the disk may have filled on a journal's write, which
    // leaves no media tail to cut).
    for (const char* name : {"cursor.json", "input.json"}) {
        EXPECT_NO_THROW(readJsonFile(session / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(session / kCursorJournalFileName));
    EXPECT_FALSE(std::filesystem::exists(session / kInputJournalFileName));

    // Copied to a disk with room, it exports.
    const auto copy = folder.path() / "copy";
    std::filesystem::copy(session, copy, std::filesystem::copy_options::recursive);
    const std::string exported =
        test::runCommand(test::toolPath("qv-export") + " " + test::shellQuote(copy.string()) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << exported;
}

} // namespace qv
