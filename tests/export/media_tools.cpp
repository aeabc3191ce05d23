#include "export/SessionExportGuard.h"
#include "model/Json.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace qv {

namespace {

struct ToolOutput {
    int status = -1;
    std::string out;
};

ToolOutput runTool(const std::string& command) {
    ToolOutput r;
    r.out = test::runCommand(command + " 2>&1", &r.status);
    return r;
}

class Tools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TemporaryFolder("tools");
        test::makeSession(folder->path() / "session");
    }
    static void TearDownTestSuite() { delete folder; }
    static inline test::TemporaryFolder* folder = nullptr;
    static std::string session() { return test::shellQuote((folder->path() / "session").string()); }
};

// A tool running in its own process, its stdout and stderr going to files.
class Spawned {
public:
    Spawned(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& outputs) {
        m_out = outputs.string() + ".out";
        m_err = outputs.string() + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        m_started = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (m_started && !m_status) {
            wait();
        }
    }
    bool started() const { return m_started; }
    bool running() {
        int status = 0;
        if (m_status || ::waitpid(m_pid, &status, WNOHANG) == 0) {
            return !m_status;
        }
        m_status = status;
        return false;
    }
    int wait() {
        if (!m_status) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_status = status;
        }
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
    }
    std::string out() const { return readAll(m_out); }
    std::string err() const { return readAll(m_err); }

private:
    static std::string readAll(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    pid_t m_pid = -1;
    bool m_started = false;
    std::optional<int> m_status;
    std::string m_out, m_err;
};

// qv-export's "key value" lines.
std::map<std::string, std::string> fields(const std::string& out) {
    std::map<std::string, std::string> result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto space = line.find(' ');
        if (space != std::string::npos) {
            result[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return result;
}

} // namespace

TEST_F(Tools, ExportsOfOneSessionInTwoProcessesTakeTurns) {
    // A session converted as it is (no cursor, no companion media), so no GPU is needed.
    const test::TemporaryFolder scratch("tools-race");
    const auto s = scratch / "session";
    test::makeSession(s, "--no-webcam --no-audio --seconds 3");
    std::filesystem::remove(s / "cursor.json");

    std::vector<std::unique_ptr<Spawned>> exports;
    {
        // While this process exports the session, the others wait for it.
        const SessionExportGuard busy(s);
        for (int i = 0; i < 2; ++i) {
            exports.push_back(std::make_unique<Spawned>(test::toolPath("qv-export"),
                                                        std::vector<std::string>{s.string()},
                                                        scratch / ("export" + std::to_string(i))));
            ASSERT_TRUE(exports.back()->started());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (auto& e : exports) {
            EXPECT_TRUE(e->running()) << e->out() << e->err();
        }
    }
    // Then they run one after the other: one renders into the cache, the other finds it there.
    int hits = 0;
    std::set<std::string> outputs;
    for (auto& e : exports) {
        ASSERT_EQ(e->wait(), 0) << e->err();
        const auto f = fields(e->out());
        hits += f.at("cacheHit") == "true";
        EXPECT_EQ(f.at("deleteAfterUse"), "false");
        outputs.insert(f.at("output"));
    }
    EXPECT_EQ(hits, 1);
    ASSERT_EQ(outputs.size(), 1u);
    const auto cached = std::filesystem::path(*outputs.begin());
    EXPECT_EQ(cached.parent_path(), s / "render-cache");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s / "render-cache"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(test::shareTemporaries(s).empty());
    EXPECT_NEAR(std::stod(test::probeMedia(cached)["format"]["duration"].get<std::string>()),
                std::stod(test::probeMedia(s / "display.mov")["format"]["duration"].get<std::string>()),
                1.0 / 30);
}

TEST_F(Tools, LibraryMessagesStayQuietUnlessAsked) {
    // A movie file without its index: FFmpeg's demuxer says "moov atom not found" on opening it.
    const test::TemporaryFolder scratch("tools-log");
    const auto s = scratch / "session";
    std::filesystem::create_directories(s);
    {
        std::ofstream damaged(s / "display.mov", std::ios::binary);
        const char ftyp[] = {0,   0,   0, 20, 'f', 't', 'y', 'p', 'q', 't',
                             ' ', ' ', 0, 0,  0,   0,   'q', 't', ' ', ' '};
        damaged.write(ftyp, sizeof ftyp);
        const char mdat[] = {0, 0, 0, 16, 'm', 'd', 'a', 't', 1, 2, 3, 4, 5, 6, 7, 8};
        damaged.write(mdat, sizeof mdat);
    }
    const std::string command = test::toolPath("qv-convert") + " " + test::shellQuote(s.string()) + " " +
                                test::shellQuote((scratch / "out.mp4").string());
    const ToolOutput quiet = runTool("env -u QUORVANE_LOG " + command);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "qv-convert: The recording is missing its main display track.\n");

    const ToolOutput asked = runTool("QUORVANE_LOG=debug " + command);
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.out.find("quorvane: ffmpeg: "), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find("moov atom not found"), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find("qv-convert: The recording is missing its main display track.\n"),
              std::string::npos)
        << asked.out;
}

TEST_F(Tools, CompositionPrintsTheBuild) {
    const auto edit = folder->path() / "edit.json";
    const auto settings = folder->path() / "settings.json";
    test::writeTextFile(edit, R"({"keptRanges": [{"startSeconds": 2, "durationSeconds": 1},
                                                 {"startSeconds": 0, "durationSeconds": 1, "playbackRate": 2}]})");
    test::writeTextFile(settings, R"({"backgroundStyle": "Ink", "exportFrameRate": "60 fps",
                                     "webcamOverlayEnabled": true, "exportQuality": "720p"})");
    const ToolOutput r =
        runTool(test::toolPath("qv-composition") + " " + session() + " --edit " +
                test::shellQuote(edit.string()) + " --settings " + test::shellQuote(settings.string()));
    ASSERT_EQ(r.status, 0) << r.out;
    const Json out = json::parse(r.out);
    EXPECT_EQ(out["renderSize"], Json::array({320.0, 180.0}));
    EXPECT_EQ(out["frameDuration"], (Json{{"value", 1}, {"timescale", 60}}));
    EXPECT_EQ(out["duration"], 1.5);
    EXPECT_EQ(out["timelineEdit"]["keptRanges"][0]["startSeconds"], 0.0);
    ASSERT_EQ(out["tracks"].size(), 4u); // display, webcam, microphone, system audio
    EXPECT_EQ(out["tracks"][0]["segments"][0], (Json{{"sourceStart", 0},
                                                     {"sourceDuration", 600},
                                                     {"compositionStart", 0},
                                                     {"compositionDuration", 300},
                                                     {"rate", 2.0}}));
    EXPECT_EQ(out["tracks"][0]["segments"][1]["compositionStart"], 300);
    EXPECT_EQ(out["webcamTrack"], 2);
    EXPECT_EQ(out["audioMix"], Json::array({3, 4}));
    EXPECT_TRUE(std::regex_match(out["cacheKey"].get<std::string>(), std::regex("[0-9a-f]{64}")));
}

TEST_F(Tools, CompositionRefusesBadInput) {
    const auto settings = folder->path() / "typo.json";
    test::writeTextFile(settings, R"({"backgroundStlye": "Ink"})");
    ToolOutput r = runTool(test::toolPath("qv-composition") + " " + session() + " --settings " +
                           test::shellQuote(settings.string()));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("backgroundStlye"), std::string::npos) << r.out;

    r = runTool(test::toolPath("qv-composition") + " " +
                test::shellQuote((folder->path() / "nothing").string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "qv-composition: The recording is missing its main display track.\n");
}

TEST_F(Tools, ConvertWritesTheFileAndReportsProgress) {
    const auto out = folder->path() / "converted.mp4";
    const ToolOutput r =
        runTool(test::toolPath("qv-convert") + " " + session() + " " + test::shellQuote(out.string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, 11), "progress 0\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 11), "progress 1\n");
    EXPECT_EQ(test::probeMedia(out)["streams"][0]["codec_name"], "h264");
}

} // namespace qv
