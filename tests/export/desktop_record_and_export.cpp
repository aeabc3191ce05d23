// End to end on the private desktop: qv-record films an animated window with the microphone, system
// audio and the pointer, qv-export renders the session, ffprobe reads what came out.
#include "export/SessionAssetComposer.h"
#include "export/SessionAssetWriterExporter.h"
#include "model/JsonFileWriter.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TestWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

namespace qv {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string tool(const char* name) {
    const char* build = std::getenv("QV_BUILD_DIR");
    return test::shellQuote(std::string(build && *build ? build : QV_BUILD_DIR) + "/tools/" + name);
}

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run(const std::string& command) {
    ToolRun r;
    r.out = test::runCommand(command, &r.status);
    return r;
}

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

double number(const Json& value) {
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

const Json* streamOf(const Json& probe, const char* type) {
    for (const Json& stream : probe["streams"]) {
        if (stream.value("codec_type", "") == type) {
            return &stream;
        }
    }
    return nullptr;
}

class RecordAndExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new test::TemporaryFolder("qv-record-export");
        test::TestWindow::Options options;
        options.x = 100;
        options.y = 80;
        options.width = 800;
        options.height = 500;
        test::TestWindow window(options);
        window.animate(30);
        window.sync();
        const ToolRun r = run(tool("qv-record") + " --root " + test::shellQuote(root->path().string()) +
                              " --seconds 3 --quality 720p --mic --system-audio --cursor 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        session = test::printedFolder(r.out);
    }
    static void TearDownTestSuite() { delete root; }

    static inline test::TemporaryFolder* root = nullptr;
    static inline fs::path session;

    static ToolRun exportSession(const std::string& options = "") {
        return run(tool("qv-export") + " " + test::shellQuote(session.string()) + " " + options +
                   " 2>/dev/null");
    }
};

} // namespace

TEST_F(RecordAndExport, ExportsTheRecordingAndReusesTheCache) {
    ASSERT_TRUE(fs::is_directory(session)) << session;
    for (const char* file : {"display.mov", "mic.m4a", "system-audio.m4a", "cursor.json", "metadata.json"}) {
        EXPECT_TRUE(fs::exists(session / file)) << file;
    }
    const double recorded = number(test::probeMedia(session / "display.mov")["format"]["duration"]);
    ASSERT_GT(recorded, 2.0);

    const ToolRun first = exportSession();
    ASSERT_EQ(first.status, 0) << first.out;
    const auto made = fields(first.out);
    EXPECT_EQ(made.at("thumbnail"), "640x360");
    EXPECT_EQ(made.at("cacheHit"), "false");
    EXPECT_EQ(made.at("deleteAfterUse"), "false");
    const fs::path output = made.at("output");
    EXPECT_EQ(output.parent_path(), session / "render-cache");
    EXPECT_TRUE(test::shareTemporaries(session).empty());

    const Json probe = test::probeMedia(output);
    const Json* video = streamOf(probe, "video");
    const Json* audio = streamOf(probe, "audio");
    ASSERT_TRUE(video && audio) << probe.dump(1);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["profile"], "High");
    EXPECT_EQ((*video)["width"], 1280);
    EXPECT_EQ((*video)["height"], 720);
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    EXPECT_EQ((*video)["color_space"], "bt709");
    EXPECT_EQ((*video)["color_primaries"], "bt709");
    EXPECT_EQ((*video)["color_transfer"], "bt709");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    EXPECT_NEAR(number((*video)["duration"]), recorded, 1.0 / 30 + 0.001);
    EXPECT_NEAR(number((*audio)["duration"]), recorded, 0.1);

    const ToolRun second = exportSession();
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(fields(second.out).at("cacheHit"), "true");
    EXPECT_EQ(fields(second.out).at("output"), output.string());
}

TEST_F(RecordAndExport, ACutShortensTheExport) {
    const double recorded = number(test::probeMedia(session / "display.mov")["format"]["duration"]);
    const fs::path cut = root->path() / "cut";
    fs::copy(session, cut, fs::copy_options::recursive);
    fs::remove_all(cut / "render-cache");
    ClipTimelineEdit edit;
    edit.keptRanges = {{0, 1, 1}, {2, recorded - 2, 1}};
    Json metadata = readJsonFile(cut / "metadata.json");
    metadata["timelineEdit"] = edit.toJson();
    JsonFileWriter::write(cut / "metadata.json", metadata, json::Style::pretty);

    const ToolRun r = run(tool("qv-export") + " " + test::shellQuote(cut.string()) + " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(fields(r.out).at("cacheHit"), "false");
    const Json probe = test::probeMedia(fields(r.out).at("output"));
    EXPECT_NEAR(number((*streamOf(probe, "video"))["duration"]), recorded - 1, 1.0 / 30 + 0.001);
    EXPECT_NEAR(number((*streamOf(probe, "audio"))["duration"]), recorded - 1, 0.1);
}

TEST_F(RecordAndExport, AnM4vOutputIsRefused) {
    const SessionAssetComposer composer(session);
    SessionAssetWriterExporter exporter(composer.buildAsset(std::nullopt, {}), session / "clip.m4v", {});
    try {
        exporter.run();
        ADD_FAILURE() << "an m4v output was written";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "This recording format can't be exported with the current settings.");
    }
    EXPECT_FALSE(fs::exists(session / "clip.m4v"));
}

TEST_F(RecordAndExport, AFullDiskFailsWithinSecondsAndLeavesNothing) {
    // The session's folder takes no more than 64 KiB per file (writes beyond fail with EFBIG), so the
    // export fails mid-way. A new frame rate makes it a new render rather than a cache hit.
    const auto started = Clock::now();
    const ToolRun r = run("bash -c " +
                          test::shellQuote("trap '' XFSZ; ulimit -f 64; exec " + tool("qv-export") + " " +
                                           test::shellQuote(session.string()) + " --fps 60") +
                          " 2>&1 >/dev/null");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("qv-export: "), std::string::npos) << r.out;
    EXPECT_TRUE(test::shareTemporaries(session).empty());
    for (const auto& entry : fs::directory_iterator(session)) {
        EXPECT_EQ(entry.path().filename().string().find(".finishing"), std::string::npos) << entry.path();
    }
}

} // namespace qv
