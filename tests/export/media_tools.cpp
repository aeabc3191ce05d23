#include "model/Json.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <regex>

namespace qv {

namespace {

std::filesystem::path tool(const char* name) {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return std::filesystem::path(dir && *dir ? dir : QV_BUILD_DIR) / "tools" / name;
}

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run(const std::string& command) {
    ToolRun r;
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

} // namespace

TEST_F(Tools, CompositionPrintsTheBuild) {
    const auto edit = folder->path() / "edit.json";
    const auto settings = folder->path() / "settings.json";
    test::writeTextFile(edit, R"({"keptRanges": [{"startSeconds": 2, "durationSeconds": 1},
                                                 {"startSeconds": 0, "durationSeconds": 1, "playbackRate": 2}]})");
    test::writeTextFile(settings, R"({"backgroundStyle": "Ink", "exportFrameRate": "60 fps",
                                     "webcamOverlayEnabled": true, "exportQuality": "720p"})");
    const ToolRun r =
        run(tool("qv-composition").string() + " " + session() + " --edit " + test::shellQuote(edit.string()) +
            " --settings " + test::shellQuote(settings.string()));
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
    ToolRun r = run(tool("qv-composition").string() + " " + session() + " --settings " +
                    test::shellQuote(settings.string()));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("backgroundStlye"), std::string::npos) << r.out;

    r = run(tool("qv-composition").string() + " " + test::shellQuote((folder->path() / "nothing").string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "qv-composition: The recording is missing its main display track.\n");
}

TEST_F(Tools, ConvertWritesTheFileAndReportsProgress) {
    const auto out = folder->path() / "converted.mp4";
    const ToolRun r =
        run(tool("qv-convert").string() + " " + session() + " " + test::shellQuote(out.string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, 11), "progress 0\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 11), "progress 1\n");
    EXPECT_EQ(test::probeMedia(out)["streams"][0]["codec_name"], "h264");
}

} // namespace qv
