// qv-scene on a generated session folder: one frame state per output frame, the automatic zoom ranges,
// and the readers' defaults for missing or broken files.
#include "model/Json.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv {
namespace {

std::string tool() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return test::shellQuote(
        (std::filesystem::path(dir && *dir ? dir : QV_BUILD_DIR) / "tools" / "qv-scene").string());
}

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run(const std::string& arguments) {
    ToolRun r;
    r.out = test::runCommand(tool() + " " + arguments + " 2>&1", &r.status);
    return r;
}

std::vector<Json> lines(const std::string& text) {
    std::vector<Json> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(json::parse(line));
    }
    return result;
}

class SceneTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TemporaryFolder("scene-tool");
        test::makeSession(folder->path() / "session", "--seconds 4");
    }
    static void TearDownTestSuite() { delete folder; }
    static inline test::TemporaryFolder* folder = nullptr;
    static std::string session() { return test::shellQuote((folder->path() / "session").string()); }
};

TEST_F(SceneTool, DumpPrintsOneFrameStatePerOutputFrame) {
    const ToolRun r = run("dump " + session() + " --size 640x360 --fps 10");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto frames = lines(r.out);
    ASSERT_EQ(frames.size(), 40u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i]["version"], 4);
        EXPECT_NEAR(frames[i]["editedTime"].get<double>(), static_cast<double>(i) / 10, 1e-12);
        EXPECT_EQ(frames[i]["renderSize"], Json::array({640.0, 360.0}));
        EXPECT_GE(frames[i]["shutter"].size(), 1u);
    }
    // The fixture's pointer is on screen at the start; its three clicks make one automatic zoom range.
    EXPECT_TRUE(frames[0].contains("cursor"));
    EXPECT_EQ(frames[0]["screen"]["rect"], Json::parse("[[0.0, 0.0], [640.0, 360.0]]"));
    bool zoomed = false;
    for (const auto& f : frames) {
        zoomed = zoomed || f["zoomState"]["isActive"].get<bool>();
    }
    EXPECT_TRUE(zoomed);

    // An edit and settings: 1 s kept at double speed gives 0.5 s; a padded background moves the screen.
    const auto edit = folder->path() / "edit.json";
    const auto settings = folder->path() / "settings.json";
    test::writeTextFile(edit,
                        R"({"keptRanges": [{"startSeconds": 1, "durationSeconds": 1, "playbackRate": 2}]})");
    test::writeTextFile(settings, R"({"backgroundStyle": "Ink", "backgroundPadding": 0.1,
                                     "cursorConfiguration": {"clickRippleIntensity": 1}})");
    const ToolRun edited =
        run("dump " + session() + " --size 320x180 --fps 30 --edit " + test::shellQuote(edit.string()) +
            " --config " + test::shellQuote(settings.string()));
    ASSERT_EQ(edited.status, 0) << edited.out;
    const auto editedFrames = lines(edited.out);
    ASSERT_EQ(editedFrames.size(), 15u);
    EXPECT_EQ(editedFrames[0]["sourceTime"], 1.0);
    EXPECT_EQ(editedFrames[0]["contentRect"], Json::parse("[[32.0, 18.0], [256.0, 144.0]]"));
}

TEST_F(SceneTool, AutozoomPrintsTheRanges) {
    const ToolRun r = run("autozoom " + session());
    ASSERT_EQ(r.status, 0) << r.out;
    const Json ranges = json::parse(r.out);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0]["mode"], "auto");
    EXPECT_EQ(ranges[0]["isAuto"], true);
    EXPECT_NEAR(ranges[0]["startTime"].get<double>(), 0.8 - 0.3, 1e-9); // first click at 20 % of 4 s
}

TEST_F(SceneTool, BrokenFilesFallBackAndBadArgumentsAreRefused) {
    test::TemporaryFolder broken("scene-tool-broken");
    test::makeSession(broken.path(), "--seconds 2 --no-webcam --no-audio");
    test::writeTextFile(broken.path() / "cursor.json", "{not json");
    test::writeTextFile(broken.path() / "input.json", "42");
    test::writeTextFile(broken.path() / "metadata.json", "[]");
    const std::string quoted = test::shellQuote(broken.path().string());
    const ToolRun r = run("dump " + quoted + " --size 320x180 --fps 5");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto frames = lines(r.out);
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_FALSE(frames[3].contains("cursor"));
    EXPECT_FALSE(frames[3]["zoomState"]["isActive"].get<bool>());
    const ToolRun zoom = run("autozoom " + quoted);
    ASSERT_EQ(zoom.status, 0) << zoom.out;
    EXPECT_EQ(json::parse(zoom.out), Json::array());

    EXPECT_EQ(run("dump " + quoted + " --size 320x100 --fps 5").status, 2);
    EXPECT_EQ(run("dump " + quoted + " --size 320x180 --fps 0").status, 2);
    EXPECT_EQ(run("dump " + quoted + " --fps 5").status, 2);
    EXPECT_EQ(run("frames " + quoted).status, 2);
    const ToolRun missing =
        run("dump " + test::shellQuote((broken.path() / "nothing").string()) + " --size 2x2 --fps 1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("qv-scene: "), std::string::npos);
}

} // namespace
} // namespace qv
