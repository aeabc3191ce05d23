// The hand-over to the editor as a pure function: the application's settings and a session folder give
// the editor's starting values.

#include "EditorTestSupport.h"

namespace qv {
namespace {

using test::EditorSession;
namespace fs = std::filesystem;

struct HandOverCase {
    std::string name;
    std::string sessionOptions;
    std::function<void(const fs::path& session)> prepare;
    std::function<void(EditorHandOverSettings&)> settings;
    std::function<void(const EditorStartingValues&)> check;
};

void setStoredEdit(const fs::path& session, const Json& edit) {
    Json metadata = test::readMetadata(session);
    metadata["timelineEdit"] = edit;
    JsonFileWriter::write(session / "metadata.json", metadata, json::Style::pretty);
}

void setStoredWebcamSize(const fs::path& session, double size) {
    Json metadata = test::readMetadata(session);
    metadata["webcamOverlay"]["size"] = size;
    JsonFileWriter::write(session / "metadata.json", metadata, json::Style::pretty);
}

TEST(HandOver, StartingValuesFromSettingsAndSession) {
    const std::vector<HandOverCase> cases{
        {"screen recording with stored preferences", "", nullptr,
         [](EditorHandOverSettings& s) {
             s.backgroundPadding = 0.35;
             s.exportQualityPreference = "1080p";
             s.exportFrameRatePreference = "60 fps";
             s.canvasAspectRatio = CanvasAspectRatio::square;
         },
         [](const EditorStartingValues& v) {
             EXPECT_EQ(v.clipSourceLabel, "Screen");
             EXPECT_EQ(v.previewTitle, "Screen");
             EXPECT_EQ(v.videoURL.filename(), "display.mov");
             EXPECT_EQ(v.displayVideoSize, (Size{320, 180}));
             EXPECT_NEAR(v.sourceDurationSeconds, 3.0, 0.05);
             EXPECT_DOUBLE_EQ(v.frameDurationSeconds, 1.0 / 30);
             ASSERT_EQ(v.timelineEdit.keptRanges.size(), 1u);
             EXPECT_TRUE(v.timelineEdit.isIdentity(v.sourceDurationSeconds));
             EXPECT_FALSE(v.timelineEdit.zoomRanges.empty()) << "detected from the clicks";
             EXPECT_TRUE(v.timelineEdit.zoomRanges.front().isAuto);
             EXPECT_FALSE(v.timelineEdit.zoomRangesAuthored);
             EXPECT_EQ(v.selectedTimelineSegmentIndex, 0);
             EXPECT_DOUBLE_EQ(v.configuration.backgroundPadding, 0.2);
             EXPECT_EQ(v.configuration.canvasAspectRatio, CanvasAspectRatio::square);
             EXPECT_DOUBLE_EQ(v.configuration.screenCornerRadius, 0.012);
             EXPECT_DOUBLE_EQ(v.configuration.backgroundShadowDepth, 0.42);
             EXPECT_EQ(v.exportQuality, QualityPreset::p1080);
             EXPECT_EQ(v.exportFrameRate, FrameRate::fps60);
             EXPECT_TRUE(v.hasCameraControls);
             EXPECT_EQ(v.configuration.webcamAnchor, WebcamOverlayAnchor::bottomRight);
         }},
        {"region recording, unknown preferences, negative padding", "", nullptr,
         [](EditorHandOverSettings& s) {
             s.selectedMode = RecordingMode::region;
             s.backgroundPadding = -0.1;
             s.exportQualityPreference = "8K";
             s.exportFrameRatePreference = "45 fps";
         },
         [](const EditorStartingValues& v) {
             EXPECT_EQ(v.previewTitle, "Fragment");
             EXPECT_DOUBLE_EQ(v.configuration.backgroundPadding, 0.0);
             EXPECT_EQ(v.exportQuality, QualityPreset::auto_);
             EXPECT_EQ(v.exportFrameRate, std::nullopt);
         }},
        {"window recording with a long title", "", nullptr,
         [](EditorHandOverSettings& s) {
             s.selectedMode = RecordingMode::window;
             s.selectedWindow = RecordedWindowName{QString("Editor"), QString(300, QChar('x'))};
         },
         [](const EditorStartingValues& v) {
             EXPECT_EQ(v.clipSourceLabel.size(), 9 + 300);
             EXPECT_EQ(v.previewTitle, "Editor - " + QString(191, QChar('x')));
         }},
        {"a title is cut between characters, not inside one", "", nullptr,
         [](EditorHandOverSettings& s) {
             s.selectedMode = RecordingMode::window;
             QString title;
             for (int i = 0; i < 250; ++i) {
                 title += QString::fromUtf8("\xF0\x9F\x8E\xAC"); // one emoji, two UTF-16 units
             }
             s.selectedWindow = RecordedWindowName{QString("A"), title};
         },
         [](const EditorStartingValues& v) {
             EXPECT_EQ(v.previewTitle.size(), 4 + 2 * 196);
             EXPECT_TRUE(v.previewTitle.back().isLowSurrogate());
         }},
        {"no webcam file: the stored overlay is ignored", "--no-webcam",
         [](const fs::path& session) {
             Json metadata = test::readMetadata(session);
             metadata["webcamOverlay"] = {
                 {"x", 0.1}, {"y", 0.1}, {"width", 0.2}, {"height", 0.2}, {"mirrored", true}};
             JsonFileWriter::write(session / "metadata.json", metadata, json::Style::pretty);
         },
         nullptr,
         [](const EditorStartingValues& v) {
             EXPECT_FALSE(v.hasCameraControls);
             EXPECT_EQ(v.configuration.webcamAnchor, WebcamOverlayAnchor::bottomRight);
             EXPECT_DOUBLE_EQ(v.configuration.webcamSize, 0.35);
         }},
        {"stored webcam size 0.8 opens at 0.5", "", [](const fs::path& s) { setStoredWebcamSize(s, 0.8); },
         nullptr, [](const EditorStartingValues& v) { EXPECT_DOUBLE_EQ(v.configuration.webcamSize, 0.5); }},
        {"stored webcam size 0.05 opens at 0.12", "", [](const fs::path& s) { setStoredWebcamSize(s, 0.05); },
         nullptr, [](const EditorStartingValues& v) { EXPECT_DOUBLE_EQ(v.configuration.webcamSize, 0.12); }},
        {"stored overlay switched off", "",
         [](const fs::path& session) {
             Json metadata = test::readMetadata(session);
             metadata["webcamOverlayEnabled"] = false;
             JsonFileWriter::write(session / "metadata.json", metadata, json::Style::pretty);
         },
         nullptr, [](const EditorStartingValues& v) { EXPECT_FALSE(v.configuration.webcamOverlayEnabled); }},
        {"stored cut whose zoom list the user emptied", "",
         [](const fs::path& s) {
             setStoredEdit(s, {{"keptRanges",
                                {{{"startSeconds", 0}, {"durationSeconds", 1}, {"playbackRate", 1}},
                                 {{"startSeconds", 2}, {"durationSeconds", 1}, {"playbackRate", 1}}}},
                               {"zoomRanges", Json::array()},
                               {"zoomRangesAuthored", true}});
         },
         nullptr,
         [](const EditorStartingValues& v) {
             EXPECT_EQ(v.timelineEdit.keptRanges.size(), 2u);
             EXPECT_TRUE(v.timelineEdit.zoomRanges.empty());
             EXPECT_TRUE(v.timelineEdit.zoomRangesAuthored);
         }},
        {"stored cut without zoom regions, never authored", "",
         [](const fs::path& s) {
             setStoredEdit(
                 s, {{"keptRanges", {{{"startSeconds", 0}, {"durationSeconds", 2}, {"playbackRate", 1}}}},
                     {"zoomRanges", Json::array()},
                     {"zoomRangesAuthored", false}});
         },
         nullptr,
         [](const EditorStartingValues& v) {
             EXPECT_EQ(v.timelineEdit.keptRanges.size(), 1u);
             EXPECT_FALSE(v.timelineEdit.zoomRanges.empty());
             EXPECT_FALSE(v.timelineEdit.zoomRangesAuthored);
         }},
        {"no display recording", "", [](const fs::path& s) { fs::remove(s / "display.mov"); }, nullptr,
         [](const EditorStartingValues& v) {
             EXPECT_EQ(v.displayVideoSize, (Size{800, 450}));
             EXPECT_EQ(v.sourceDurationSeconds, 0);
             EXPECT_TRUE(v.timelineEdit.keptRanges.empty());
             EXPECT_TRUE(v.timelineEdit.zoomRanges.empty());
             EXPECT_EQ(v.timelineEdit.motionBlur, (MotionBlurConfig{1.0, 16}));
             EXPECT_EQ(v.selectedTimelineSegmentIndex, std::nullopt);
             EXPECT_DOUBLE_EQ(v.frameDurationSeconds, 1.0 / 30);
         }},
    };
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSession editor(c.sessionOptions);
        if (c.prepare) {
            c.prepare(editor.session);
        }
        if (c.settings) {
            c.settings(editor.settings);
        }
        const EditorStartingValues values = makeEditorStartingValues(editor.session, editor.settings);
        EXPECT_EQ(values.sessionDirectory, editor.session);
        EXPECT_EQ(values.sessionStartedAt, editor.settings.openedAt);
        EXPECT_EQ(values.configuration.backgroundStyle, BackgroundStyle::solidInk);
        c.check(values);
        // The same inputs give the same values: nothing but the inputs goes in.
        EXPECT_EQ(makeEditorStartingValues(editor.session, editor.settings).configuration,
                  values.configuration);
    }
}

TEST(HandOver, OpeningReportsTheLookOnceAndStoresTheCursor) {
    EditorSession editor;
    editor.settings.cursorEditConfiguration.size = 2.5;
    std::vector<BackgroundStyle> reported;
    std::vector<double> cursorSizes;
    editor.hooks.onBackgroundChange = [&](BackgroundStyle style, std::optional<std::string>, QImage) {
        reported.push_back(style);
    };
    editor.hooks.onCursorConfigurationChange = [&](const CursorEditConfiguration& c) {
        cursorSizes.push_back(c.size);
    };
    const auto model = editor.open();
    EXPECT_EQ(reported, std::vector<BackgroundStyle>{BackgroundStyle::solidInk});
    EXPECT_EQ(cursorSizes, std::vector<double>{2.5});
    EXPECT_DOUBLE_EQ(test::readMetadata(editor.session)["cursorEdit"]["size"].get<double>(), 2.5);
    EXPECT_EQ(model->sessionTimestampLabel(), "Posted today, 10:15");
    EXPECT_EQ(model->footerStatus(), EditorStatusState::idle());
    EXPECT_EQ(model->playback()->durationSeconds(), model->timelineEdit().editedDuration());
}

} // namespace
} // namespace qv
