#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The build folder: QV_BUILD_DIR when the environment has it, else three levels above this test
// executable (<build>/tests/model/test_model_unit).
std::filesystem::path buildDir() {
    if (const char* dir = std::getenv("QV_BUILD_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs qv-timeline with `input` on stdin, collecting stdout, stderr and the exit code.
Result runTool(const std::string& arguments, const std::string& input) {
    const std::filesystem::path tool = buildDir() / "tools" / "qv-timeline";
    char inputPath[] = "/tmp/qv-timeline-in-XXXXXX";
    const int fd = ::mkstemp(inputPath);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(inputPath) << input;
    const std::string errPath = std::string(inputPath) + ".err";
    const std::string command =
        quoted(tool.string()) + " " + arguments + " < " + inputPath + " 2>" + quoted(errPath);
    Result result;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            result.out.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream errFile(errPath);
    result.err.assign(std::istreambuf_iterator<char>(errFile), std::istreambuf_iterator<char>());
    std::filesystem::remove(inputPath);
    std::filesystem::remove(errPath);
    return result;
}

} // namespace

TEST(QvTimeline, CommandsRefusalsAndBadInput) {
    const std::string tenSeconds = R"({"keptRanges": [{"startSeconds": 0, "durationSeconds": 10}]})";
    const std::string twoRanges =
        R"({"keptRanges": [{"startSeconds": 0, "durationSeconds": 4}, {"startSeconds": 6, "durationSeconds": 4,
            "playbackRate": 2}]})";
    const std::string tail =
        R"(],"motionBlur":{"samples":16,"shutter":1.0},"zoomRanges":[],"zoomRangesAuthored":false})";
    struct Case {
        std::string arguments;
        std::string input;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"split --at 4 --duration 10 --min 0.0333", tenSeconds, 0,
         R"({"keptRanges":[{"durationSeconds":4.0,"playbackRate":1.0,"startSeconds":0.0},)"
         R"({"durationSeconds":6.0,"playbackRate":1.0,"startSeconds":4.0})" +
             tail + "\n"},
        {"split --at 0.01 --duration 10 --min 0.0333", tenSeconds, 0, "null\n"},
        {"normalize --duration 8 --min 0", tenSeconds, 0,
         R"({"keptRanges":[{"durationSeconds":8.0,"playbackRate":1.0,"startSeconds":0.0})" + tail + "\n"},
        {"normalize --duration 0", tenSeconds, 0, "null\n"},
        {"remove --index 0 --duration 10", tenSeconds, 0, "null\n"},
        {"remove --index 0 --duration 10 --min-edited 3", twoRanges, 0, "null\n"},
        {"remove --index 0 --duration 10", twoRanges, 0,
         R"({"keptRanges":[{"durationSeconds":4.0,"playbackRate":2.0,"startSeconds":6.0})" + tail + "\n"},
        {"rate --index 0 --rate inf --duration 10", tenSeconds, 0,
         R"({"keptRanges":[{"durationSeconds":10.0,"playbackRate":1.0,"startSeconds":0.0})" + tail + "\n"},
        {"rate --index 3 --rate 2 --duration 10", tenSeconds, 0, "null\n"},
        {"source-time --at 5", twoRanges, 0, "8.0\n"},
        {"source-time --at 6.5", twoRanges, 0, "null\n"},
        {"edited-time --at 5", twoRanges, 0, "null\n"},
        {"edited-time --at 10", twoRanges, 0, "6.0\n"},
        {"segments", twoRanges, 0,
         R"([{"editedDurationSeconds":4.0,"editedStartSeconds":0.0,"index":0,"playbackRate":1.0,)"
         R"("sourceDurationSeconds":4.0,"sourceStartSeconds":0.0},{"editedDurationSeconds":2.0,)"
         R"("editedStartSeconds":4.0,"index":1,"playbackRate":2.0,"sourceDurationSeconds":4.0,)"
         R"("sourceStartSeconds":6.0}])"
         "\n"},
        // Bad input: exit 2, nothing on stdout.
        {"segments", "not json", 2, ""},
        {"segments", R"({"keptRanges": [{"startSeconds": true, "durationSeconds": 1}]})", 2, ""},
        {"segments", R"({"zoomRanges": []})", 2, ""},
        {"normalize", tenSeconds, 2, ""},
        {"normalize --duration ten", tenSeconds, 2, ""},
        {"remove --index 1.5 --duration 10", tenSeconds, 2, ""},
        {"segments --at 1", tenSeconds, 2, ""},
        {"explode", tenSeconds, 2, ""},
        {"", tenSeconds, 2, ""},
    };
    for (const auto& c : cases) {
        const Result result = runTool(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(result.out, c.out) << c.arguments;
        if (c.exitCode == 2) { // one line naming the problem
            EXPECT_TRUE(result.err.starts_with("qv-timeline: ")) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        } else {
            EXPECT_EQ(result.err, "") << c.arguments;
        }
    }
}
