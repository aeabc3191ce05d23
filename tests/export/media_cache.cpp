#include "export/SessionAssetComposer.h"
#include "model/JsonFileWriter.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <regex>

namespace qv {

namespace {

class RenderCache : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        original = new test::TemporaryFolder("cache-original");
        test::makeSession(original->path() / "session");
    }
    static void TearDownTestSuite() { delete original; }
    static inline test::TemporaryFolder* original = nullptr;

    void SetUp() override {
        folder = std::make_unique<test::TemporaryFolder>("cache");
        session = folder->path() / "session";
        std::filesystem::copy(original->path() / "session", session);
        composer = std::make_unique<SessionAssetComposer>(session);
    }

    ExportRenderSignature signature() const {
        SessionBuildConfiguration configuration;
        configuration.webcamOverlayEnabled = true;
        return composer->renderSignature(configuration, *ClipTimelineEdit::identity(3), {320, 180},
                                         MediaTime(1, 30), 3.0);
    }

    // Moves a file's modification time forward, as an editor saving it would.
    void touch(const std::string& name) const {
        const auto path = session / name;
        std::filesystem::last_write_time(path,
                                         std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    }

    // A small movie standing in for a finished export: as long as the signature's clip (3 s) unless told.
    std::filesystem::path finishedExport(const std::string& name,
                                         const std::string& colours = "red,green,blue") const {
        const auto path = session / name;
        test::makeColourVideo(path, colours, 30, "64x48", "-f mp4");
        return path;
    }

    std::unique_ptr<test::TemporaryFolder> folder;
    std::filesystem::path session;
    std::unique_ptr<SessionAssetComposer> composer;
};

std::optional<ThumbnailResult> fakeThumbnail(const std::filesystem::path&) {
    return ThumbnailResult{{0xFF, 0xD8}, 640, 360};
}

} // namespace

TEST_F(RenderCache, KeysAreStableHexDigests) {
    const std::string key = signature().cacheKey();
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
    EXPECT_EQ(SessionAssetComposer(session).renderSignature({}, {}, {1, 1}, {1, 30}, 0).cacheKey(),
              composer->renderSignature({}, {}, {1, 1}, {1, 30}, 0).cacheKey());
    EXPECT_EQ(signature().cacheKey(), key);
    EXPECT_EQ(composer->renderCacheURL(signature()), session / "render-cache" / ("share-" + key + ".mp4"));
}

TEST_F(RenderCache, EveryFieldChangesTheKey) {
    const ExportRenderSignature base = signature();
    ASSERT_TRUE(base.webcamOverlay);
    ASSERT_EQ(base.sourceFiles.size(), 7u);
    using Change = std::function<void(ExportRenderSignature&)>;
    const std::vector<std::pair<const char*, Change>> changes = {
        {"version", [](auto& s) { s.version = 2; }},
        {"exportKind", [](auto& s) { s.exportKind = "save"; }},
        {"backgroundStyle", [](auto& s) { s.backgroundStyle = "Ink"; }},
        {"backgroundPadding", [](auto& s) { s.backgroundPadding = 0.05; }},
        {"screenCornerRadius", [](auto& s) { s.screenCornerRadius = 0.01; }},
        {"backgroundShadowDepth", [](auto& s) { s.backgroundShadowDepth = 0.5; }},
        {"canvasAspectRatio", [](auto& s) { s.canvasAspectRatio = "wide"; }},
        {"customImagePath", [](auto& s) { s.customImagePath = "/tmp/picture.png"; }},
        {"customItem",
         [](auto& s) {
             s.customItem = CustomBackgroundItem{Uuid::random(), CustomBackgroundItem::Solid{"#112233"}};
         }},
        {"cursorConfiguration", [](auto& s) { s.cursorConfiguration.size = 1.5; }},
        {"timelineEdit", [](auto& s) { s.timelineEdit.keptRanges[0].playbackRate = 2; }},
        {"timelineEdit.zoomRangesAuthored", [](auto& s) { s.timelineEdit.zoomRangesAuthored = true; }},
        {"webcamOverlayEnabled", [](auto& s) { s.webcamOverlayEnabled = false; }},
        {"webcamOverlay", [](auto& s) { s.webcamOverlay->x += 0.01; }},
        {"webcamOverlay absent", [](auto& s) { s.webcamOverlay.reset(); }},
        {"exportQuality", [](auto& s) { s.exportQuality = "1080p"; }},
        {"exportFrameRate", [](auto& s) { s.exportFrameRate = "30 fps"; }},
        {"renderSize.width", [](auto& s) { s.renderSize.width = 322; }},
        {"renderSize.height", [](auto& s) { s.renderSize.height = 182; }},
        {"frameDuration.value", [](auto& s) { s.frameDuration.value = 2; }},
        {"frameDuration.timescale", [](auto& s) { s.frameDuration.timescale = 60; }},
        {"durationSeconds", [](auto& s) { s.durationSeconds = 2.5; }},
        {"sourceFiles entry", [](auto& s) { s.sourceFiles.erase("mic.m4a"); }},
        {"sourceFiles path", [](auto& s) { s.sourceFiles["cursor.json"].path += "x"; }},
        {"sourceFiles byteSize", [](auto& s) { s.sourceFiles["cursor.json"].byteSize += 1; }},
        {"sourceFiles modifiedAt", [](auto& s) { s.sourceFiles["cursor.json"].modifiedAt += 0.001; }},
    };
    for (const auto& [name, change] : changes) {
        ExportRenderSignature changed = base;
        change(changed);
        EXPECT_NE(changed.cacheKey(), base.cacheKey()) << name;
    }
}

TEST_F(RenderCache, SignatureValuesFromTheSettings) {
    SessionBuildConfiguration configuration;
    ExportRenderSignature s = composer->renderSignature(configuration, {}, {1, 1}, {1, 30}, 1);
    EXPECT_EQ(s.exportQuality, "Auto");
    EXPECT_EQ(s.exportFrameRate, "Source");
    EXPECT_EQ(s.backgroundStyle, "None");
    EXPECT_EQ(s.canvasAspectRatio, "original");
    EXPECT_FALSE(s.webcamOverlay); // the overlay is off
    configuration.exportFrameRate = FrameRate::fps30;
    configuration.exportQuality = QualityPreset::p1080;
    const ExportRenderSignature t = composer->renderSignature(configuration, {}, {1, 1}, {1, 30}, 1);
    EXPECT_EQ(t.exportFrameRate, "30 fps");
    EXPECT_EQ(t.exportQuality, "1080p");
    EXPECT_NE(t.cacheKey(), s.cacheKey());

    // A custom picture that no longer exists keeps its path but has no fingerprint.
    configuration.customImagePath = (folder->path() / "gone.png").string();
    const ExportRenderSignature u = composer->renderSignature(configuration, {}, {1, 1}, {1, 30}, 1);
    EXPECT_FALSE(u.sourceFiles.count("customBackground"));
    EXPECT_EQ(u.toJson()["customImagePath"], configuration.customImagePath);
    test::writeTextFile(folder->path() / "gone.png", "png");
    const ExportRenderSignature v = composer->renderSignature(configuration, {}, {1, 1}, {1, 30}, 1);
    ASSERT_TRUE(v.sourceFiles.count("customBackground"));
    EXPECT_EQ(v.sourceFiles.at("customBackground").byteSize, 3u);
    // Absent optionals are left out, never written as null.
    EXPECT_FALSE(s.toJson().contains("customImagePath"));
    EXPECT_FALSE(s.toJson().contains("customItem"));
    EXPECT_FALSE(s.toJson().contains("webcamOverlay"));
}

TEST_F(RenderCache, SourceFilesThatChangeTheKey) {
    const std::string key = signature().cacheKey();
    touch("display.mov");
    const std::string afterDisplay = signature().cacheKey();
    EXPECT_NE(afterDisplay, key);

    test::writeTextFile(session / "zoom.json", "[]");
    test::writeTextFile(session / "cursors.json", "{}\n");
    EXPECT_EQ(signature().cacheKey(), afterDisplay); // neither file is fingerprinted
    touch("zoom.json");
    touch("cursors.json");
    EXPECT_EQ(signature().cacheKey(), afterDisplay);

    touch("cursor.json");
    const std::string afterCursor = signature().cacheKey();
    EXPECT_NE(afterCursor, afterDisplay);

    // Rewriting "metadata.json" (as the editor does when it stores an edit) changes it too.
    JsonFileWriter::write(session / "metadata.json", readJsonFile(session / "metadata.json"),
                          json::Style::pretty);
    touch("metadata.json");
    EXPECT_NE(signature().cacheKey(), afterCursor);

    // A missing file has no entry; creating it later changes the key.
    std::filesystem::remove(session / "mic.m4a");
    const ExportRenderSignature without = signature();
    EXPECT_FALSE(without.sourceFiles.count("mic.m4a"));
    test::makeTone(session / "mic.m4a", 440, 1);
    EXPECT_NE(signature().cacheKey(), without.cacheKey());
}

TEST_F(RenderCache, StoreThenFind) {
    const ExportRenderSignature s = signature();
    EXPECT_FALSE(composer->cachedShareExport(s, fakeThumbnail));

    const auto temporary = finishedExport("display.share.mp4");
    const auto stored = composer->storeShareExport(temporary, s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, composer->renderCacheURL(s));
    EXPECT_FALSE(std::filesystem::exists(temporary));

    int thumbnails = 0;
    const auto found = composer->cachedShareExport(s, [&](const std::filesystem::path& file) {
        ++thumbnails;
        EXPECT_EQ(file, *stored);
        return fakeThumbnail(file);
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->videoURL, *stored);
    EXPECT_FALSE(found->shouldDeleteAfterUse);
    EXPECT_EQ(found->thumbnail.width, 640);
    EXPECT_EQ(thumbnails, 1);
    // No thumbnail, no hit.
    EXPECT_FALSE(
        composer->cachedShareExport(s, [](const auto&) { return std::optional<ThumbnailResult>(); }));
}

TEST_F(RenderCache, DamagedEntriesAreNotUsedAndGetReplaced) {
    const ExportRenderSignature s = signature();
    const auto url = composer->renderCacheURL(s);
    std::filesystem::create_directories(url.parent_path());
    test::writeTextFile(url, "");
    EXPECT_FALSE(SessionAssetComposer::isUsableCachedExport(url));
    EXPECT_FALSE(composer->cachedShareExport(s, fakeThumbnail));
    EXPECT_TRUE(std::filesystem::exists(url)); // left where it is
    // An audio-only file is not usable either.
    test::makeTone(session / "tone.m4a", 440, 0.5);
    EXPECT_FALSE(SessionAssetComposer::isUsableCachedExport(session / "tone.m4a"));

    ASSERT_TRUE(composer->storeShareExport(finishedExport("display.share.mp4"), s));
    EXPECT_TRUE(SessionAssetComposer::isUsableCachedExport(url));
    EXPECT_TRUE(composer->cachedShareExport(s, fakeThumbnail));
}

TEST_F(RenderCache, AFileOfAnotherLengthIsNotHandedOut) {
    // A 1-second file under the key of a 3-second clip (as a race between two exports once stored).
    const ExportRenderSignature s = signature();
    ASSERT_TRUE(composer->storeShareExport(finishedExport("short.mp4", "red"), s));
    EXPECT_FALSE(composer->cachedShareExport(s, fakeThumbnail));
    EXPECT_FALSE(SessionAssetComposer::isUsableCachedExport(composer->renderCacheURL(s), s));
    ASSERT_TRUE(composer->storeShareExport(finishedExport("long.mp4", "red,green,blue,white"), s));
    EXPECT_FALSE(composer->cachedShareExport(s, fakeThumbnail));
    // The right length is used, give or take a frame.
    ASSERT_TRUE(composer->storeShareExport(finishedExport("right.mp4"), s));
    EXPECT_TRUE(composer->cachedShareExport(s, fakeThumbnail));
    ExportRenderSignature oneFrameLonger = s;
    oneFrameLonger.durationSeconds = 3.0 + 1.0 / 30;
    ASSERT_TRUE(composer->storeShareExport(finishedExport("frame.mp4"), oneFrameLonger));
    EXPECT_TRUE(composer->cachedShareExport(oneFrameLonger, fakeThumbnail));
}

TEST_F(RenderCache, WithoutAKeyOrAWritableCacheNothingIsStored) {
    ExportRenderSignature broken = signature();
    broken.durationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW(broken.cacheKey(), JsonError);
    EXPECT_THROW(composer->renderCacheURL(broken), JsonError);
    EXPECT_FALSE(composer->cachedShareExport(broken, fakeThumbnail));
    const auto temporary = finishedExport("display.share.mp4");
    EXPECT_FALSE(composer->storeShareExport(temporary, broken));
    EXPECT_TRUE(std::filesystem::exists(temporary));

    // A file where the cache folder should be: the export stays where it is.
    test::writeTextFile(session / "render-cache", "not a folder");
    EXPECT_FALSE(composer->storeShareExport(temporary, signature()));
    EXPECT_TRUE(std::filesystem::exists(temporary));
}

} // namespace qv
