// The editor's pieces that need no media: names and titles (the title as typed), the playhead clamp,
// the camera overlay's shape options, the clip page address, the copy into Downloads and the
// read-modify-write of metadata.json.

#include "editor/DownloadsCopy.h"
#include "editor/EditorPlayback.h"
#include "editor/EditorPresentation.h"
#include "editor/EditorStartingValues.h"
#include "editor/EditorTitleText.h"
#include "editor/EditorViewModel.h"
#include "editor/SessionMetadataStore.h"
#include "model/JsonFileWriter.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(ClipSourceLabel, ByModeAndWindow) {
    struct Case {
        RecordingMode mode;
        std::optional<RecordedWindowName> window;
        QString label;
    };
    const std::vector<Case> cases{
        {RecordingMode::screen, std::nullopt, "Screen"},
        {RecordingMode::region, RecordedWindowName{QString("Files"), "x"}, "Fragment"},
        {RecordingMode::window, std::nullopt, "Window"},
        {RecordingMode::window, RecordedWindowName{QString("Files"), "Home"}, "Files - Home"},
        {RecordingMode::window, RecordedWindowName{QString("Files"), " \n\t "}, "Files"},
        {RecordingMode::window, RecordedWindowName{std::nullopt, "Home"}, "Window - Home"},
        {RecordingMode::window, RecordedWindowName{QString(""), ""}, "Window"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clipSourceLabel(c.mode, c.window), c.label) << c.label.toStdString();
    }
}

TEST(EditorTitleText, LineBreaksBecomeSpacesAndTheCutKeepsWholeCharacters) {
    struct Case {
        QString input;
        QString title;
    };
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const Case cases[] = {
        {QStringLiteral("one\ntwo"), QStringLiteral("one two")},
        {QStringLiteral("one\r\ntwo"), QStringLiteral("one two")},
        {QStringLiteral("one\rtwo"), QStringLiteral("one two")},
        {QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QStringLiteral("c"),
         QStringLiteral("a b c")},
        {QStringLiteral("\n\n"), QStringLiteral("  ")},
        {QStringLiteral("  kept as typed  "), QStringLiteral("  kept as typed  ")},
        {QString(250, u'x'), QString(200, u'x')},
        {QString(199, u'x') + family + QStringLiteral("y"), QString(199, u'x') + family},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(previewTitleFromInput(c.input), c.title) << c.input.toStdString();
    }
}

TEST(EditorPlayback, ClampTimeToDuration) {
    struct Case {
        double time, duration;
        bool reset;
        double expected;
    };
    const double tick = 1.0 / 60;
    const std::vector<Case> cases{
        {1.5, 3, true, 0},    {NAN, 3, false, 0},      {-3, 3, false, 0},
        {1.5, 3, false, 1.5}, {3, 3, false, 3 - tick}, {7, 3, false, 3 - tick},
        {7, 0, false, 7},     {0.01, 0.01, false, 0},  {2, NAN, false, 2},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(EditorPlayback::clampTimeToDuration(c.time, c.duration, c.reset), c.expected)
            << c.time << " in " << c.duration;
    }
}

TEST(WebcamShape, ShownAndChosen) {
    using F = WebcamOverlayFrameType;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(shownWebcamShape(F::square, 0.85), QStringLiteral("circle"));
    EXPECT_EQ(shownWebcamShape(F::square, 1.0), QStringLiteral("circle"));
    EXPECT_EQ(shownWebcamShape(F::square, 0.849), QStringLiteral("rounded"));
    EXPECT_EQ(shownWebcamShape(F::square, nan), QStringLiteral("rounded"));
    EXPECT_EQ(shownWebcamShape(F::rectangle, 0.1), QStringLiteral("pill"));
    EXPECT_EQ(shownWebcamShape(F::rectangle, 1.0), QStringLiteral("pill"));

    struct Case {
        const char* option;
        F frame;
        double roundness;
    };
    for (const Case& c : {Case{"circle", F::square, 1.0}, Case{"rounded", F::square, 0.68},
                          Case{"pill", F::rectangle, 1.0}}) {
        const auto choice = webcamShapeChoice(QString::fromLatin1(c.option));
        ASSERT_TRUE(choice) << c.option;
        EXPECT_EQ(choice->frameType, c.frame) << c.option;
        EXPECT_EQ(choice->roundness, c.roundness) << c.option;
    }
    EXPECT_FALSE(webcamShapeChoice(QStringLiteral("square")));
}

TEST(ClipPageAddress, OneEncodedSegmentOnTheWebApplicationsOrigin) {
    const QUrl base("https://web.example/app");
    EXPECT_EQ(EditorViewModel::clipPageAddress(base, "clip-1"), QUrl("https://web.example/app/clips/clip-1"));
    const auto tricky = EditorViewModel::clipPageAddress(base, "../../evil?x=1#y");
    ASSERT_TRUE(tricky);
    EXPECT_EQ(tricky->host(), "web.example");
    const QString path = tricky->path(QUrl::FullyEncoded);
    EXPECT_TRUE(path.startsWith("/app/clips/..%2F..%2Fevil%3F")) << path.toStdString();
    EXPECT_EQ(path.count('/'), 3) << path.toStdString();
    EXPECT_TRUE(tricky->query().isEmpty());
    EXPECT_TRUE(tricky->fragment().isEmpty());
    EXPECT_FALSE(EditorViewModel::clipPageAddress(base, ".."));
    EXPECT_FALSE(EditorViewModel::clipPageAddress(base, "."));
    EXPECT_FALSE(EditorViewModel::clipPageAddress(base, ""));
    EXPECT_FALSE(EditorViewModel::clipPageAddress(QUrl("file:///etc"), "clip-1"));
    EXPECT_FALSE(EditorViewModel::clipPageAddress(QUrl("javascript:alert(1)"), "clip-1"));
}

TEST(DownloadsCopy, NamedByTimeWithCounterAndNeverReplaces) {
    test::TemporaryFolder scratch("downloads");
    const fs::path source = scratch / "render.mp4";
    test::writeTextFile(source, "movie");
    const fs::path plain = scratch / "render";
    test::writeTextFile(plain, "no extension");
    const fs::path target = scratch / "Downloads";
    fs::create_directories(target);
    const QDateTime at(QDate(2025, 3, 1), QTime(10, 15, 30));

    EXPECT_EQ(saveRecordingCopyToDownloads(source, target, at), target / "quorvane-2025-03-01-101530.mp4");
    EXPECT_EQ(saveRecordingCopyToDownloads(source, target, at), target / "quorvane-2025-03-01-101530-2.mp4");
    EXPECT_EQ(saveRecordingCopyToDownloads(plain, target, at), target / "quorvane-2025-03-01-101530-3.mp4");
    std::ifstream first(target / "quorvane-2025-03-01-101530.mp4");
    std::string text;
    std::getline(first, text);
    EXPECT_EQ(text, "movie");

    EXPECT_THROW(saveRecordingCopyToDownloads(scratch / "missing.mp4", target, at), fs::filesystem_error);
    EXPECT_THROW(saveRecordingCopyToDownloads(source, scratch / "no-such-folder", at), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(scratch / "no-such-folder"));
}

TEST(DownloadsCopy, FolderFromTheEnvironment) {
    test::TemporaryFolder scratch("downloads-env");
    const fs::path folder = scratch / "made" / "Downloads";
    ::setenv("XDG_DOWNLOAD_DIR", folder.c_str(), 1);
    EXPECT_EQ(downloadsFolder(), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    ::unsetenv("XDG_DOWNLOAD_DIR");
}

struct MetadataStoreTest : ::testing::Test {
    test::TemporaryFolder scratch{"metadata"};
    SessionMetadataStore store{scratch.path()};
    fs::path file = scratch / "metadata.json";

    ClipTimelineEdit identity(double d) { return *ClipTimelineEdit::identity(d); }
};

TEST_F(MetadataStoreTest, KeepsTheRecordingsKeysAndWritesSortedPrettyJson) {
    test::writeTextFile(file, R"({"width": 320, "height": 180, "captureGeometryEvents": [{"time": 0}]})");
    ClipTimelineEdit edit = identity(3);
    edit.keptRanges = {{0, 1, 1}, {2, 1, 1}};
    ASSERT_TRUE(store.persistTimelineEdit(edit, 3));
    const Json stored = readJsonFile(file);
    EXPECT_EQ(stored["width"], 320);
    EXPECT_EQ(stored["captureGeometryEvents"][0]["time"], 0);
    EXPECT_EQ(stored["timelineEdit"], edit.toJson());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("{\n  \"captureGeometryEvents\"", 0), 0u) << text;
    EXPECT_LT(text.find("\"height\""), text.find("\"timelineEdit\""));
}

TEST_F(MetadataStoreTest, UneditedClipHasNoTimelineEdit) {
    struct Case {
        const char* name;
        std::function<void(ClipTimelineEdit&)> change;
        bool stored;
    };
    const std::vector<Case> cases{
        {"identity", [](ClipTimelineEdit&) {}, false},
        {"identity, other motion blur", [](ClipTimelineEdit& e) { e.motionBlur.samples = 4; }, false},
        {"zoom region",
         [](ClipTimelineEdit& e) {
             e.zoomRanges.push_back(ZoomRange{Uuid::random(), 1, 2});
         },
         true},
        {"all zooms removed by the user", [](ClipTimelineEdit& e) { e.zoomRangesAuthored = true; }, true},
        {"cut", [](ClipTimelineEdit& e) { e.keptRanges[0].durationSeconds = 2; }, true},
        {"not finite", [](ClipTimelineEdit& e) { e.keptRanges[0].durationSeconds = NAN; }, false},
    };
    for (const Case& c : cases) {
        test::writeTextFile(file, R"({"timelineEdit": {"old": true}, "fps": 30})");
        ClipTimelineEdit edit = identity(3);
        c.change(edit);
        EXPECT_TRUE(store.persistTimelineEdit(edit, 3)) << c.name;
        const Json stored = readJsonFile(file);
        EXPECT_EQ(stored.contains("timelineEdit"), c.stored) << c.name;
        EXPECT_EQ(stored["fps"], 30) << c.name;
    }
}

TEST_F(MetadataStoreTest, MissingOrGarbledFileStartsEmptyButAnUnreadableOneIsLeftAlone) {
    ASSERT_TRUE(store.persistWebcamOverlayEnabled(false));
    EXPECT_EQ(readJsonFile(file), (Json{{"webcamOverlayEnabled", false}}));

    test::writeTextFile(file, "[1, 2");
    ASSERT_TRUE(store.persistWebcamOverlayEnabled(true));
    EXPECT_EQ(readJsonFile(file), (Json{{"webcamOverlayEnabled", true}}));

    fs::remove(file);
    fs::create_directory(file); // an I/O error, not a missing file
    EXPECT_FALSE(store.persistWebcamOverlayEnabled(true));
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(MetadataStoreTest, WebcamShapeAndCursorForms) {
    struct Case {
        WebcamOverlayFrameType type;
        double roundness;
        const char* shape;
    };
    for (const Case& c : std::vector<Case>{{WebcamOverlayFrameType::square, 1.0, "circle"},
                                           {WebcamOverlayFrameType::square, 0.99, "roundedSquare"},
                                           {WebcamOverlayFrameType::rectangle, 1.0, "roundedSquare"}}) {
        WebcamOverlayLayout layout;
        layout.x = 0.7;
        layout.y = 0.6;
        layout.width = 0.2;
        layout.height = 0.3;
        layout.frameType = c.type;
        layout.roundness = c.roundness;
        ASSERT_TRUE(store.persistWebcamOverlay(layout));
        const Json stored = readJsonFile(file)["webcamOverlay"];
        EXPECT_EQ(stored["shape"], c.shape);
        for (const char* key : {"x", "y", "width", "height", "mirrored", "frameType", "roundness", "size"}) {
            EXPECT_TRUE(stored.contains(key)) << key;
        }
    }
    CursorEditConfiguration cursor;
    cursor.hideNotMovingCursorAfterMs.reset();
    ASSERT_TRUE(store.persistCursorConfiguration(cursor));
    const Json stored = readJsonFile(file)["cursorEdit"];
    EXPECT_FALSE(stored.contains("hideNotMovingCursorAfterMs"));
    EXPECT_TRUE(stored.contains("clickRippleIntensity"));
}

} // namespace
} // namespace qv
