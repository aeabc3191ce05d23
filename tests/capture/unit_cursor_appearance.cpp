#include "capture/CursorAppearanceSampler.h"
#include "model/Json.h"
#include "model/RecordedCursorShape.h"
#include "model/Uuid.h"
#include "platform/PlatformError.h"
#include "x11/X11CursorWatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

X11CursorImage picture(uint32_t colour, std::string name, int hotspot = 1) {
    X11CursorImage image;
    image.width = 2;
    image.height = 3;
    image.hotspotX = hotspot;
    image.hotspotY = hotspot + 1;
    image.name = std::move(name);
    image.argb.assign(6, colour);
    return image;
}

std::vector<RecordedCursorShape> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<RecordedCursorShape> shapes;
    for (std::string line; std::getline(in, line);) {
        shapes.push_back(RecordedCursorShape::fromJson(json::parse(line)));
    }
    return shapes;
}

class CursorAppearanceSamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("qv-appearance-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Without a reachable display the start fails after making the folder and the file, which stay in
    // place: appearances handed in by hand are recorded as the watcher would have.
    void startWithoutDisplay(CursorAppearanceSampler& sampler) {
        EXPECT_THROW(sampler.start(m_folder, ":9999"), PlatformError);
    }

    fs::path m_folder;
};

TEST_F(CursorAppearanceSamplerTest, NamesShapesThroughTheTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"left_ptr", "arrowCursor"},
        {"default", "arrowCursor"},
        {"xterm", "IBeamCursor"},
        {"text", "IBeamCursor"},
        {"vertical-text", "IBeamCursorForVerticalLayout"},
        {"crosshair", "crosshairCursor"},
        {"grabbing", "closedHandCursor"},
        {"openhand", "openHandCursor"},
        {"hand2", "pointingHandCursor"},
        {"pointer", "pointingHandCursor"},
        {"w-resize", "resizeLeftCursor"},
        {"e-resize", "resizeRightCursor"},
        {"sb_h_double_arrow", "resizeLeftRightCursor"},
        {"n-resize", "resizeUpCursor"},
        {"s-resize", "resizeDownCursor"},
        {"size_ver", "resizeUpDownCursor"},
        {"not-allowed", "operationNotAllowedCursor"},
        {"alias", "dragLinkCursor"},
        {"copy", "dragCopyCursor"},
        {"context-menu", "contextualMenuCursor"},
        {"", "customCursor"},
        {"watch", "customCursor"},
        {"XTERM", "customCursor"}, // names are exact
    };
    for (const auto& [name, shape] : cases) {
        EXPECT_EQ(CursorAppearanceSampler::shapeName(name), shape) << name;
    }
}

TEST_F(CursorAppearanceSamplerTest, EachAppearanceGetsOneIdentifierImageAndLine) {
    CursorAppearanceSampler sampler;
    EXPECT_EQ(sampler.currentCursorId(), "unknown");
    startWithoutDisplay(sampler);
    EXPECT_TRUE(fs::is_directory(m_folder / "cursors"));
    EXPECT_TRUE(fs::exists(m_folder / "cursors.json"));

    sampler.tick(picture(0xff000000, "left_ptr"));
    const std::string arrow = sampler.currentCursorId();
    EXPECT_TRUE(Uuid::parse(arrow).has_value());
    EXPECT_EQ(Uuid::parse(arrow)->toString(), arrow) << "upper-case text";

    sampler.tick(picture(0xffffffff, "xterm", 0));
    const std::string beam = sampler.currentCursorId();
    sampler.tick(picture(0xff000000, "left_ptr")); // seen before: reused, nothing written
    EXPECT_EQ(sampler.currentCursorId(), arrow);
    sampler.tick(picture(0xff000000, "wait")); // same picture, other shape: a new appearance
    const std::string custom = sampler.currentCursorId();
    EXPECT_NE(custom, arrow);
    sampler.drainImageQueue();

    const auto lines = readLines(m_folder / "cursors.json");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (RecordedCursorShape{arrow, "arrowCursor", 1, 2, 2, 3}));
    EXPECT_EQ(lines[1], (RecordedCursorShape{beam, "IBeamCursor", 0, 1, 2, 3}));
    EXPECT_EQ(lines[2], (RecordedCursorShape{custom, "customCursor", 1, 2, 2, 3}));
    for (const auto& line : lines) {
        EXPECT_TRUE(fs::is_regular_file(m_folder / "cursors" / (line.id + ".png"))) << line.id;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder / "cursors")) {
        ++files;
    }
    EXPECT_EQ(files, 3u);

    // Keys are sorted and compact on every line.
    std::ifstream in(m_folder / "cursors.json");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.find("{\"height\":3"), 0u) << first;
}

TEST_F(CursorAppearanceSamplerTest, AStartOnTheSameFolderAddsToTheFile) {
    {
        CursorAppearanceSampler sampler;
        startWithoutDisplay(sampler);
        sampler.tick(picture(0xff000000, "left_ptr"));
        sampler.drainImageQueue();
        sampler.stop();
    }
    CursorAppearanceSampler again;
    startWithoutDisplay(again);
    again.tick(picture(0xff000000, "left_ptr"));
    again.drainImageQueue();
    EXPECT_EQ(readLines(m_folder / "cursors.json").size(), 2u);
}

TEST_F(CursorAppearanceSamplerTest, AfterStopImagesAreWrittenButLinesAreNot) {
    CursorAppearanceSampler sampler;
    startWithoutDisplay(sampler);
    sampler.stop();
    sampler.tick(picture(0xff00ff00, "left_ptr"));
    sampler.drainImageQueue();
    EXPECT_TRUE(readLines(m_folder / "cursors.json").empty());
    EXPECT_TRUE(fs::exists(m_folder / "cursors" / (sampler.currentCursorId() + ".png")));
}

TEST_F(CursorAppearanceSamplerTest, AFolderThatCannotBeMadeFailsTheStart) {
    std::ofstream(m_folder / "cursors") << "a file where the folder should be";
    CursorAppearanceSampler sampler;
    EXPECT_THROW(sampler.start(m_folder, ":9999"), fs::filesystem_error);
}

} // namespace
} // namespace qv
