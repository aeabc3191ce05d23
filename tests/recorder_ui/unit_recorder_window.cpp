// The recorder window's pure parts (banner precedence, camera notice, aspect fill) and its model over a
// real AppState: tile titles and checks, the record button's words, the mode reaction, going away.

#include "tests/app/AppTestSupport.h"

#include "recorder_ui/RecorderCameraPreviewView.h"
#include "recorder_ui/RecorderWindowModel.h"
#include "recorder_ui/StatusBannerContent.h"

#include <QSignalSpy>
#include <QThreadPool>

namespace qv {
namespace {

using Status = PermissionAuthorizationStatus;

PermissionSummary summary(AppPermission permission, Status status, bool required = true) {
    return PermissionSummary(permission, status, required);
}

TEST(StatusBanner, PrecedenceTable) {
    const auto pending = summary(AppPermission::microphone, Status::denied);
    const auto noAction = [] {
        PermissionSummary s = summary(AppPermission::screenRecording, Status::notDetermined);
        s.action = PermissionRecoveryAction::none;
        return s;
    }();
    struct Case {
        std::optional<QString> blocking;
        std::optional<QString> auth;
        std::optional<PermissionSummary> pending;
        std::optional<StatusBannerContent> expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("Blocked."), QStringLiteral("Sign-in failed."), pending,
         StatusBannerContent{QStringLiteral("Blocked."), std::nullopt, std::nullopt}},
        {QString(), QStringLiteral("Sign-in failed."), pending,
         StatusBannerContent{QStringLiteral("Sign-in failed."), std::nullopt, std::nullopt}},
        {QString(), QString(), pending,
         StatusBannerContent{QString::fromStdString(pending.message), QStringLiteral("Open System Settings"),
                             AppPermission::microphone}},
        {std::nullopt, std::nullopt, noAction,
         StatusBannerContent{QString::fromStdString(noAction.message), std::nullopt, std::nullopt}},
        {QString(), QString(), std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(statusBannerContent(cases[i].blocking, cases[i].auth, cases[i].pending), cases[i].expected)
            << "case " << i;
    }
    EXPECT_EQ(permissionButtonTitle(PermissionRecoveryAction::requestAccess), QStringLiteral("Grant Access"));
    EXPECT_EQ(permissionButtonTitle(PermissionRecoveryAction::retry), QStringLiteral("Retry"));
    EXPECT_EQ(permissionButtonTitle(PermissionRecoveryAction::none), std::nullopt);
}

TEST(CameraPreviewHint, Table) {
    const QString invite = QStringLiteral("Turn on Camera to preview yourself before recording.");
    const auto denied = summary(AppPermission::camera, Status::denied);
    const auto granted = summary(AppPermission::camera, Status::authorized);
    EXPECT_EQ(cameraPreviewHint({denied}, true), QString::fromStdString(denied.message));
    EXPECT_EQ(cameraPreviewHint({denied}, false), invite);
    EXPECT_EQ(cameraPreviewHint({granted}, true), invite);
    EXPECT_EQ(cameraPreviewHint({}, true), invite);
    EXPECT_EQ(cameraPreviewHint({summary(AppPermission::microphone, Status::denied)}, true), invite);
}

TEST(CameraPreview, AspectFillCropsTheSidesThatStickOut) {
    struct Case {
        QSizeF frame, item;
        QRectF expected;
    } cases[] = {
        {{1280, 720}, {290, 430}, {1280.0 / 2 - 720 * 290.0 / 430 / 2, 0, 720 * 290.0 / 430, 720}},
        {{640, 480}, {640, 240}, {0, 120, 640, 240}},
        {{640, 480}, {320, 240}, {0, 0, 640, 480}},
        {{0, 0}, {290, 430}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const QRectF r = RecorderCameraPreviewView::aspectFillSourceRect(c.frame, c.item);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9);
    }
}

class RecorderModelTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        m_state = makeState();
        m_state->sources()->setAvailableCameras({{"/dev/video0", "Front"}, {"/dev/video2", "Side"}});
        m_state->sources()->setAvailableMics(
            {{"mic-a", "Desk microphone", false}, {"mic-b", "Headset", false}});
        m_model.setAppState(m_state.get());
    }
    void TearDown() override {
        // A refresh the model started may still be probing the devices on the pool.
        QThreadPool::globalInstance()->waitForDone();
        StateFixture::TearDown();
    }
    std::unique_ptr<AppState> m_state;
    RecorderWindowModel m_model;
};

TEST_F(RecorderModelTest, TileTitlesAndChecksFollowTheToggles) {
    m_state->sources()->setSelectedCamera(CameraDevice{"/dev/video2", "Side"});
    m_state->sources()->setCameraEnabled(false);
    EXPECT_EQ(m_model.cameraTitle(), QStringLiteral("Camera")) << "off: the plain title";
    EXPECT_EQ(m_model.checkedCameraIndex(), -1) << "off: no checkmark";
    EXPECT_EQ(m_model.cameraNames(), (QStringList{QStringLiteral("Front"), QStringLiteral("Side")}));
    m_state->sources()->setCameraEnabled(true);
    EXPECT_EQ(m_model.cameraTitle(), QStringLiteral("Side"));
    EXPECT_EQ(m_model.checkedCameraIndex(), 1);

    m_state->sources()->setSelectedMic(AudioSource{"mic-b", "Headset", false});
    EXPECT_EQ(m_model.microphoneTitle(), QStringLiteral("Headset"));
    EXPECT_EQ(m_model.checkedMicrophoneIndex(), 1);
    m_state->sources()->setMicEnabled(false);
    EXPECT_EQ(m_model.microphoneTitle(), QStringLiteral("Microphone"));
    EXPECT_EQ(m_model.checkedMicrophoneIndex(), -1);
}

// The stopped camera's notice belongs to a live picture: a stop reported without one changes nothing.
TEST_F(RecorderModelTest, AStoppedCameraNeedsALivePicture) {
    m_state->sources()->setCameraEnabled(true);
    const QString hint = m_model.cameraHint();
    QSignalSpy stopped(&m_model, &RecorderWindowModel::cameraStoppedChanged);
    m_model.setPreviewStopped(true);
    EXPECT_TRUE(m_model.previewStopped());
    EXPECT_FALSE(m_model.cameraStopped());
    EXPECT_EQ(m_model.cameraHint(), hint);
    EXPECT_EQ(stopped.count(), 0);
}

TEST_F(RecorderModelTest, ModesAndTheRecordButtonsWords) {
    QSignalSpy modes(m_state->sources(), &AppSources::selectedModeChanged);
    m_model.chooseMode(QStringLiteral("Screen"));
    EXPECT_EQ(modes.count(), 0) << "Screen while Screen is selected notifies nothing";
    EXPECT_EQ(m_model.recordTitle(), QStringLiteral("Record Screen"));
    m_model.chooseMode(QStringLiteral("Window"));
    EXPECT_EQ(m_model.recordTitle(), QStringLiteral("Record Window"));
    m_model.chooseMode(QStringLiteral("Region"));
    EXPECT_EQ(m_model.mode(), QStringLiteral("Region"));
    EXPECT_EQ(m_model.recordTitle(), QStringLiteral("Record Area"));
    m_model.chooseMode(QStringLiteral("Everything"));
    EXPECT_EQ(m_state->sources()->selectedMode(), RecordingMode::region);
}

TEST_F(RecorderModelTest, LeavingRegionClearsTheRegionWhileShown) {
    m_model.setShown(true);
    m_state->sources()->setSelectedMode(RecordingMode::region);
    m_state->sources()->setSelectedRegion(Rect(10, 10, 100, 100));
    m_model.chooseMode(QStringLiteral("Region"));
    EXPECT_TRUE(m_state->sources()->selectedRegion()) << "a change to Region keeps the region";
    m_model.chooseMode(QStringLiteral("Screen"));
    EXPECT_FALSE(m_state->sources()->selectedRegion());
}

TEST_F(RecorderModelTest, ChoosingDevicesTurnsTheSourceOn) {
    m_state->sources()->setCameraEnabled(false);
    m_model.chooseCamera(0);
    EXPECT_TRUE(m_state->sources()->cameraEnabled());
    EXPECT_EQ(m_state->sources()->selectedCamera()->path, "/dev/video0");
    m_model.chooseCameraOff();
    EXPECT_FALSE(m_state->sources()->cameraEnabled());

    m_state->sources()->setMicEnabled(false);
    m_model.chooseMicrophone(1);
    EXPECT_TRUE(m_state->sources()->micEnabled());
    EXPECT_EQ(m_state->sources()->selectedMic()->name, "mic-b");
    m_model.chooseMicrophone(7); // out of range: nothing
    EXPECT_EQ(m_state->sources()->selectedMic()->name, "mic-b");

    m_model.toggleSystemAudio();
    EXPECT_TRUE(m_state->sources()->systemAudioEnabled());
    m_state->recording()->setIsRecording(true);
    m_model.toggleSystemAudio();
    EXPECT_TRUE(m_state->sources()->systemAudioEnabled()) << "disabled while recording";
}

TEST_F(RecorderModelTest, GoingAwaySavesAndStopsThePreviewUnlessRecording) {
    m_model.setShown(true);
    m_state->sources()->setSystemAudioEnabled(true);
    m_state->sources()->setCameraPreviewVisible(true);
    m_state->recording()->setIsRecording(true);
    m_model.setShown(false);
    EXPECT_TRUE(m_state->sources()->cameraPreviewVisible()) << "a recording keeps the camera";
    EXPECT_EQ(PreferenceStore(storePath()).boolean(QStringLiteral("systemAudioEnabled")), true);

    m_state->recording()->setIsRecording(false);
    m_model.setShown(true);
    m_model.setShown(false);
    EXPECT_FALSE(m_state->sources()->cameraPreviewVisible());
}

TEST_F(RecorderModelTest, BannerFollowsTheStateAndNotifiesOnChange) {
    QSignalSpy messages(&m_model, &RecorderWindowModel::bannerMessageChanged);
    m_state->permissions()->setPermissionSummaries(
        {summary(AppPermission::screenRecording, Status::authorized),
         summary(AppPermission::camera, Status::authorized),
         summary(AppPermission::microphone, Status::authorized),
         summary(AppPermission::accessibility, Status::authorized, false)});
    EXPECT_FALSE(m_model.hasBanner());
    m_state->setBlockingError(QStringLiteral("Camera access is required to enable webcam overlay."),
                              MainPaletteControl::camera);
    EXPECT_TRUE(m_model.hasBanner());
    EXPECT_EQ(m_model.bannerButtonTitle(), QString());
    const int afterError = static_cast<int>(messages.count());
    m_state->account()->setAuthError(QStringLiteral("Sign-in failed."));
    EXPECT_EQ(messages.count(), afterError) << "the blocking error still wins: nothing changed";
    m_state->setBlockingError(std::nullopt, MainPaletteControl::record);
    EXPECT_EQ(m_model.bannerMessage(), QStringLiteral("Sign-in failed."));
}

} // namespace
} // namespace qv
