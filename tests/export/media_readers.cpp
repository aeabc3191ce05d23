#include "export/SessionAssetComposer.h"
#include "model/JsonFileWriter.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace qv {

namespace {

// One session folder made by make-session for the whole suite; each case works on a copy.
class SessionReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture = new test::TemporaryFolder("readers");
        test::makeSession(fixture->path() / "session");
    }
    static void TearDownTestSuite() { delete fixture; }
    static inline test::TemporaryFolder* fixture = nullptr;

    std::filesystem::path copySession(const std::string& name) {
        const auto target = fixture->path() / name;
        std::filesystem::remove_all(target);
        std::filesystem::copy(fixture->path() / "session", target);
        return target;
    }
};

Json metadataOf(const std::filesystem::path& session) {
    return readJsonFile(session / "metadata.json");
}

void writeMetadata(const std::filesystem::path& session, const Json& value) {
    JsonFileWriter::write(session / "metadata.json", value, json::Style::pretty);
}

} // namespace

// Every reader on variants of one session folder: each variant changes "metadata.json" or removes files.
TEST_F(SessionReaders, ReadersTakeWhatIsUsableAndFallBackOtherwise) {
    struct Expectation {
        MediaTime frameDuration;
        Size captureSize; // with the fallback 111 × 222
        bool webcamSwitch;
        std::optional<double> layoutX; // none: no layout
        bool companionMedia;
        std::vector<ClipEditRange> keptRanges; // of loadTimelineEdit(3)
    };
    const std::vector<ClipEditRange> whole{{0, 3, 1}};
    const double storedX = 0.763125;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
        Expectation expected;
    };
    auto editMetadata = [](std::function<void(Json&)> edit) {
        return [edit](const std::filesystem::path& s) {
            Json m = metadataOf(s);
            edit(m);
            writeMetadata(s, m);
        };
    };
    const std::vector<Case> cases = {
        {"as recorded", [](auto&) {}, {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"no metadata.json",
         [](auto& s) { std::filesystem::remove(s / "metadata.json"); },
         {{1, 30}, {111, 222}, true, 0.78, true, whole}},
        {"metadata.json not JSON",
         [](auto& s) { test::writeTextFile(s / "metadata.json", "{\"fps\": 60,"); },
         {{1, 30}, {111, 222}, true, 0.78, true, whole}},
        {"metadata.json an array",
         [](auto& s) { test::writeTextFile(s / "metadata.json", "[{\"fps\": 60}]"); },
         {{1, 30}, {111, 222}, true, 0.78, true, whole}},
        {"fps 60",
         editMetadata([](Json& m) { m["fps"] = 60; }),
         {{1, 60}, {320, 180}, true, storedX, true, whole}},
        {"fps as text",
         editMetadata([](Json& m) { m["fps"] = "60"; }),
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"fps 0",
         editMetadata([](Json& m) { m["fps"] = 0; }),
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"fps 29.97",
         editMetadata([](Json& m) { m["fps"] = 29.97; }),
         {{1, 29}, {320, 180}, true, storedX, true, whole}},
        {"width only",
         editMetadata([](Json& m) {
             m["width"] = 3024;
             m.erase("height");
         }),
         {{1, 30}, {3024, 222}, true, storedX, true, whole}},
        {"negative width",
         editMetadata([](Json& m) { m["width"] = -5; }),
         {{1, 30}, {-5, 180}, true, storedX, true, whole}},
        {"width as boolean",
         editMetadata([](Json& m) { m["width"] = true; }),
         {{1, 30}, {111, 180}, true, storedX, true, whole}},
        {"switch off",
         editMetadata([](Json& m) { m["webcamOverlayEnabled"] = false; }),
         {{1, 30}, {320, 180}, false, storedX, true, whole}},
        {"switch 0",
         editMetadata([](Json& m) { m["webcamOverlayEnabled"] = 0; }),
         {{1, 30}, {320, 180}, false, storedX, true, whole}},
        {"switch 2",
         editMetadata([](Json& m) { m["webcamOverlayEnabled"] = 2; }),
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"switch as text",
         editMetadata([](Json& m) { m["webcamOverlayEnabled"] = "no"; }),
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"stored edit",
         editMetadata([](Json& m) {
             m["timelineEdit"] = {
                 {"keptRanges", {{{"startSeconds", 1}, {"durationSeconds", 1}, {"playbackRate", 2}}}}};
         }),
         {{1, 30}, {320, 180}, true, storedX, true, {{1, 1, 2}}}},
        {"stored edit beyond the end",
         editMetadata([](Json& m) {
             m["timelineEdit"] = {{"keptRanges", {{{"startSeconds", 5}, {"durationSeconds", 1}}}}};
         }),
         {{1, 30}, {320, 180}, true, storedX, true, {}}},
        {"stored edit broken",
         editMetadata([](Json& m) {
             m["timelineEdit"] = {{"keptRanges", "all"}};
         }),
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"stored edit of nothing",
         editMetadata([](Json& m) {
             m["timelineEdit"] = {{"keptRanges", {{{"startSeconds", 1}, {"durationSeconds", 0}}}}};
         }),
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"no webcam file, stored layout",
         [](auto& s) { std::filesystem::remove(s / "webcam.mp4"); },
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"no webcam at all",
         [](auto& s) {
             std::filesystem::remove(s / "webcam.mp4");
             Json m = metadataOf(s);
             m.erase("webcamOverlay");
             writeMetadata(s, m);
         },
         {{1, 30}, {320, 180}, true, std::nullopt, true, whole}},
        {"only system audio",
         [](auto& s) {
             std::filesystem::remove(s / "webcam.mp4");
             std::filesystem::remove(s / "mic.m4a");
         },
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
        {"no companion media",
         [](auto& s) {
             for (const char* f : {"webcam.mp4", "mic.m4a", "system-audio.m4a"}) {
                 std::filesystem::remove(s / f);
             }
         },
         {{1, 30}, {320, 180}, true, storedX, false, whole}},
        {"no display recording",
         [](auto& s) {
             std::filesystem::remove(s / "display.mov");
             Json m = metadataOf(s);
             m.erase("fps");
             writeMetadata(s, m);
         },
         {{1, 30}, {320, 180}, true, storedX, true, whole}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = copySession("case" + std::to_string(n++));
        c.change(session);
        const SessionAssetComposer composer(session);
        const Expectation& e = c.expected;
        std::optional<MediaTrackInfo> track;
        if (auto asset = MediaAsset::openIfReadable(composer.finalVideoURL())) {
            track = asset->firstVideoTrack();
        }
        EXPECT_EQ(composer.loadFrameRate(track), e.frameDuration);
        EXPECT_DOUBLE_EQ(composer.sourceVideoInfo(), e.frameDuration.seconds());
        EXPECT_EQ(composer.loadCaptureSize({111, 222}), e.captureSize);
        EXPECT_EQ(composer.loadWebcamOverlayEnabled(), e.webcamSwitch);
        const auto layout = composer.loadWebcamOverlayLayout();
        EXPECT_EQ(layout.has_value(), e.layoutX.has_value());
        if (layout && e.layoutX) {
            EXPECT_DOUBLE_EQ(layout->x, *e.layoutX);
        }
        EXPECT_EQ(composer.hasCompanionMedia(), e.companionMedia);
        const auto edit = composer.loadTimelineEdit(3.0);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->keptRanges, e.keptRanges);
    }
}

TEST_F(SessionReaders, DefaultLayoutAndEditLimits) {
    const auto session = copySession("defaults");
    std::filesystem::remove(session / "metadata.json");
    const SessionAssetComposer composer(session);
    const auto layout = composer.loadWebcamOverlayLayout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->x, 0.78);
    EXPECT_EQ(layout->y, 0.74);
    EXPECT_EQ(layout->width, 0.18);
    EXPECT_EQ(layout->height, 0.18);
    EXPECT_TRUE(layout->mirrored);
    EXPECT_EQ(layout->frameType, WebcamOverlayFrameType::square);
    EXPECT_EQ(layout->roundness, 0.68);
    EXPECT_EQ(layout->size, 0.31999999999999995);
    EXPECT_NE(layout->size, 0.32);

    // A recording of 1e-6 s or less has no edit at all; a given edit that normalises to nothing neither.
    EXPECT_FALSE(composer.loadTimelineEdit(1e-6));
    ClipTimelineEdit empty;
    empty.keptRanges = {{1, 0, 1}};
    EXPECT_FALSE(composer.loadNormalizedTimelineEdit(empty, 3.0));
    // A given edit wins over the stored one and is normalised.
    ClipTimelineEdit given;
    given.keptRanges = {{2, 5, 9}};
    const auto normalized = composer.loadNormalizedTimelineEdit(given, 3.0);
    ASSERT_TRUE(normalized);
    EXPECT_EQ(normalized->keptRanges, (std::vector<ClipEditRange>{{2, 1, 5}}));
}

TEST_F(SessionReaders, PreviewLayoutUsesTheGivenControls) {
    const auto session = copySession("preview");
    Json m = metadataOf(session);
    m["width"] = 1920;
    m["height"] = 1080;
    m["webcamOverlay"]["mirrored"] = false;
    writeMetadata(session, m);
    const SessionAssetComposer composer(session);
    auto layout = composer.loadPreviewWebcamOverlay(WebcamOverlayAnchor::bottomRight,
                                                    WebcamOverlayFrameType::square, 0.25, 0.4);
    ASSERT_TRUE(layout);
    EXPECT_DOUBLE_EQ(layout->width, 270.0 / 1920.0);
    EXPECT_DOUBLE_EQ(layout->height, 0.25);
    EXPECT_DOUBLE_EQ(layout->x, 0.96 - 0.140625);
    EXPECT_DOUBLE_EQ(layout->y, 0.71);
    EXPECT_FALSE(layout->mirrored);
    EXPECT_DOUBLE_EQ(layout->roundness, 0.4);
    layout = composer.loadPreviewWebcamOverlay(WebcamOverlayAnchor::topLeft, WebcamOverlayFrameType::square,
                                               0.9, 2);
    ASSERT_TRUE(layout);
    EXPECT_DOUBLE_EQ(layout->size, 0.5);
    EXPECT_DOUBLE_EQ(layout->roundness, 1.0);

    std::filesystem::remove(session / "webcam.mp4");
    m.erase("webcamOverlay");
    writeMetadata(session, m);
    EXPECT_FALSE(composer.loadPreviewWebcamOverlay(WebcamOverlayAnchor::topLeft,
                                                   WebcamOverlayFrameType::square, 0.25, 0.5));
}

} // namespace qv
