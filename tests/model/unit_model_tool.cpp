// The qv-model driver: its output for good input and its exit code 2 for bad input.

#include "model/Json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qv {
namespace {

struct ToolRun {
    int exitCode;
    std::string out;
};

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// The build folder: QV_BUILD_DIR when the environment has it, else three levels above this test
// executable (<build>/tests/model/test_model_unit).
std::filesystem::path buildDir() {
    if (const char* dir = std::getenv("QV_BUILD_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

ToolRun runTool(const std::vector<std::string>& args) {
    std::string command = quoted((buildDir() / "tools" / "qv-model").string());
    for (const std::string& arg : args) {
        command += " " + quoted(arg);
    }
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, {}};
    }
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ModelTool, CanvasSize) {
    const ToolRun run = runTool({"canvas-size", "1280x800", "original", "--quality", "720p"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(json::parse(run.out), json::parse(R"({"canvasSize":[1280,800],"boundedSize":[1152,720]})"));
    EXPECT_EQ(json::parse(runTool({"canvas-size", "1081x1081", "wide"}).out)["canvasSize"],
              json::parse("[1922,1080]"));
}

TEST(ModelTool, WebcamRect) {
    const ToolRun run =
        runTool({"webcam-rect", "--canvas", "1920x1080", "--layout",
                 R"({"x":0.8,"y":0.7,"width":0.15,"height":0.25,"mirrored":true,"size":0.25})"});
    ASSERT_EQ(run.exitCode, 0);
    const Json out = json::parse(run.out);
    EXPECT_EQ(out["anchor"], "bottomRight");
    EXPECT_EQ(out["layout"]["y"], 0.71);
    EXPECT_EQ(out["rect"][1], json::parse("[270,270]"));
}

TEST(ModelTool, Permissions) {
    const ToolRun run =
        runTool({"permissions", "--state",
                 R"({"screenRecording":"notDetermined","microphone":"denied","microphoneEnabled":true})"});
    ASSERT_EQ(run.exitCode, 0);
    const Json out = json::parse(run.out);
    EXPECT_EQ(out["isReady"], false);
    EXPECT_EQ(out["blockingMessage"],
              "Screen Recording must be ready before Quorvane can open the recorder.");
    ASSERT_EQ(out["summaries"].size(), 4u);
    EXPECT_EQ(out["summaries"][2]["action"], "openSystemSettings");
    const Json ready =
        json::parse(runTool({"permissions", "--state", R"({"screenRecording":"authorized"})"}).out);
    EXPECT_EQ(ready["isReady"], true);
    EXPECT_FALSE(ready.contains("blockingMessage"));
}

TEST(ModelTool, BadInputExitsTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"unknown"},
        {"canvas-size", "1920", "wide"},
        {"canvas-size", "1920x1080", "Wide"},
        {"canvas-size", "1920x1080", "wide", "--quality", "auto"},
        {"canvas-size", "1920x1080", "wide", "--quality"},
        {"canvas-size", "infx1080", "wide"},
        {"webcam-rect", "--canvas", "1920x1080"},
        {"webcam-rect", "--canvas", "1920x1080", "--layout", "{"},
        {"webcam-rect", "--canvas", "1920x1080", "--layout", R"({"x":0,"y":0,"width":1,"height":1})"},
        {"permissions", "--state", R"({"camera":"granted"})"},
        {"permissions", "--state", R"({"cameraEnabled":"yes"})"},
        {"permissions", "--state", "[]"},
        {"permissions", "--mode", "x"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty());
    }
}

} // namespace
} // namespace qv
