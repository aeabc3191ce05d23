#include "model/JsonFileWriter.h"
#include "model/RecordedCursorSample.h"
#include "model/RecordedCursorShape.h"

#include "tests/support/PointerDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::movePointer;
using test::movePointerWithMotion;
using test::waitUntil;
using test::xdotool;

// Runs a command and returns its standard output.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The first session folder that the sampler has started writing into.
std::optional<fs::path> startedSession(const fs::path& root) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        if (fs::exists(entry.path() / "cursors.json")) {
            return entry.path();
        }
    }
    return std::nullopt;
}

TEST(QvRecordPointer, RecordsCursorShapesAndInputOfARegion) {
    test::X11TestWindow cover(test::X11TestWindow::cover()); // clicks never reach the bare desktop
    const fs::path root = fs::temp_directory_path() / ("qv-record-pointer-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    movePointer(50, 50);

    const std::string command = std::string(QV_BUILD_DIR) + "/tools/qv-record --root " + root.string() +
                                " --seconds 4 --mode region --region 200,100,800,600 --cursor --input";
    auto recording = std::async(std::launch::async, [&] { return output(command); });
    ASSERT_TRUE(waitUntil([&] { return startedSession(root).has_value(); }, 30s));
    std::this_thread::sleep_for(300ms); // the input recorder starts last

    movePointerWithMotion(200, 100);  // the region's top-left corner
    movePointerWithMotion(1000, 700); // its bottom-right corner
    movePointer(600, 400);
    xdotool("click 1");
    const fs::path session = fs::path(recording.get());
    ASSERT_TRUE(fs::is_directory(session)) << session;

    const auto samples = decodeRecordedCursorSamples(readJsonFile(session / "cursor.json"));
    ASSERT_GE(samples.size(), 4u);
    EXPECT_EQ(samples[0].x, 0.0);
    EXPECT_EQ(samples[0].y, 0.0);
    EXPECT_EQ(samples[1].x, 1.0);
    EXPECT_EQ(samples[1].y, 1.0);
    EXPECT_EQ(samples[2].x, 0.5);
    EXPECT_EQ(samples[2].y, 0.5);
    for (const auto& sample : samples) {
        EXPECT_TRUE(sample.cursorId.has_value());
    }

    std::ifstream lines(session / "cursors.json");
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const auto shape = RecordedCursorShape::fromJson(json::parse(line));
    EXPECT_TRUE(fs::exists(session / "cursors" / (shape.id + ".png")));

    const Json input = readJsonFile(session / "input.json");
    ASSERT_EQ(input.size(), 2u) << input.dump();
    EXPECT_EQ(input[0]["type"], "leftDown");
    EXPECT_EQ(input[0]["x"], 600.0);
    EXPECT_EQ(input[0]["y"], 1080.0 - 400.0);
    EXPECT_EQ(input[1]["type"], "leftUp");

    const Json metadata = readJsonFile(session / "metadata.json");
    EXPECT_TRUE(metadata.contains("captureGeometryEvents"));
    fs::remove_all(root);
}

} // namespace
} // namespace qv
