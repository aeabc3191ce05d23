// Presentation settings, their reports to the application and the session, the coalesced refresh, and
// the live preview's scene built from them.

#include "EditorTestSupport.h"

#include <QTemporaryDir>

namespace qv {
namespace {

using test::EditorSession;
namespace fs = std::filesystem;

// Counts what the model asks of playback.
class CountingPlayback : public EditorPlayback {
public:
    using EditorPlayback::EditorPlayback;
    int rebuilds = 0;
    std::vector<bool> scenes; // whether the background changed, per scene handed over

    void rebuildPlaybackAsset(bool restart) override {
        ++rebuilds;
        EditorPlayback::rebuildPlaybackAsset(restart);
    }
    void sceneRebuilt(bool backgroundChanged) override {
        scenes.push_back(backgroundChanged);
        EditorPlayback::sceneRebuilt(backgroundChanged);
    }
};

struct PresentationTest : ::testing::Test {
    EditorSession editor;
    CountingPlayback* playback = nullptr;
    std::unique_ptr<EditorViewModel> model;

    void open(bool livePreview, std::shared_ptr<PreferenceStore> preferences = nullptr) {
        auto part = std::make_unique<CountingPlayback>(test::silentPlayback(livePreview));
        playback = part.get();
        model = std::make_unique<EditorViewModel>(makeEditorStartingValues(editor.session, editor.settings),
                                                  editor.hooks, preferences, std::move(part));
        test::drainEvents();
        editor.calls = {};
        playback->rebuilds = 0;
        playback->scenes.clear();
    }
    void SetUp() override { open(true); }

    PreviewConfiguration configuration() const { return model->presentation()->configuration(); }
};

TEST_F(PresentationTest, UnchangedConfigurationDoesNothing) {
    model->setStatusMessage(QString("Split added."));
    EXPECT_FALSE(model->presentation()->setConfiguration(configuration()));
    test::drainEvents();
    EXPECT_EQ(editor.calls.total(), 0);
    EXPECT_EQ(model->statusMessage(), "Split added.");
    EXPECT_EQ(playback->rebuilds, 0);
}

TEST_F(PresentationTest, PaddingAloneReportsPaddingClearsMessagesAndRefreshesOnce) {
    model->setStatusMessage(QString("Split added."));
    model->setErrorMessage(QString("Something failed."));
    int paddingSignals = 0;
    int styleSignals = 0;
    QObject::connect(model->presentation(), &EditorPresentation::backgroundPaddingChanged,
                     [&] { ++paddingSignals; });
    QObject::connect(model->presentation(), &EditorPresentation::backgroundStyleChanged,
                     [&] { ++styleSignals; });
    for (int i = 1; i <= 10; ++i) {
        PreviewConfiguration c = configuration();
        c.backgroundPadding = 0.01 * i;
        ASSERT_TRUE(model->presentation()->setConfiguration(c.normalized()));
    }
    EXPECT_TRUE(model->hasScheduledPreviewRefresh());
    test::drainEvents();
    EXPECT_FALSE(model->hasScheduledPreviewRefresh());
    EXPECT_EQ(playback->rebuilds, 1) << "ten writes in one event-loop turn: one refresh";
    EXPECT_EQ(editor.calls.padding.size(), 10u);
    EXPECT_TRUE(editor.calls.background.empty());
    EXPECT_EQ(paddingSignals, 10);
    EXPECT_EQ(styleSignals, 0);
    EXPECT_EQ(model->statusMessage(), std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(playback->scenes, std::vector<bool>{false}) << "same background: no texture refresh";
}

TEST_F(PresentationTest, StyleChangeRefreshesTheBackground) {
    PreviewConfiguration c = configuration();
    c.backgroundStyle = BackgroundStyle::solidSand;
    ASSERT_TRUE(model->presentation()->setConfiguration(c));
    test::drainEvents();
    EXPECT_EQ(editor.calls.background, std::vector<BackgroundStyle>{BackgroundStyle::solidSand});
    EXPECT_EQ(playback->scenes, std::vector<bool>{true});
    ASSERT_TRUE(model->renderScene());
    EXPECT_EQ(model->renderScene()->background.style, BackgroundStyle::solidSand);
}

TEST_F(PresentationTest, NonFiniteValuesAreRefused) {
    PreviewConfiguration c = configuration();
    c.backgroundPadding = NAN;
    EXPECT_FALSE(model->presentation()->setConfiguration(c));
    c = configuration();
    c.cursorConfiguration.size = INFINITY;
    EXPECT_FALSE(model->presentation()->setConfiguration(c));
    EXPECT_EQ(model->presentation()->configuration(), configuration());
    EXPECT_EQ(editor.calls.total(), 0);
}

TEST_F(PresentationTest, CustomBackgrounds) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 8; ++i) {
        ids.push_back(Uuid::random());
        const auto added =
            model->presentation()->addCustomBackground(CustomBackgroundItem::Solid{"112233"}, ids.back());
        ASSERT_EQ(added, ids.back());
    }
    EXPECT_EQ(model->presentation()->backgroundStyle(), BackgroundStyle::custom);
    EXPECT_EQ(
        model->presentation()->addCustomBackground(CustomBackgroundItem::Solid{"445566"}, Uuid::random()),
        std::nullopt);
    EXPECT_EQ(model->presentation()->customBackgroundCount(), 8);

    editor.calls = {};
    PreviewConfiguration c = configuration();
    c.selectedCustomBackgroundID = ids[2];
    ASSERT_TRUE(model->presentation()->setConfiguration(c));
    EXPECT_EQ(editor.calls.background.size(), 1u);
    EXPECT_EQ(editor.calls.customBackgrounds, 1);

    ASSERT_TRUE(
        model->presentation()->replaceCustomBackground(ids[2], CustomBackgroundItem::Solid{"ABCDEF"}));
    EXPECT_FALSE(model->presentation()->replaceCustomBackground(Uuid::random(),
                                                                CustomBackgroundItem::Solid{"ABCDEF"}));
    ASSERT_TRUE(model->presentation()->removeCustomBackground(ids[2]));
    EXPECT_EQ(model->presentation()->selectedCustomBackgroundID(), ids[0]);
    for (const Uuid& id : ids) {
        model->presentation()->removeCustomBackground(id);
    }
    EXPECT_EQ(model->presentation()->customBackgroundCount(), 0);
    EXPECT_EQ(model->presentation()->backgroundStyle(), BackgroundStyle::none);
}

TEST_F(PresentationTest, BackgroundImageBecomesTheSelectedCustomBackground) {
    const fs::path image = editor.scratch / "wall.png";
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));
    ASSERT_TRUE(model->presentation()->addBackgroundImage(image));
    EXPECT_EQ(model->presentation()->backgroundStyle(), BackgroundStyle::custom);
    EXPECT_EQ(model->presentation()->customBackgroundImagePath(), image.string());
    EXPECT_EQ(model->presentation()->customBackgroundThumbnail().size(), QSize(60, 60));
    ASSERT_TRUE(model->presentation()->selectedCustomBackgroundItem());
}

TEST_F(PresentationTest, CursorAndCameraGoIntoTheSession) {
    PreviewConfiguration c = configuration();
    c.cursorConfiguration.size = 3;
    c.webcamSize = 0.45;
    c.webcamAnchor = WebcamOverlayAnchor::topLeft;
    ASSERT_TRUE(model->presentation()->setConfiguration(c));
    Json stored = test::readMetadata(editor.session);
    EXPECT_EQ(stored["cursorEdit"]["size"], 3.0);
    EXPECT_EQ(editor.calls.cursor.size(), 1u);
    EXPECT_DOUBLE_EQ(stored["webcamOverlay"]["size"].get<double>(), 0.45);
    EXPECT_NEAR(stored["webcamOverlay"]["x"].get<double>(), 0.04, 1e-9);

    const std::size_t scenes = playback->scenes.size();
    c.webcamOverlayEnabled = false;
    ASSERT_TRUE(model->presentation()->setConfiguration(c));
    EXPECT_EQ(test::readMetadata(editor.session)["webcamOverlayEnabled"], false);
    EXPECT_EQ(playback->scenes.size(), scenes + 1) << "the overlay switch rebuilds the scene at once";
    EXPECT_FALSE(model->sceneEvaluator()->staticState.webcam);
}

TEST(Presentation, WithoutCameraControlsTheOverlayLayoutIsNotStored) {
    EditorSession editor("--no-webcam");
    const auto model = editor.open();
    const Json before = test::readMetadata(editor.session);
    PreviewConfiguration c = model->presentation()->configuration();
    c.webcamSize = 0.2;
    ASSERT_TRUE(model->presentation()->setConfiguration(c));
    EXPECT_EQ(test::readMetadata(editor.session).contains("webcamOverlay"), before.contains("webcamOverlay"));
    c.webcamOverlayEnabled = false;
    ASSERT_TRUE(model->presentation()->setConfiguration(c));
    EXPECT_EQ(test::readMetadata(editor.session)["webcamOverlayEnabled"], false);
}

TEST_F(PresentationTest, ExportSettingsAreStoredPreferences) {
    QTemporaryDir folder;
    const auto preferences = std::make_shared<PreferenceStore>(folder.filePath("prefs.ini"));
    open(true, preferences);
    int qualitySignals = 0;
    QObject::connect(model->presentation(), &EditorPresentation::exportQualityChanged,
                     [&] { ++qualitySignals; });
    model->presentation()->setExportQuality(QualityPreset::auto_);
    EXPECT_EQ(preferences->string("exportQuality"), "Auto") << "stored even when unchanged";
    EXPECT_EQ(qualitySignals, 0);
    model->presentation()->setExportQuality(QualityPreset::p2k);
    EXPECT_EQ(preferences->string("exportQuality"), "2K");
    EXPECT_EQ(qualitySignals, 1);
    model->presentation()->setExportFrameRate(FrameRate::fps60);
    EXPECT_EQ(preferences->string("exportFrameRate"), "60 fps");
    model->presentation()->setExportFrameRate(std::nullopt);
    EXPECT_FALSE(preferences->contains("exportFrameRate"));
}

TEST_F(PresentationTest, LiveSceneLayout) {
    const auto layoutFor = [&](BackgroundStyle style, double padding, double radius, double shadow) {
        PreviewConfiguration c = configuration();
        c.backgroundStyle = style;
        c.backgroundPadding = padding;
        c.screenCornerRadius = radius;
        c.backgroundShadowDepth = shadow;
        c.canvasAspectRatio = CanvasAspectRatio::original;
        model->presentation()->setConfiguration(c);
        test::drainEvents();
        return model->sceneEvaluator()->staticState;
    };
    const SceneStaticState plain = layoutFor(BackgroundStyle::none, 0.1, 0.03, 0.5);
    EXPECT_EQ(plain.contentRect, plain.canvasRect);
    EXPECT_EQ(plain.screen.cornerRadius, 0);
    EXPECT_FALSE(plain.screen.shadow);
    EXPECT_EQ(plain.screen.presentationRect, plain.screen.rect);

    const SceneStaticState padded = layoutFor(BackgroundStyle::solidInk, 0.5, 0.1, 3);
    EXPECT_EQ(padded.renderSize, (Size{320, 180}));
    EXPECT_NEAR(padded.contentRect.minX(), 0.2 * 320, 1e-9);
    EXPECT_NEAR(padded.screen.cornerRadius, 0.04 * 180, 1e-9);
    ASSERT_TRUE(padded.screen.shadow);
    EXPECT_FLOAT_EQ(padded.screen.shadow->color[3], 0.95f);
    EXPECT_NEAR(padded.screen.shadow->blur, 18, 1e-9);
    EXPECT_NEAR(padded.screen.shadow->offsetY, 3.6, 1e-9);

    EXPECT_FALSE(layoutFor(BackgroundStyle::solidInk, 0.1, 0.01, 0.001).screen.shadow);
    const auto faint = layoutFor(BackgroundStyle::solidInk, 0.1, 0.01, 0.0011).screen.shadow;
    ASSERT_TRUE(faint);
    EXPECT_GT(faint->color[3], 0.15f);
    EXPECT_LT(faint->color[3], 0.16f);

    EXPECT_TRUE(model->sceneEvaluator()->cursorOverlay) << "the fixture has capture geometry events";
    EXPECT_TRUE(model->sceneEvaluator()->staticState.webcam);
    EXPECT_DOUBLE_EQ(model->sceneEvaluator()->renderFPS, 30);
}

TEST(Presentation, SceneWithoutGeometryEventsOrWebcamFile) {
    EditorSession editor("--no-webcam");
    Json metadata = test::readMetadata(editor.session);
    metadata.erase("captureGeometryEvents");
    JsonFileWriter::write(editor.session / "metadata.json", metadata, json::Style::pretty);
    const auto model = editor.open(true);
    ASSERT_TRUE(model->sceneEvaluator());
    EXPECT_FALSE(model->sceneEvaluator()->cursorOverlay);
    EXPECT_FALSE(model->sceneEvaluator()->staticState.webcam);
}

TEST(Presentation, WithoutTheLivePreviewALookChangeLeavesTheSceneAlone) {
    EditorSession editor;
    const auto model = editor.open(false);
    EXPECT_FALSE(model->playback()->usesGpuSurface());
    const auto scene = model->sceneEvaluator();
    int sceneSignals = 0;
    QObject::connect(model.get(), &EditorViewModel::sceneEvaluatorChanged, [&] { ++sceneSignals; });
    PreviewConfiguration c = model->presentation()->configuration();
    c.backgroundPadding = 0.15;
    ASSERT_TRUE(model->presentation()->setConfiguration(c));
    test::drainEvents();
    EXPECT_EQ(sceneSignals, 0);
    EXPECT_EQ(model->sceneEvaluator(), scene);
}

} // namespace
} // namespace qv
