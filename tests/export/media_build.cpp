#include "export/SessionAssetComposer.h"
#include "export/SessionAssetComposerError.h"
#include "media/AudioMixGraph.h"
#include "media/VideoFrameSource.h"
#include "model/JsonFileWriter.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

namespace qv {

namespace {

class SessionBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture = new test::TemporaryFolder("build");
        test::makeSession(fixture->path() / "session");
    }
    static void TearDownTestSuite() { delete fixture; }
    static inline test::TemporaryFolder* fixture = nullptr;
    static inline int copies = 0;

    static std::filesystem::path original() { return fixture->path() / "session"; }
    std::filesystem::path copySession() {
        const auto target = fixture->path() / ("copy" + std::to_string(copies++));
        std::filesystem::copy(original(), target);
        return target;
    }
    static void editMetadata(const std::filesystem::path& session, const std::function<void(Json&)>& edit) {
        Json m = readJsonFile(session / "metadata.json");
        edit(m);
        JsonFileWriter::write(session / "metadata.json", m, json::Style::pretty);
    }
};

std::string buildError(const SessionAssetComposer& composer, const std::optional<ClipTimelineEdit>& edit,
                       const SessionBuildConfiguration& configuration = {}) {
    try {
        composer.buildAsset(edit, configuration);
    } catch (const SessionAssetComposerError& error) {
        return error.what();
    }
    return "";
}

ClipTimelineEdit editOf(std::vector<ClipEditRange> ranges) {
    ClipTimelineEdit edit;
    edit.keptRanges = std::move(ranges);
    return edit;
}

char colourAt(const PixelBuffer& p) {
    const uint8_t* px = p.row(p.height() / 2) + (p.width() / 2) * 4;
    const int b = px[0], g = px[1], r = px[2];
    if (r > 200 && g < 60 && b < 60) {
        return 'r';
    }
    if (g > 200 && r < 60 && b < 60) {
        return 'g';
    }
    if (b > 200 && r < 60 && g < 60) {
        return 'b';
    }
    return '?';
}

std::vector<float> mixOf(const BuiltSessionAsset& asset) {
    AudioMixGraph graph(asset.composition, *asset.audioMix);
    std::vector<float> out(static_cast<size_t>(graph.lengthInFrames()) * 2);
    size_t done = 0;
    while (size_t n = graph.read(out.data() + done * 2, 4096)) {
        done += n;
    }
    return out;
}

} // namespace

TEST_F(SessionBuild, TheRecordingAsRecorded) {
    const SessionAssetComposer composer(original());
    const BuiltSessionAsset asset = composer.buildAsset(std::nullopt, {});
    EXPECT_EQ(asset.composition.duration(), MediaTime(1800, 600));
    EXPECT_EQ(asset.renderSize, (Size{320, 180}));
    EXPECT_EQ(asset.frameDuration, MediaTime(1, 30));
    EXPECT_EQ(asset.videoComposition.frameDuration, MediaTime(1, 30));
    EXPECT_EQ(asset.videoComposition.renderSize, (Size{320, 180}));
    EXPECT_EQ(asset.timelineEdit.keptRanges, (std::vector<ClipEditRange>{{0, 3, 1}}));
    EXPECT_DOUBLE_EQ(asset.evaluator.renderFPS, 30);
    EXPECT_TRUE(asset.evaluator.cursorOverlay);
    EXPECT_TRUE(asset.evaluator.zoomTimeline); // automatic ranges from the three clicks
    EXPECT_FALSE(asset.webcamTrack);
    // mic.m4a and system-audio.m4a; the display recording has no sound.
    ASSERT_TRUE(asset.audioMix);
    ASSERT_EQ(asset.audioMix->inputParameters.size(), 2u);
    EXPECT_EQ(asset.composition.tracks(MediaKind::audio).size(), 2u);
    const auto& instruction = asset.videoComposition.instructions.at(0);
    EXPECT_EQ(instruction.sourceTrackIDs, std::vector<int>{asset.displayTrack});
    EXPECT_EQ(instruction.timeRangeDuration, asset.composition.duration());
    ASSERT_TRUE(instruction.backgroundImage);
    EXPECT_EQ(instruction.backgroundImage->width(), 320);
    EXPECT_TRUE(instruction.screenTransform.isIdentity());
    EXPECT_FALSE(instruction.webcamTrackID);
    EXPECT_TRUE(instruction.webcamTransform.isIdentity());
    EXPECT_EQ(asset.scene.background.style, BackgroundStyle::none);
}

TEST_F(SessionBuild, EditedFramesComeInTheNormalisedOrder) {
    const SessionAssetComposer composer(original());
    // Normalised, the ranges are sorted by start: 0.5 s of red at twice the speed, then 1 s of blue.
    const BuiltSessionAsset asset = composer.buildAsset(editOf({{2, 1, 1}, {0, 1, 2}}), {});
    EXPECT_EQ(asset.timelineEdit.keptRanges, (std::vector<ClipEditRange>{{0, 1, 2}, {2, 1, 1}}));
    VideoFrameSource frames(asset.composition, asset.displayTrack);
    std::string seen;
    for (MediaTime t = MediaTime::zero(); t < asset.composition.duration(); t = t + asset.frameDuration) {
        const auto frame = frames.frame(t);
        ASSERT_TRUE(frame);
        seen += colourAt(*frame->pixels);
    }
    EXPECT_EQ(seen, std::string(15, 'r') + std::string(30, 'b'));
}

TEST_F(SessionBuild, RefusalsCarryTheirTexts) {
    const SessionAssetComposer composer(original());
    EXPECT_EQ(buildError(composer, editOf({{0, 0, 1}, {1, 0, 1}})), "The edited timeline is empty.");
    // Ranges past the end normalise to an edit without kept ranges: an empty composition.
    const BuiltSessionAsset empty = composer.buildAsset(editOf({{5, 1, 1}}), {});
    EXPECT_EQ(empty.composition.duration(), MediaTime::zero());
    EXPECT_TRUE(empty.timelineEdit.keptRanges.empty());

    const auto noVideo = copySession();
    test::makeTone(noVideo / "display.mov", 440, 1.0);
    EXPECT_EQ(buildError(SessionAssetComposer(noVideo), std::nullopt),
              "The recording is missing its main display track.");
    std::filesystem::remove(noVideo / "display.mov");
    EXPECT_EQ(buildError(SessionAssetComposer(noVideo), std::nullopt),
              "The recording is missing its main display track.");
}

// A hand-edited size must not make the renderers allocate absurd pictures.
TEST_F(SessionBuild, UnusableStoredSizesFailTheBuild) {
    const std::string refused = "The recording's size can't be rendered.";
    struct Case {
        const char* text; // the "width" value as written in the file
        bool refusedBuild;
    };
    const Case cases[] = {
        {"1e9", true}, {"20000", true},  {"0", true},    {"-320", true},   {"1", true},
        {"2", false},  {"16384", false}, {"640", false}, {"1e400", false}, // beyond a double: the file does
                                                                           // not parse, so every key takes
                                                                           // its default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto session = copySession();
        std::ifstream in(session / "metadata.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("\"width\": 320");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 12, std::string("\"width\": ") + c.text);
        test::writeTextFile(session / "metadata.json", text);
        const std::string error = buildError(SessionAssetComposer(session), std::nullopt);
        EXPECT_EQ(error, c.refusedBuild ? refused : "");
    }
}

TEST_F(SessionBuild, StaticStateFollowsThePresentationSettings) {
    const SessionAssetComposer composer(original());
    struct Case {
        BackgroundStyle style;
        double padding, radius, depth;
        Rect screen;
        double cornerRadius;
        std::optional<float> shadowAlpha;
    };
    const Case cases[] = {
        {BackgroundStyle::none, 0.1, 0.03, 0.8, {0, 0, 320, 180}, 0, std::nullopt},
        {BackgroundStyle::solidInk, 0.5, 0.1, 0.5, {64, 36, 192, 108}, 0.04 * 180, 0.55f},
        {BackgroundStyle::solidInk, 0.1, 0.03, 3, {32, 18, 256, 144}, 0.03 * 180, 0.95f},
        {BackgroundStyle::solidInk, -1, -1, 0.001, {0, 0, 320, 180}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SessionBuildConfiguration configuration;
        configuration.backgroundStyle = c.style;
        configuration.backgroundPadding = c.padding;
        configuration.screenCornerRadius = c.radius;
        configuration.backgroundShadowDepth = c.depth;
        const SceneStaticState s = composer.buildAsset(std::nullopt, configuration).evaluator.staticState;
        SCOPED_TRACE(testing::Message() << c.padding << " " << c.radius << " " << c.depth);
        EXPECT_EQ(s.screen.rect, c.screen);
        EXPECT_DOUBLE_EQ(s.screen.cornerRadius, c.cornerRadius);
        EXPECT_EQ(s.screen.presentationRect, c.style == BackgroundStyle::none ? s.screen.rect : s.canvasRect);
        EXPECT_EQ(s.screen.shadow.has_value(), c.shadowAlpha.has_value());
        if (s.screen.shadow && c.shadowAlpha) {
            EXPECT_FLOAT_EQ(s.screen.shadow->color[3], *c.shadowAlpha);
            EXPECT_DOUBLE_EQ(s.screen.shadow->blur, 18);
            EXPECT_DOUBLE_EQ(s.screen.shadow->offsetY, 3.6);
        }
    }
}

TEST_F(SessionBuild, CanvasQualityAndFrameRate) {
    const SessionAssetComposer composer(original());
    SessionBuildConfiguration configuration;
    configuration.canvasAspectRatio = CanvasAspectRatio::square;
    configuration.exportQuality = QualityPreset::p720;
    configuration.exportFrameRate = FrameRate::fps60;
    BuiltSessionAsset asset = composer.buildAsset(std::nullopt, configuration);
    EXPECT_EQ(asset.renderSize, (Size{320, 320}));
    EXPECT_EQ(asset.frameDuration, MediaTime(1, 60));
    EXPECT_DOUBLE_EQ(asset.evaluator.renderFPS, 30); // the scene follows the recording
    configuration.exportFrameRate = FrameRate::fps30;
    EXPECT_EQ(composer.buildAsset(std::nullopt, configuration).frameDuration, MediaTime(1, 30));
}

TEST_F(SessionBuild, WebcamTrackAndPlacement) {
    SessionBuildConfiguration on;
    on.webcamOverlayEnabled = true;
    const BuiltSessionAsset shown = SessionAssetComposer(original()).buildAsset(std::nullopt, on);
    ASSERT_TRUE(shown.webcamTrack);
    EXPECT_EQ(shown.composition.track(*shown.webcamTrack)->segments,
              shown.composition.track(shown.displayTrack)->segments);
    EXPECT_EQ(shown.videoComposition.instructions[0].sourceTrackIDs,
              (std::vector<int>{shown.displayTrack, *shown.webcamTrack}));
    ASSERT_TRUE(shown.evaluator.staticState.webcam);
    const WebcamFrameState& webcam = *shown.evaluator.staticState.webcam;
    EXPECT_GT(webcam.rect.width(), 1);
    EXPECT_LE(webcam.rect.maxX(), 320);
    EXPECT_LE(webcam.rect.maxY(), 180);

    const BuiltSessionAsset hidden = SessionAssetComposer(original()).buildAsset(std::nullopt, {});
    EXPECT_FALSE(hidden.webcamTrack);
    EXPECT_FALSE(hidden.evaluator.staticState.webcam);

    // A stored layout without the webcam file: a placement but no picture.
    const auto session = copySession();
    std::filesystem::remove(session / "webcam.mp4");
    const BuiltSessionAsset placed = SessionAssetComposer(session).buildAsset(std::nullopt, on);
    EXPECT_FALSE(placed.webcamTrack);
    EXPECT_TRUE(placed.evaluator.staticState.webcam);
}

TEST_F(SessionBuild, NoGeometryEventsMeansNoCursor) {
    const auto session = copySession();
    editMetadata(session, [](Json& m) { m.erase("captureGeometryEvents"); });
    EXPECT_FALSE(SessionAssetComposer(session).buildAsset(std::nullopt, {}).evaluator.cursorOverlay);
}

TEST_F(SessionBuild, AudioTracksShareTheDisplayBoundariesAndMixAtRecordedLevel) {
    const SessionAssetComposer composer(original());
    const BuiltSessionAsset asset = composer.buildAsset(editOf({{0, 1, 1}, {2, 1, 0.5}}), {});
    for (const CompositionTrack* track : asset.composition.tracks(MediaKind::audio)) {
        EXPECT_EQ(track->segments, asset.composition.track(asset.displayTrack)->segments);
    }
    // The mix is the plain sum of the microphone alone and the system audio alone.
    const std::vector<float> both = mixOf(asset);
    BuiltSessionAsset micOnly = asset;
    micOnly.audioMix->inputParameters.resize(1);
    BuiltSessionAsset systemOnly = asset;
    systemOnly.audioMix->inputParameters.erase(systemOnly.audioMix->inputParameters.begin());
    const std::vector<float> mic = mixOf(micOnly);
    const std::vector<float> system = mixOf(systemOnly);
    ASSERT_EQ(both.size(), 48000u * 3 * 2);
    float peak = 0;
    for (size_t i = 0; i < both.size(); ++i) {
        ASSERT_NEAR(both[i], mic[i] + system[i], 1e-5f) << i;
        peak = std::max(peak, std::fabs(mic[i]));
    }
    EXPECT_GT(peak, 0.1f);
}

TEST_F(SessionBuild, ASpedUpMicrophoneHalvesItsLengthAndKeepsItsPitch) {
    const auto session = copySession();
    std::filesystem::remove(session / "system-audio.m4a");
    const BuiltSessionAsset asset = SessionAssetComposer(session).buildAsset(editOf({{0, 2, 2}}), {});
    const std::vector<float> mix = mixOf(asset);
    ASSERT_EQ(mix.size(), 48000u * 2);
    int crossings = 0;
    for (size_t i = 4800 + 1; i < 43200; ++i) {
        crossings += mix[2 * (i - 1)] < 0 && mix[2 * i] >= 0;
    }
    EXPECT_NEAR(crossings * 48000.0 / (43200 - 4800), 440, 8);
    float tail = 0;
    for (size_t i = 48000 - 2048; i < 48000 - 1024; ++i) {
        tail = std::max(tail, std::fabs(mix[2 * i]));
    }
    EXPECT_GT(tail, 0.05f); // sound up to within one AAC frame of the end
}

TEST_F(SessionBuild, ZoomCameraSources) {
    const auto session = copySession();
    const SessionAssetComposer composer(session);
    ZoomRange a;
    a.id = Uuid::random();
    a.startTime = 0.5;
    a.endTime = 1.0;
    ZoomRange b = a;
    b.id = Uuid::random();
    b.startTime = 2.0;
    b.endTime = 2.5;
    ZoomRange fromFile = a;
    fromFile.startTime = 0.1;
    fromFile.endTime = 0.2;
    JsonFileWriter::write(session / "zoom.json", Json::array({fromFile.toJson()}), json::Style::pretty);

    ClipTimelineEdit withRanges = *ClipTimelineEdit::identity(3);
    withRanges.zoomRanges = {b, a};
    auto timeline = composer.loadCursorInputAndZoom(withRanges, 3);
    ASSERT_TRUE(timeline);
    ASSERT_EQ(timeline->ranges().size(), 2u);
    EXPECT_EQ(timeline->ranges()[0].startTime, 0.5); // sorted by start

    ClipTimelineEdit removedByUser = *ClipTimelineEdit::identity(3);
    removedByUser.zoomRangesAuthored = true;
    EXPECT_FALSE(composer.loadCursorInputAndZoom(removedByUser, 3));

    timeline = composer.loadCursorInputAndZoom(*ClipTimelineEdit::identity(3), 3);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->ranges(), std::vector<ZoomRange>{fromFile});

    const auto automatic = composer.detectAutoZoomRanges();
    ASSERT_FALSE(automatic.empty());
    for (const char* broken : {"[]", "{\"not\": \"ranges\"}"}) {
        test::writeTextFile(session / "zoom.json", broken);
        timeline = composer.loadCursorInputAndZoom(std::nullopt, 3);
        ASSERT_TRUE(timeline);
        ASSERT_EQ(timeline->ranges().size(), automatic.size()); // automatic ranges get fresh ids
        EXPECT_EQ(timeline->ranges()[0].startTime, automatic[0].startTime);
        EXPECT_EQ(timeline->ranges()[0].endTime, automatic[0].endTime);
    }
    EXPECT_FALSE(composer.loadCursorInputAndZoom(std::nullopt, 0));

    // An unreadable "cursor.json": no automatic regions from the detector, while the camera goes on
    // with the clicks alone.
    test::writeTextFile(session / "cursor.json", "[{\"t\": \"soon\"}]");
    EXPECT_TRUE(composer.detectAutoZoomRanges().empty());
    EXPECT_TRUE(composer.loadCursorInputAndZoom(std::nullopt, 3));
    // No clicks and no "zoom.json": no camera.
    std::filesystem::remove(session / "zoom.json");
    test::writeTextFile(session / "input.json", "[]");
    EXPECT_FALSE(composer.loadCursorInputAndZoom(std::nullopt, 3));
}

TEST_F(SessionBuild, PreviewItemPlaysEverything) {
    const PreviewPlayerItem item = SessionAssetComposer(original()).makePreviewPlayerItem();
    EXPECT_EQ(item.composition.duration(), MediaTime(1800, 600));
    EXPECT_EQ(item.composition.tracks(MediaKind::video).size(), 1u);
    ASSERT_TRUE(item.audioMix);
    EXPECT_EQ(item.audioMix->inputParameters.size(), 2u);

    test::TemporaryFolder empty("empty-session");
    const PreviewPlayerItem none = SessionAssetComposer(empty.path()).makePreviewPlayerItem();
    EXPECT_TRUE(none.composition.tracks().empty());
    EXPECT_FALSE(none.audioMix);
}

} // namespace qv
