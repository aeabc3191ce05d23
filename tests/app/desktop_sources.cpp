// Capture sources from the real desktop harness (X server with openbox, PulseAudio with its sine
// microphone), the synthetic camera and the camera preview session.

#include "AppTestSupport.h"

#include "tests/support/DesktopTools.h"

#include "tests/support/TestWindow.h"

#include <QPointer>
#include <QSignalSpy>

#include <unistd.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;

// Runs `task` to its end on the event loop.
template <class T> T await(QCoro::Task<T> task) {
    std::optional<T> result;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T>& out, bool& finished) -> QCoro::Task<void> {
        out = co_await std::move(t);
        finished = true;
    }(std::move(task), result, done);
    EXPECT_TRUE(processUntil([&] { return done; }, 30s));
    return std::move(*result);
}
void await(QCoro::Task<void> task) {
    bool done = false;
    [](QCoro::Task<void> t, bool& finished) -> QCoro::Task<void> {
        co_await std::move(t);
        finished = true;
    }(std::move(task), done);
    EXPECT_TRUE(processUntil([&] { return done; }, 30s));
}

class SourcesTest : public test::StateFixture {
protected:
    void SetUp() override {
        qputenv(AppSources::kSyntheticCameraVariable, "1");
        StateFixture::SetUp();
    }
    void TearDown() override { qunsetenv(AppSources::kSyntheticCameraVariable); }
};

TEST_F(SourcesTest, MicrophonesAreTheServersSourcesWithoutMonitorsByDescription) {
    auto state = makeState();
    state->refreshCaptureDevices();
    ASSERT_FALSE(state->sources()->availableMics().empty());
    for (const AudioSource& mic : state->sources()->availableMics()) {
        EXPECT_FALSE(mic.isMonitor) << mic.name;
        EXPECT_EQ(mic.name.find(".monitor"), std::string::npos) << mic.name;
    }
    // The harness's microphone, chosen as the first listed when nothing is stored.
    const bool listed =
        std::any_of(state->sources()->availableMics().begin(), state->sources()->availableMics().end(),
                    [](const AudioSource& s) { return s.description == "QuorvaneSineMicrophone"; });
    EXPECT_TRUE(listed);
    ASSERT_TRUE(state->sources()->selectedMic());
    EXPECT_EQ(state->sources()->selectedMic()->name, state->sources()->availableMics().front().name);
    // The synthetic camera is offered because the environment asks for it.
    ASSERT_FALSE(state->sources()->availableCameras().empty());
    EXPECT_EQ(state->sources()->availableCameras().back().name, "Synthetic camera");
    EXPECT_EQ(state->sources()->availableCameras().back().path, "synthetic");
}

TEST_F(SourcesTest, SavedChoicesAreRestoredByNameOrFallBackToTheFirst) {
    struct Case {
        const char* storedCamera;
        const char* storedMic;
        bool expectStoredMic;
    } cases[] = {
        {"Synthetic camera", "QuorvaneSineMicrophone", true},
        {"No such camera", "No such microphone", false},
    };
    for (const Case& c : cases) {
        {
            PreferenceStore store(storePath());
            store.setString(QStringLiteral("selectedCameraName"), QString::fromLatin1(c.storedCamera));
            store.setString(QStringLiteral("selectedMicName"), QString::fromLatin1(c.storedMic));
            store.sync();
        }
        auto state = makeState();
        state->refreshCaptureDevices();
        ASSERT_TRUE(state->sources()->selectedCamera());
        ASSERT_TRUE(state->sources()->selectedMic());
        // The synthetic camera is the only one in the harness, so both cases end on it (first camera).
        EXPECT_EQ(state->sources()->selectedCamera()->name, "Synthetic camera");
        if (c.expectStoredMic) {
            EXPECT_EQ(state->sources()->selectedMic()->description, c.storedMic);
        } else {
            EXPECT_EQ(state->sources()->selectedMic()->name, state->sources()->availableMics().front().name);
        }
    }
}

TEST_F(SourcesTest, WithoutCamerasNoneIsSelectedAndAChosenCameraStaysWhenUnplugged) {
    qunsetenv(AppSources::kSyntheticCameraVariable);
    auto state = makeState();
    const CameraDevice gone{"/dev/video-gone", "Unplugged camera"};
    state->sources()->setSelectedCamera(gone);
    state->refreshCaptureDevices();
    ASSERT_TRUE(state->sources()->selectedCamera());
    EXPECT_EQ(state->sources()->selectedCamera()->path, gone.path) << "a chosen camera stays chosen";
    EXPECT_TRUE(std::none_of(state->sources()->availableCameras().begin(),
                             state->sources()->availableCameras().end(),
                             [&](const CameraDevice& d) { return d.path == gone.path; }));

    auto fresh = makeState();
    fresh->refreshCaptureDevices();
    if (fresh->sources()->availableCameras().empty()) {
        EXPECT_FALSE(fresh->sources()->selectedCamera());
    }
}

// The size rule, our own windows, and windows without an application name.
TEST(CapturableWindow, Rules) {
    const uint32_t self = 4242;
    auto window = [](double w, double h, std::optional<uint32_t> pid, std::string app, bool onScreen = true) {
        ShareableWindow result;
        result.windowID = 7;
        result.isOnScreen = onScreen;
        result.outerFrame = Rect(10, 10, w, h);
        result.frame = Rect(12, 30, w - 4, h - 22);
        result.processID = pid;
        result.applicationName = std::move(app);
        return result;
    };
    struct Case {
        ShareableWindow window;
        bool capturable;
    } cases[] = {
        {window(50, 300, 1, "Editor"), false},           // exactly 50 wide
        {window(300, 50, 1, "Editor"), false},           // exactly 50 high
        {window(51, 51, 1, "Editor"), true},             // just larger
        {window(800, 600, self, "Quorvane"), false},     // ours
        {window(800, 600, std::nullopt, "xterm"), true}, // no process id: kept
        {window(800, 600, 1, ""), false},                // no application name
        {window(800, 600, 1, "Editor", false), false},   // not on screen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppSources::isCapturableWindow(c.window, self), c.capturable)
            << c.window.outerFrame.width() << "x" << c.window.outerFrame.height() << " "
            << c.window.applicationName;
    }
}

// A managed window shows up with its decorations around it; the selected window is replaced by the new
// object of the same window, and becomes none when that window is gone.
TEST_F(SourcesTest, WindowsComeFromTheStackingListWithTheirFrames) {
    std::optional<test::TestWindow> window;
    window.emplace(test::TestWindow::Options{200, 150, 400, 300, false, "qv-sources-window"});
    window->sync();
    const uint32_t id = window->id();
    std::optional<ShareableWindow> listed;
    ASSERT_TRUE(test::processUntil(
        [&] {
            for (const auto& w : ShareableContent::withWindows().windows) {
                if (w.windowID == id && w.title == "qv-sources-window") {
                    listed = w;
                }
            }
            return listed.has_value();
        },
        10s));
    EXPECT_EQ(listed->frame.width(), 400);
    EXPECT_EQ(listed->frame.height(), 300);
    // openbox draws a title bar: the outer frame holds the client frame and is taller.
    EXPECT_LE(listed->outerFrame.minX(), listed->frame.minX());
    EXPECT_LT(listed->outerFrame.minY(), listed->frame.minY());
    EXPECT_GT(listed->outerFrame.height(), listed->frame.height());

    // In the state: a window named by the application it belongs to is offered; the test window has no
    // WM_CLASS and no process id, so only its listing in the content is checked above.
    auto state = makeState();
    ShareableWindow stale = *listed;
    stale.title = "old title";
    state->sources()->setSelectedWindow(stale);
    await(state->loadShareableContent());
    EXPECT_TRUE(state->sources()->didLoadShareableContent());
    EXPECT_TRUE(state->sources()->hasUsableShareableContent());
    EXPECT_FALSE(state->sources()->availableDisplays().empty());
    EXPECT_EQ(state->permissions()->permissionSnapshot().screenRecording,
              PermissionAuthorizationStatus::authorized);
    // Not offered (no application name), so the selection is gone.
    EXPECT_FALSE(state->sources()->selectedWindow());
    window.reset();
}

// The windows are the window manager's stacking order from the bottom to the top (the window chooser
// takes the last one under the pointer): a window raised comes after the others.
TEST_F(SourcesTest, WindowsAreListedBottomToTopInStackingOrder) {
    test::TestWindow lower(test::TestWindow::Options{100, 100, 300, 200, false, "qv-stacked-lower"});
    lower.sync();
    test::TestWindow upper(test::TestWindow::Options{150, 150, 300, 200, false, "qv-stacked-upper"});
    upper.sync();
    // Whether `first` is listed, and below `second`.
    auto listedBelow = [](uint32_t first, uint32_t second) {
        std::optional<size_t> a, b;
        const auto windows = ShareableContent::withWindows().windows;
        for (size_t i = 0; i < windows.size(); ++i) {
            a = windows[i].windowID == first ? std::optional(i) : a;
            b = windows[i].windowID == second ? std::optional(i) : b;
        }
        return a && b && *a < *b;
    };
    ASSERT_TRUE(processUntil([&] { return listedBelow(lower.id(), upper.id()); }, 10s));
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(lower.id())});
    EXPECT_TRUE(processUntil([&] { return listedBelow(upper.id(), lower.id()); }, 10s));
}

// A content query that fails leaves the screen needing completion; its Retry, once the display answers
// again, brings the displays back and the screen authorized.
TEST_F(SourcesTest, RetryAfterAFailedContentQueryAuthorizesTheScreen) {
    auto state = makeState();
    ScreenCaptureSupport usable;
    usable.serverAnswered = true;
    usable.monitorCount = 1;
    state->setPermissionProbes({[usable] { return usable; }, [] { return CameraAccess{}; },
                                [] {
                                    return SoundServerAccess{SoundServerAccess::Status::answers, {}};
                                }});
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":987"); // no X server there
    await(state->refreshPermissions());
    qputenv("DISPLAY", display);
    EXPECT_EQ(state->permissions()->permissionSummary(AppPermission::screenRecording)->action,
              PermissionRecoveryAction::retry);
    EXPECT_TRUE(state->sources()->availableDisplays().empty());

    await(state->performPermissionAction(AppPermission::screenRecording));
    EXPECT_EQ(state->permissions()->permissionSnapshot().screenRecording,
              PermissionAuthorizationStatus::authorized);
    EXPECT_FALSE(state->sources()->availableDisplays().empty());
    EXPECT_TRUE(state->sources()->hasUsableShareableContent());
}

// The warm-up runs once per process; one that cannot start is tried again by the next recording.
TEST_F(SourcesTest, ScreenCaptureWarmsUpOnceUnlessItFails) {
    auto state = makeState();
    const ShareableDisplay display = ShareableContent::current().displays.front();
    await(state->warmUpScreenCaptureIfNeeded(ContentFilter::forDisplay(display, ":987")));
    EXPECT_FALSE(state->sources()->hasWarmedUpScreenCapture())
        << "no such display: the next start tries again";
    await(state->warmUpScreenCaptureIfNeeded(ContentFilter::forDisplay(display)));
    EXPECT_TRUE(state->sources()->hasWarmedUpScreenCapture());
    QSignalSpy changes(state->sources(), &AppSources::hasWarmedUpScreenCaptureChanged);
    await(state->warmUpScreenCaptureIfNeeded(ContentFilter::forDisplay(display, ":987")));
    EXPECT_TRUE(state->sources()->hasWarmedUpScreenCapture()) << "a second call returns at once";
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SourcesTest, PreviewSessionIsReusedRebuiltAndKeptDuringARecording) {
    auto state = makeState();
    state->refreshCaptureDevices();
    state->sources()->setSelectedCamera(state->sources()->availableCameras().back()); // the synthetic camera
    const auto first = await(state->startCameraPreviewSession(false));
    ASSERT_TRUE(first);
    EXPECT_EQ(state->sources()->cameraSession(), first);
    ASSERT_TRUE(processUntil([&] { return first->frameCount() > 2; }, 10s)) << "the session runs";
    EXPECT_EQ(await(state->startCameraPreviewSession(false)), first) << "the same camera keeps its session";
    const auto rebuilt = await(state->startCameraPreviewSession(true));
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, first);
    EXPECT_TRUE(processUntil([&] { return !first->isRunning(); }, 10s)) << "the old session is stopped";

    // Lent to the webcam recorder while recording: a release without force does nothing.
    state->recording()->setIsRecording(true);
    state->releaseCameraCapture(false);
    EXPECT_EQ(state->sources()->cameraSession(), rebuilt);
    state->releaseCameraCapture(true);
    EXPECT_FALSE(state->sources()->cameraSession());
    EXPECT_TRUE(processUntil([&] { return !rebuilt->isRunning(); }, 10s));
}

TEST_F(SourcesTest, CameraToggleReportsAMissingOrBrokenCamera) {
    struct Case {
        std::optional<CameraDevice> camera;
        QString message;
    } cases[] = {
        {std::nullopt, QStringLiteral("No camera is available for webcam overlay.")},
        {CameraDevice{"synthetic:nosuchsource", "Broken camera"},
         QStringLiteral("Quorvane couldn't start the selected camera.")},
    };
    for (const Case& c : cases) {
        auto state = makeState();
        state->permissions()->changePermissionSnapshot(
            [](PermissionSnapshot& s) { s.camera = PermissionAuthorizationStatus::authorized; });
        state->sources()->setSelectedCamera(c.camera);
        state->sources()->setCameraEnabled(true);
        state->applyCameraEnabled(true);
        ASSERT_TRUE(processUntil([&] { return !state->sources()->cameraEnabled(); }, 10s))
            << c.message.toStdString();
        EXPECT_FALSE(state->sources()->cameraPreviewVisible());
        EXPECT_EQ(state->lastBlockingError(), c.message);
        EXPECT_EQ(state->lastBlockingErrorAnchor(), MainPaletteControl::camera);
        EXPECT_FALSE(state->sources()->cameraSession());
    }
}

TEST_F(SourcesTest, PreviewSyncStartsOneSessionAndTheToggleOffHidesIt) {
    auto state = makeState();
    state->refreshCaptureDevices();
    state->sources()->setSelectedCamera(state->sources()->availableCameras().back());
    state->permissions()->changePermissionSnapshot(
        [](PermissionSnapshot& s) { s.camera = PermissionAuthorizationStatus::authorized; });
    state->sources()->setCameraEnabled(true);
    QSignalSpy sessions(state->sources(), &AppSources::cameraSessionChanged);
    state->syncCameraPreview();
    state->syncCameraPreview();
    ASSERT_TRUE(processUntil([&] { return state->sources()->cameraSession() != nullptr; }, 10s));
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(sessions.count(), 1) << "the second sync finds the preview shown and does nothing";
    EXPECT_TRUE(state->sources()->cameraPreviewVisible());

    state->sources()->setCameraEnabled(false);
    state->applyCameraEnabled(false);
    EXPECT_FALSE(state->sources()->cameraPreviewVisible());
    EXPECT_FALSE(state->sources()->cameraSession());
}

// The refresh's preview sync and the recording start ask for the same camera one after the other: the
// second waits for the device the first is opening instead of opening it again (a real camera would be
// busy).
TEST_F(SourcesTest, TwoStartsWhileTheCameraOpensShareOneSession) {
    auto state = makeState();
    state->refreshCaptureDevices();
    state->sources()->setSelectedCamera(state->sources()->availableCameras().back());
    QSignalSpy sessions(state->sources(), &AppSources::cameraSessionChanged);
    QCoro::Task<std::shared_ptr<CameraSession>> first = state->startCameraPreviewSession(false);
    QCoro::Task<std::shared_ptr<CameraSession>> second = state->startCameraPreviewSession(false);
    const auto a = await(std::move(first));
    const auto b = await(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(state->sources()->cameraSession(), a);
    EXPECT_EQ(sessions.count(), 1);
    EXPECT_TRUE(a->isRunning());
}

// Every refresh brings the preview in line with the toggle; a camera that may not be used is let go,
// even from a recording.
TEST_F(SourcesTest, ARefreshShowsThePreviewOrLetsAForbiddenCameraGo) {
    auto state = makeState();
    state->refreshCaptureDevices();
    state->sources()->setSelectedCamera(state->sources()->availableCameras().back());
    state->sources()->setCameraEnabled(true);
    await(state->refreshPermissions());
    EXPECT_TRUE(state->sources()->cameraPreviewVisible());
    ASSERT_TRUE(processUntil([&] { return state->sources()->cameraSession() != nullptr; }, 10s));
    const std::shared_ptr<CameraSession> session = state->sources()->cameraSession();

    state->recording()->setIsRecording(true);
    CameraAccess refused;
    refused.refusedNodes = {"/dev/video0"};
    PermissionProbes probes = PermissionProbes::system();
    probes.camera = [refused] { return refused; };
    state->setPermissionProbes(probes);
    await(state->refreshPermissions());
    EXPECT_EQ(state->permissions()->permissionSnapshot().camera, PermissionAuthorizationStatus::denied);
    EXPECT_FALSE(state->sources()->cameraPreviewVisible());
    EXPECT_FALSE(state->sources()->cameraSession());
    EXPECT_TRUE(processUntil([&] { return !session->isRunning(); }, 10s));
    state->recording()->setIsRecording(false);
}

} // namespace
} // namespace qv
