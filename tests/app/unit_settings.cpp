#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace qv {
namespace {

using test::StateFixture;

class StoredSettings : public StateFixture {
protected:
    // Writes values as another writer of the store would (QSettings on the same file).
    void store(std::initializer_list<std::pair<QString, QVariant>> values) {
        QSettings settings(storePath(), QSettings::IniFormat);
        for (const auto& [key, value] : values) {
            settings.setValue(key, value);
        }
    }
    // Appends raw lines to the file, for values no QSettings writer would produce.
    void storeRaw(const QByteArray& lines) {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("[General]\n" + lines);
    }
};

// Every initial value, checked here once: a fresh start over an empty store.
TEST_F(StoredSettings, AnEmptyStoreLeavesTheInitialValues) {
    auto made = makeState();
    const AppState& state = *made;
    const struct {
        const char* value;
        bool holds;
    } cases[] = {
        {"not recording", !state.recording()->isRecording()},
        {"timer 00:00", state.recording()->timerString() == QStringLiteral("00:00")},
        {"mode screen", state.sources()->selectedMode() == RecordingMode::screen},
        {"quality 2K", state.settings()->selectedQuality() == QualityPreset::p2k},
        {"60 fps", state.settings()->selectedFrameRate() == FrameRate::fps60},
        {"background water lilies",
         state.settings()->backgroundStyle() == BackgroundStyle::paintingVarelWaterLilies},
        {"padding 0.08", std::abs(state.settings()->backgroundPadding() - 0.08) < 1e-12},
        {"original aspect ratio", state.settings()->canvasAspectRatio() == CanvasAspectRatio::original},
        {"microphone on", state.sources()->micEnabled()},
        {"system audio off", !state.sources()->systemAudioEnabled()},
        {"camera off", !state.sources()->cameraEnabled()},
        {"no custom backgrounds", state.settings()->customBackgrounds().empty()},
        {"default cursor edits", state.settings()->cursorEditConfiguration() == CursorEditConfiguration{}},
        {"a still cursor hides after 1 s",
         state.settings()->cursorEditConfiguration().hideNotMovingCursorAfterMs == 1000.0},
        {"no permission known", state.permissions()->permissionSnapshot() == PermissionSnapshot{}},
        {"screen recording not determined", state.permissions()->permissionSnapshot().screenRecording ==
                                                PermissionAuthorizationStatus::notDetermined},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.holds) << c.value;
    }
}

TEST_F(StoredSettings, PaddingIsClampedAndUnreadableNumbersAreIgnored) {
    struct Case {
        QByteArray stored;
        double expected;
    } cases[] = {
        {"0.5", 0.2},  {"-1", 0.0},   {"0.15", 0.15}, {"0", 0.0},
        {"abc", 0.08}, {"nan", 0.08}, {"inf", 0.08},  {"", 0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.constData());
        QFile::remove(storePath());
        storeRaw("backgroundPadding=" + c.stored + "\n");
        EXPECT_DOUBLE_EQ(makeState()->settings()->backgroundPadding(), c.expected);
    }
}

TEST_F(StoredSettings, TextKeysMustBeExactRawValues) {
    struct Case {
        QString key;
        QString stored;
        std::function<bool(const AppState&)> loaded;
    } cases[] = {
        {"selectedMode", "screen",
         [](const AppState& s) { return s.sources()->selectedMode() == RecordingMode::screen; }},
        {"selectedMode", "Window",
         [](const AppState& s) { return s.sources()->selectedMode() == RecordingMode::window; }},
        {"selectedMode", "region",
         [](const AppState& s) { return s.sources()->selectedMode() == RecordingMode::screen; }},
        {"selectedQuality", "1080p",
         [](const AppState& s) { return s.settings()->selectedQuality() == QualityPreset::p1080; }},
        {"selectedQuality", "8K",
         [](const AppState& s) { return s.settings()->selectedQuality() == QualityPreset::p2k; }},
        {"backgroundStyle_v2", "Harbor Dusk",
         [](const AppState& s) {
             return s.settings()->backgroundStyle() == BackgroundStyle::gradientHarborDusk;
         }},
        {"backgroundStyle_v2", "harbor dusk",
         [](const AppState& s) {
             return s.settings()->backgroundStyle() == BackgroundStyle::paintingVarelWaterLilies;
         }},
        {"canvasAspectRatio", "vertical",
         [](const AppState& s) { return s.settings()->canvasAspectRatio() == CanvasAspectRatio::vertical; }},
        {"selectedFrameRate_v2", "30 fps",
         [](const AppState& s) { return s.settings()->selectedFrameRate() == FrameRate::fps30; }},
        {"selectedFrameRate_v2", "30",
         [](const AppState& s) { return s.settings()->selectedFrameRate() == FrameRate::fps60; }},
        {"selectedCustomBackgroundID", "not-a-uuid",
         [](const AppState& s) { return !s.settings()->selectedCustomBackgroundID().has_value(); }},
        {"selectedCustomBackgroundID", "6f1c2e9a-3b7d-4c1e-9a2b-0d4e5f6a7b8c",
         [](const AppState& s) { return s.settings()->selectedCustomBackgroundID().has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.key + " = " + c.stored).toStdString());
        QFile::remove(storePath());
        store({{c.key, c.stored}});
        EXPECT_TRUE(c.loaded(*makeState()));
    }
}

TEST_F(StoredSettings, BooleansAndCursorFields) {
    storeRaw("micEnabled=false\nsystemAudioEnabled=true\ncameraEnabled=maybe\n"
             "cursorEdit.size=25\ncursorEdit.isVisible=false\ncursorEdit.spring.stiffness=300\n"
             "cursorEdit.spring.mass=x\n");
    auto state = makeState();
    EXPECT_FALSE(state->sources()->micEnabled());
    EXPECT_TRUE(state->sources()->systemAudioEnabled());
    EXPECT_FALSE(state->sources()->cameraEnabled()) << "unreadable keeps the initial value";
    EXPECT_DOUBLE_EQ(state->settings()->cursorEditConfiguration().size, 25) << "no clamp";
    EXPECT_FALSE(state->settings()->cursorEditConfiguration().isVisible);
    EXPECT_DOUBLE_EQ(state->settings()->cursorEditConfiguration().spring.stiffness, 300);
    EXPECT_DOUBLE_EQ(state->settings()->cursorEditConfiguration().spring.mass, 3);
    // The fields without a key always start at their initial values.
    EXPECT_EQ(state->settings()->cursorEditConfiguration().hideNotMovingCursorAfterMs, 1000.0);
}

TEST_F(StoredSettings, CustomBackgroundsLoadOnlyAsAWhole) {
    const QByteArray good =
        R"([{"id":"6F1C2E9A-3B7D-4C1E-9A2B-0D4E5F6A7B8C","kind":{"solid":{"hex":"#102030"}}},)"
        R"({"id":"7F1C2E9A-3B7D-4C1E-9A2B-0D4E5F6A7B8C","kind":{"gradient":{"hex0":"#000","hex1":"#fff","angleDegrees":45}}}])";
    store({{QStringLiteral("customBackgrounds"), good}});
    EXPECT_EQ(makeState()->settings()->customBackgrounds().size(), 2u);

    const QByteArray twoKeys =
        R"([{"id":"6F1C2E9A-3B7D-4C1E-9A2B-0D4E5F6A7B8C","kind":{"solid":{"hex":"#102030"}}},)"
        R"({"id":"7F1C2E9A-3B7D-4C1E-9A2B-0D4E5F6A7B8C","kind":{"solid":{"hex":"#1"},"image":{"path":"/a"}}}])";
    store({{QStringLiteral("customBackgrounds"), twoKeys}});
    EXPECT_TRUE(makeState()->settings()->customBackgrounds().empty());

    store({{QStringLiteral("customBackgrounds"), QByteArray("not json")}});
    EXPECT_TRUE(makeState()->settings()->customBackgrounds().empty());
}

TEST_F(StoredSettings, BackgroundImageGivesAThumbnailWhenReadable) {
    const QString missing = m_dir.filePath(QStringLiteral("missing.png"));
    store({{QStringLiteral("customBackgroundImagePath"), missing}});
    auto state = makeState();
    EXPECT_EQ(state->settings()->customBackgroundImagePath(), missing);
    EXPECT_FALSE(state->settings()->customBackgroundThumbnail().has_value());

    const QString image = m_dir.filePath(QStringLiteral("wide.png"));
    QImage source(300, 100, QImage::Format_RGB32);
    source.fill(QColor(10, 200, 30));
    ASSERT_TRUE(source.save(image));
    store({{QStringLiteral("customBackgroundImagePath"), image}});
    state = makeState();
    ASSERT_TRUE(state->settings()->customBackgroundThumbnail().has_value());
    EXPECT_EQ(state->settings()->customBackgroundThumbnail()->size(), QSize(60, 60))
        << "stretched, aspect not kept";
    EXPECT_EQ(QColor(state->settings()->customBackgroundThumbnail()->pixel(59, 59)), QColor(10, 200, 30));
}

// A setting changed through the state and saved is there after a restart; one changed without a save
// is not.
TEST_F(StoredSettings, SavedSettingsSurviveARestart) {
    {
        auto state = makeState();
        state->settings()->setSelectedQuality(QualityPreset::p1080);
        state->settings()->setSelectedFrameRate(FrameRate::fps30);
        state->sources()->setSelectedMode(RecordingMode::region);
        state->settings()->setBackgroundStyle(BackgroundStyle::gradientPlum);
        state->settings()->setBackgroundPadding(0.13);
        state->settings()->setCanvasAspectRatio(CanvasAspectRatio::tall);
        state->sources()->setMicEnabled(false);
        state->sources()->setCameraEnabled(true);
        state->settings()->setCustomBackgrounds(
            {CustomBackgroundItem{Uuid::random(), CustomBackgroundItem::Solid{"#abcdef"}}});
        state->settings()->setSelectedCustomBackgroundID(state->settings()->customBackgrounds().front().id);
        state->settings()->changeCursorEditConfiguration([](CursorEditConfiguration& c) {
            c.size = 1.5;
            c.spring.damping = 55;
            c.rotationAmount = 0.2; // has no key: not kept
        });
        state->settings()->save();
        state->settings()->setSelectedQuality(QualityPreset::p720); // never saved
    }
    auto restarted = makeState();
    EXPECT_EQ(restarted->settings()->selectedQuality(), QualityPreset::p1080);
    EXPECT_EQ(restarted->settings()->selectedFrameRate(), FrameRate::fps30);
    EXPECT_EQ(restarted->sources()->selectedMode(), RecordingMode::region);
    EXPECT_EQ(restarted->settings()->backgroundStyle(), BackgroundStyle::gradientPlum);
    EXPECT_DOUBLE_EQ(restarted->settings()->backgroundPadding(), 0.13);
    EXPECT_EQ(restarted->settings()->canvasAspectRatio(), CanvasAspectRatio::tall);
    EXPECT_FALSE(restarted->sources()->micEnabled());
    EXPECT_TRUE(restarted->sources()->cameraEnabled());
    ASSERT_EQ(restarted->settings()->customBackgrounds().size(), 1u);
    EXPECT_EQ(restarted->settings()->selectedCustomBackgroundID(),
              restarted->settings()->customBackgrounds().front().id);
    EXPECT_DOUBLE_EQ(restarted->settings()->cursorEditConfiguration().size, 1.5);
    EXPECT_DOUBLE_EQ(restarted->settings()->cursorEditConfiguration().spring.damping, 55);
    EXPECT_DOUBLE_EQ(restarted->settings()->cursorEditConfiguration().rotationAmount, 1.0);
}

TEST_F(StoredSettings, SavingWithoutDevicesOrPathsRemovesTheirKeys) {
    store({{QStringLiteral("selectedCameraName"), QStringLiteral("Old camera")},
           {QStringLiteral("selectedMicName"), QStringLiteral("Old microphone")},
           {QStringLiteral("customBackgroundImagePath"), QStringLiteral("/gone.png")},
           {QStringLiteral("selectedCustomBackgroundID"),
            QStringLiteral("6F1C2E9A-3B7D-4C1E-9A2B-0D4E5F6A7B8C")}});
    auto state = makeState();
    state->settings()->setCustomBackgroundImagePath(std::nullopt);
    state->settings()->setSelectedCustomBackgroundID(std::nullopt);
    state->settings()->save();
    QSettings settings(storePath(), QSettings::IniFormat);
    for (const char* key : {"selectedCameraName", "selectedMicName", "customBackgroundImagePath",
                            "selectedCustomBackgroundID"}) {
        EXPECT_FALSE(settings.contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(settings.value(QStringLiteral("selectedQuality")).toString(), QStringLiteral("2K"));
    EXPECT_EQ(settings.value(QStringLiteral("backgroundStyle_v2")).toString(),
              QString::fromUtf8("Varel \u00B7 Water Lilies"));

    state->sources()->setSelectedCamera(CameraDevice{"/dev/video0", "HD Webcam"});
    state->sources()->setSelectedMic(AudioSource{"alsa_input.usb", "USB Microphone", false});
    state->settings()->save();
    settings.sync();
    EXPECT_EQ(settings.value(QStringLiteral("selectedCameraName")).toString(), QStringLiteral("HD Webcam"));
    EXPECT_EQ(settings.value(QStringLiteral("selectedMicName")).toString(), QStringLiteral("USB Microphone"));
}

// A list that cannot be encoded leaves the stored list as it was.
TEST_F(StoredSettings, AnUnencodableListKeepsTheStoredOne) {
    auto state = makeState();
    state->settings()->setCustomBackgrounds(
        {CustomBackgroundItem{Uuid::random(), CustomBackgroundItem::Solid{"#123456"}}});
    state->settings()->save();
    state->settings()->setCustomBackgrounds(
        {CustomBackgroundItem{Uuid::random(), CustomBackgroundItem::Gradient{
                                                  "#000", "#fff", std::numeric_limits<double>::infinity()}}});
    state->settings()->save();
    auto restarted = makeState();
    ASSERT_EQ(restarted->settings()->customBackgrounds().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CustomBackgroundItem::Solid>(
        restarted->settings()->customBackgrounds().front().kind));
}

// A store whose file cannot be written says why, before writing and at the first failed write, and says it
// once: the user is told, and not at every later save.
TEST_F(StoredSettings, AStoreThatCannotBeWrittenSaysWhyOnce) {
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("folder/Quorvane.conf"))));
    struct Case {
        QString path;
        QString reason; // empty: nothing stands in the way
    } cases[] = {
        {blocker + QStringLiteral("/Quorvane/Quorvane.conf"), blocker + QStringLiteral(" is not a folder.")},
        {m_dir.filePath(QStringLiteral("folder/Quorvane.conf")),
         m_dir.filePath(QStringLiteral("folder/Quorvane.conf")) + QStringLiteral(" is a folder.")},
        {m_dir.filePath(QStringLiteral("new/Quorvane/Quorvane.conf")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        PreferenceStore store(c.path);
        EXPECT_EQ(store.writeProblem().value_or(QString()), c.reason);
        QStringList said;
        store.setWriteFailureHandler([&](const QString& reason) { said.append(reason); });
        for (int i = 0; i < 2; ++i) {
            store.setBoolean(QStringLiteral("hasCompletedOnboarding_v2"), true);
            store.sync();
        }
        EXPECT_EQ(said, c.reason.isEmpty() ? QStringList() : QStringList{c.reason});
        // The file itself (another store in this process would share the unsaved values in memory).
        QFile written(c.path);
        EXPECT_EQ(QFileInfo(c.path).isFile() && written.open(QIODevice::ReadOnly) &&
                      written.readAll().contains("hasCompletedOnboarding_v2=true"),
                  c.reason.isEmpty());
    }
}

} // namespace
} // namespace qv
