#include "AppTestSupport.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace qv {
namespace {

using test::StateFixture;

// Stores a value through a property's C++ setter: QML reads the properties but may not write them.
using Write = std::function<void(AppState&, const QVariant&)>;

struct Change {
    const char* property;
    QVariant changed; // differs from the initial value
    Write write;
};

template <class T> QVariant v(T value) {
    return QVariant::fromValue(std::move(value));
}

template <class Arg> Write set(void (AppState::*setter)(Arg)) {
    return [setter](AppState& state, const QVariant& value) {
        (state.*setter)(value.value<std::decay_t<Arg>>());
    };
}

template <class Part, class Arg> Write set(Part* (AppState::*part)() const, void (Part::*setter)(Arg)) {
    return [part, setter](AppState& state, const QVariant& value) {
        ((state.*part)()->*setter)(value.value<std::decay_t<Arg>>());
    };
}

// The facade and its parts: every object whose properties QML reads.
std::vector<QObject*> observed(AppState& state) {
    return {&state,          state.recording(), state.account(),
            state.sources(), state.settings(),  state.permissions()};
}

QObject* ownerOf(AppState& state, const char* property) {
    for (QObject* object : observed(state)) {
        if (object->metaObject()->indexOfProperty(property) >= 0) {
            return object;
        }
    }
    return nullptr;
}

CustomBackgroundItem solidItem() {
    return CustomBackgroundItem{*Uuid::parse("6F1C2E9A-3B7D-4C1E-9A2B-0D4E5F6A7B8C"),
                                CustomBackgroundItem::Solid{"#112233"}};
}

std::vector<Change> changes() {
    CursorEditConfiguration cursor;
    cursor.size = 2;
    PermissionSnapshot snapshot;
    snapshot.camera = PermissionAuthorizationStatus::denied;
    QImage thumbnail(2, 2, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::red);
    return {
        {"isRecording", v(true), set(&AppState::recording, &AppRecording::setIsRecording)},
        {"isPaused", v(true), set(&AppState::recording, &AppRecording::setIsPaused)},
        {"recordingSeconds", v<qint64>(5), set(&AppState::recording, &AppRecording::setRecordingSeconds)},
        {"timerString", v(QStringLiteral("00:05")), set(&AppState::recording, &AppRecording::setTimerString)},
        {"permissionSummaries",
         v(std::vector<PermissionSummary>{
             PermissionSummary(AppPermission::screenRecording, PermissionAuthorizationStatus::denied, true)}),
         set(&AppState::permissions, &AppPermissions::setPermissionSummaries)},
        {"lastBlockingError", v(std::optional<QString>(QStringLiteral("Blocked."))),
         set(&AppState::setLastBlockingError)},
        {"lastBlockingErrorAnchor", v(std::optional<MainPaletteControl>(MainPaletteControl::record)),
         set(&AppState::setLastBlockingErrorAnchor)},
        {"authSession", v(std::optional<AppAuthSession>(test::sampleSession())),
         set(&AppState::account, &AppAccount::setAuthSession)},
        {"isAuthenticating", v(true), set(&AppState::account, &AppAccount::setIsAuthenticating)},
        {"authError", v(std::optional<QString>(QStringLiteral("Quorvane sign-in failed."))),
         set(&AppState::account, &AppAccount::setAuthError)},
        {"selectedMode", v(RecordingMode::window), set(&AppState::sources, &AppSources::setSelectedMode)},
        {"selectedQuality", v(QualityPreset::p1080),
         set(&AppState::settings, &AppSettings::setSelectedQuality)},
        {"selectedFrameRate", v(FrameRate::fps30),
         set(&AppState::settings, &AppSettings::setSelectedFrameRate)},
        {"backgroundStyle", v(BackgroundStyle::solidInk),
         set(&AppState::settings, &AppSettings::setBackgroundStyle)},
        {"backgroundPadding", v(0.12), set(&AppState::settings, &AppSettings::setBackgroundPadding)},
        {"canvasAspectRatio", v(CanvasAspectRatio::square),
         set(&AppState::settings, &AppSettings::setCanvasAspectRatio)},
        {"customBackgroundImagePath", v(std::optional<QString>(QStringLiteral("/tmp/a.png"))),
         set(&AppState::settings, &AppSettings::setCustomBackgroundImagePath)},
        {"customBackgroundThumbnail", v(std::optional<QImage>(thumbnail)),
         set(&AppState::settings, &AppSettings::setCustomBackgroundThumbnail)},
        {"customBackgrounds", v(std::vector<CustomBackgroundItem>{solidItem()}),
         set(&AppState::settings, &AppSettings::setCustomBackgrounds)},
        {"selectedCustomBackgroundID", v(std::optional<Uuid>(solidItem().id)),
         set(&AppState::settings, &AppSettings::setSelectedCustomBackgroundID)},
        {"cursorEditConfiguration", v(cursor),
         set(&AppState::settings, &AppSettings::setCursorEditConfiguration)},
        {"systemAudioEnabled", v(true), set(&AppState::sources, &AppSources::setSystemAudioEnabled)},
        {"cameraEnabled", v(true), set(&AppState::sources, &AppSources::setCameraEnabled)},
        {"cameraPreviewVisible", v(true), set(&AppState::sources, &AppSources::setCameraPreviewVisible)},
        {"micEnabled", v(false), set(&AppState::sources, &AppSources::setMicEnabled)},
        {"availableDisplays", v(std::vector<ShareableDisplay>{{0, "screen", Rect{0, 0, 1920, 1080}, true}}),
         set(&AppState::sources, &AppSources::setAvailableDisplays)},
        {"availableWindows",
         v(std::vector<ShareableWindow>{{42, "Editor", Rect{0, 0, 10, 10}, true, {}, {}, {}}}),
         set(&AppState::sources, &AppSources::setAvailableWindows)},
        {"availableCameras", v(std::vector<CameraDevice>{{"/dev/video0", "Webcam"}}),
         set(&AppState::sources, &AppSources::setAvailableCameras)},
        {"availableMics", v(std::vector<AudioSource>{{"alsa_input.usb", "USB Microphone", false}}),
         set(&AppState::sources, &AppSources::setAvailableMics)},
        {"selectedWindow",
         v(std::optional<ShareableWindow>(ShareableWindow{42, "Editor", Rect{}, true, {}, {}, {}})),
         set(&AppState::sources, &AppSources::setSelectedWindow)},
        {"selectedCamera", v(std::optional<CameraDevice>(CameraDevice{"/dev/video0", "Webcam"})),
         set(&AppState::sources, &AppSources::setSelectedCamera)},
        {"selectedMic", v(std::optional<AudioSource>(AudioSource{"alsa_input.usb", "USB Microphone", false})),
         set(&AppState::sources, &AppSources::setSelectedMic)},
        {"selectedRegion", v(std::optional<Rect>(Rect{10, 20, 300, 200})),
         set(&AppState::sources, &AppSources::setSelectedRegion)},
        {"permissionSnapshot", v(snapshot),
         set(&AppState::permissions, &AppPermissions::setPermissionSnapshot)},
        {"isStoppingRecording", v(true), set(&AppState::recording, &AppRecording::setIsStoppingRecording)},
        {"isStartingRecording", v(true), set(&AppState::recording, &AppRecording::setIsStartingRecording)},
        {"didAttemptScreenPermissionRequest", v(true),
         set(&AppState::permissions, &AppPermissions::setDidAttemptScreenPermissionRequest)},
        {"didAttemptAccessibilityPermissionRequest", v(true),
         set(&AppState::permissions, &AppPermissions::setDidAttemptAccessibilityPermissionRequest)},
        {"didLoadShareableContent", v(true),
         set(&AppState::sources, &AppSources::setDidLoadShareableContent)},
        {"hasUsableShareableContent", v(true),
         set(&AppState::sources, &AppSources::setHasUsableShareableContent)},
        {"hasWarmedUpScreenCapture", v(true),
         set(&AppState::sources, &AppSources::setHasWarmedUpScreenCapture)},
    };
}

class AppStateProperties : public StateFixture {};

// Every observed property: writing the value it holds notifies nothing, a different value notifies
// exactly once, and writing that value again notifies nothing.
TEST_F(AppStateProperties, EachChangeNotifiesOnceAndASameValueWriteNothing) {
    auto state = makeState();
    const auto table = changes();
    for (const Change& change : table) {
        SCOPED_TRACE(change.property);
        QObject* owner = ownerOf(*state, change.property);
        ASSERT_NE(owner, nullptr);
        const QMetaProperty property =
            owner->metaObject()->property(owner->metaObject()->indexOfProperty(change.property));
        ASSERT_TRUE(property.hasNotifySignal());
        QSignalSpy spy(owner, property.notifySignal());

        const QVariant initial = property.read(owner);
        change.write(*state, initial);
        EXPECT_EQ(spy.count(), 0) << "same value";

        change.write(*state, change.changed);
        EXPECT_EQ(spy.count(), 1) << "changed value";
        if (property.metaType().isEqualityComparable()) {
            EXPECT_EQ(property.read(owner), change.changed);
        }

        change.write(*state, change.changed);
        EXPECT_EQ(spy.count(), 1) << "same value again";

        change.write(*state, initial);
        EXPECT_EQ(spy.count(), 2) << "back to the initial value";
    }
    // Every stored property of the state and its parts is in the table, but for the recording session
    // (which has no equality; its own test). The others are derived (isSignedIn from authSession, the
    // QML views of the permission summaries) or follow a flow, and the parts themselves are constant.
    const std::set<QString> notStored = {"recordingSession",  "isSignedIn",          "isReadingStoredSession",
                                         "isSigningOut",      "authErrorText",       "cameraSession",
                                         "pendingPermission", "isAskingInputConsent"};
    int stored = 0;
    for (QObject* object : observed(*state)) {
        const QMetaObject* meta = object->metaObject();
        for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
            const QMetaProperty property = meta->property(index);
            stored +=
                !property.isConstant() && !notStored.count(QString::fromLatin1(property.name())) ? 1 : 0;
        }
    }
    EXPECT_EQ(static_cast<int>(table.size()), stored);
}

// QML reads the state and its parts; only the state's own flows (and its C++ callers) change them.
TEST_F(AppStateProperties, NoPropertyIsWritableFromQml) {
    auto state = makeState();
    for (QObject* object : observed(*state)) {
        const QMetaObject* meta = object->metaObject();
        for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
            EXPECT_FALSE(meta->property(index).isWritable())
                << meta->className() << "::" << meta->property(index).name();
        }
    }
}

TEST_F(AppStateProperties, MicrophoneOnAfterStartIsNoChange) {
    auto state = makeState();
    QSignalSpy spy(state->sources(), &AppSources::micEnabledChanged);
    state->sources()->setMicEnabled(true);
    EXPECT_EQ(spy.count(), 0);
    state->sources()->setMicEnabled(false);
    EXPECT_EQ(spy.count(), 1);
}

// Devices, displays and windows are the same object when they name the same thing on the system.
TEST_F(AppStateProperties, PlatformObjectsCompareByIdentity) {
    auto state = makeState();
    QSignalSpy camera(state->sources(), &AppSources::selectedCameraChanged);
    state->sources()->setSelectedCamera(std::nullopt);
    EXPECT_EQ(camera.count(), 0) << "none after none";
    state->sources()->setSelectedCamera(CameraDevice{"/dev/video0", "Webcam"});
    state->sources()->setSelectedCamera(CameraDevice{"/dev/video0", "Webcam (renamed)"});
    EXPECT_EQ(camera.count(), 1);
    state->sources()->setSelectedCamera(CameraDevice{"/dev/video2", "Webcam"});
    EXPECT_EQ(camera.count(), 2);

    QSignalSpy windows(state->sources(), &AppSources::availableWindowsChanged);
    state->sources()->setAvailableWindows(
        {{7, "a", Rect{}, true, {}, {}, {}}, {9, "b", Rect{}, true, {}, {}, {}}});
    state->sources()->setAvailableWindows(
        {{7, "a (retitled)", Rect{1, 1, 1, 1}, false, {}, {}, {}}, {9, "b", Rect{}, true, {}, {}, {}}});
    EXPECT_EQ(windows.count(), 1);
    state->sources()->setAvailableWindows(
        {{9, "b", Rect{}, true, {}, {}, {}}, {7, "a", Rect{}, true, {}, {}, {}}});
    EXPECT_EQ(windows.count(), 2) << "order matters";
}

TEST_F(AppStateProperties, RecordingSessionNotifiesOnEveryAssignment) {
    auto state = makeState();
    QSignalSpy spy(state->recording(), &AppRecording::recordingSessionChanged);
    auto session = std::make_shared<RecordingSession>();
    state->recording()->setRecordingSession(session);
    state->recording()->setRecordingSession(session);
    EXPECT_EQ(spy.count(), 2);
    state->recording()->setRecordingSession(nullptr);
    state->recording()->setRecordingSession(nullptr);
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(AppStateProperties, NotANumberPaddingAlwaysCounts) {
    auto state = makeState();
    QSignalSpy spy(state->settings(), &AppSettings::backgroundPaddingChanged);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    state->settings()->setBackgroundPadding(nan);
    state->settings()->setBackgroundPadding(nan);
    EXPECT_EQ(spy.count(), 2);
    state->settings()->setBackgroundPadding(0.1);
    state->settings()->setBackgroundPadding(0.1);
    EXPECT_EQ(spy.count(), 3);
}

// Field changes in place notify every time, without a test (as loading the settings does).
TEST_F(AppStateProperties, InPlaceFieldChangesAlwaysNotify) {
    auto state = makeState();
    QSignalSpy cursor(state->settings(), &AppSettings::cursorEditConfigurationChanged);
    QSignalSpy snapshot(state->permissions(), &AppPermissions::permissionSnapshotChanged);
    state->settings()->changeCursorEditConfiguration([](CursorEditConfiguration& c) { c.size = 1.0; });
    state->settings()->changeCursorEditConfiguration([](CursorEditConfiguration& c) { c.size = 1.0; });
    state->permissions()->changePermissionSnapshot(
        [](PermissionSnapshot& s) { s.camera = PermissionAuthorizationStatus::notDetermined; });
    EXPECT_EQ(cursor.count(), 2);
    EXPECT_EQ(snapshot.count(), 1);
}

TEST_F(AppStateProperties, BlockingErrorIsSetAndClearedAsOne) {
    auto state = makeState();
    QSignalSpy message(state.get(), &AppState::lastBlockingErrorChanged);
    QSignalSpy anchor(state.get(), &AppState::lastBlockingErrorAnchorChanged);

    state->setBlockingError(std::nullopt, MainPaletteControl::camera);
    EXPECT_EQ(state->lastBlockingError(), std::nullopt);
    EXPECT_EQ(state->lastBlockingErrorAnchor(), std::nullopt);
    EXPECT_EQ(message.count() + anchor.count(), 0);

    state->setBlockingError(QStringLiteral("Camera access is blocked."), MainPaletteControl::camera);
    state->setBlockingError(QStringLiteral("Camera access is blocked."), MainPaletteControl::camera);
    EXPECT_EQ(message.count(), 1);
    EXPECT_EQ(anchor.count(), 1);
    EXPECT_EQ(state->lastBlockingErrorAnchor(), MainPaletteControl::camera);

    state->setBlockingError(QStringLiteral("Camera access is blocked."), MainPaletteControl::record);
    EXPECT_EQ(message.count(), 1) << "same message, new anchor";
    EXPECT_EQ(anchor.count(), 2);

    state->setBlockingError(std::nullopt, MainPaletteControl::record);
    EXPECT_EQ(state->lastBlockingError(), std::nullopt);
    EXPECT_EQ(state->lastBlockingErrorAnchor(), std::nullopt);
    EXPECT_EQ(message.count(), 2);
    EXPECT_EQ(anchor.count(), 3);
}

TEST_F(AppStateProperties, SignedInFollowsThePresenceOfASession) {
    auto state = makeState();
    QSignalSpy signedIn(state->account(), &AppAccount::isSignedInChanged);
    QSignalSpy session(state->account(), &AppAccount::authSessionChanged);
    state->account()->setAuthSession(test::sampleSession(QStringLiteral("a")));
    state->account()->setAuthSession(test::sampleSession(QStringLiteral("b")));
    EXPECT_TRUE(state->account()->isSignedIn());
    EXPECT_EQ(session.count(), 2);
    EXPECT_EQ(signedIn.count(), 1) << "a new token is no change of being signed in";
    state->account()->setAuthSession(std::nullopt);
    EXPECT_FALSE(state->account()->isSignedIn());
    EXPECT_EQ(signedIn.count(), 2);
}

// Outside the test harness a stored session is restored at start; under it, none is, while the
// settings are still loaded.
TEST_F(AppStateProperties, StoredSessionIsRestoredOnlyOutsideTheTestHarness) {
    m_sessions->value = encodeStoredSession(test::sampleSession());
    {
        PreferenceStore store(storePath());
        store.setString(QStringLiteral("selectedQuality"), QStringLiteral("4K"));
        store.sync();
    }
    auto harnessed = makeState(true);
    EXPECT_FALSE(harnessed->account()->authSession().has_value());
    EXPECT_EQ(harnessed->settings()->selectedQuality(), QualityPreset::p4k);

    EXPECT_FALSE(harnessed->account()->isReadingStoredSession());

    // The keyring answers a moment later; meanwhile the state says it is still reading.
    m_sessions->readTakes = std::chrono::milliseconds(200);
    auto launched = makeState(false);
    EXPECT_TRUE(launched->account()->isReadingStoredSession());
    EXPECT_FALSE(launched->account()->isSignedIn());
    ASSERT_TRUE(test::processUntil([&] { return launched->account()->authSession().has_value(); }));
    EXPECT_FALSE(launched->account()->isReadingStoredSession());
    EXPECT_EQ(launched->account()->authSession()->user.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(launched->settings()->selectedQuality(), QualityPreset::p4k);

    // A keyring slower than the launch's wait: the reading ends first (signed out, so the sign-in
    // screen shows), and the late answer still signs the user in.
    m_sessions->readTakes = AppAccount::kStoredSessionWait * 4;
    auto slow = makeState(false);
    ASSERT_TRUE(test::processUntil([&] { return !slow->account()->isReadingStoredSession(); }));
    EXPECT_FALSE(slow->account()->isSignedIn()) << "the wait ended with the keyring's answer, not before it";
    ASSERT_TRUE(test::processUntil([&] { return slow->account()->isSignedIn(); }));
    EXPECT_FALSE(slow->account()->isReadingStoredSession());

    // A keyring that refuses ends the reading too: signed out, and the sign-in screen can show.
    m_sessions->readTakes = {};
    m_sessions->refuseReads = true;
    auto refused = makeState(false);
    ASSERT_TRUE(test::processUntil([&] { return !refused->account()->isReadingStoredSession(); }));
    EXPECT_FALSE(refused->account()->isSignedIn());
}

} // namespace
} // namespace qv
