// The recorder window in a real window under the desktop harness: the synthetic camera's preview, the
// harness's microphone in the menu, modes and sources kept across a restart, the status banner, the
// recording bar; a screenshot of every state.

#include "tests/app/AppTestSupport.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/MenuAppearance.h"
#include "tests/support/QuickItems.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "recorder_ui/RecorderCameraPreviewView.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quorvane_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_RecorderPlugin)

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::near;
using test::processUntil;
using test::runTool;

class RecorderWindowTest : public test::StateFixture {
protected:
    void SetUp() override {
        qputenv(AppSources::kSyntheticCameraVariable, "1");
        StateFixture::SetUp();
        open();
    }

    void TearDown() override { close(); }

    // A start of the application over the same stored settings.
    void open() {
        AppAuthService::Services services;
        services.sessionStore = m_sessions;
        m_delegate = std::make_unique<AppDelegate>(std::make_shared<PreferenceStore>(storePath()),
                                                   AppAuthService(services), true);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<MainWindow>(m_engine.get());
        m_window->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state())}});
        m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/Recorder/SetupView.qml")));
        ASSERT_EQ(m_window->status(), QQuickView::Ready)
            << m_window->errors().value(0).toString().toStdString();
        // As the program does: the window it made goes to the delegate.
        m_delegate->adoptMainWindow(m_window.get());
        m_window->show();
        ASSERT_TRUE(processUntil([&] { return test::wmState(id()) == QStringLiteral("Normal"); }, 30s));
        // The first showing refreshes the sources; the rows are laid out with the first frame.
        ASSERT_TRUE(processUntil([&] { return !state().sources()->availableMics().empty(); }, 30s));
        ASSERT_TRUE(processUntil([&] { return item("systemAudioTile")->x() > 0; }, 10s));
    }

    // Going away saves the settings and lets go of the camera.
    void close() {
        if (m_window) {
            m_window->hide();
            processUntil([] { return false; }, 100ms);
        }
        m_window.reset();
        m_engine.reset();
        m_delegate.reset();
    }

    AppState& state() { return m_delegate->appState(); }
    QString id() const { return QString::number(m_window->winId()); }

    // The item named `name` anywhere in the window's item tree (items a Repeater makes are no QObject
    // children of anything, so findChild misses them).
    QQuickItem* item(const char* name) {
        return test::findItem(m_window->rootObject(), QString::fromLatin1(name));
    }
    QPoint centreOf(QQuickItem* target) {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }

    // Clicks at (x, y) of the window with the harness's pointer.
    void click(QPoint at) {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id()});
        const auto g = test::windowGeometry(id());
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(g.x + at.x()), QString::number(g.y + at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }
    // Clicks until `reached` holds (a click can be lost while the window manager still places the window).
    bool clickUntil(QPoint at, const std::function<bool()>& reached) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            click(at);
            if (processUntil(reached, 3s)) {
                return true;
            }
        }
        return false;
    }

    // Opens the pull-down menu `menuName` of `tile` and returns its `index`th item (devices first, then
    // the divider and "Off"); none when it does not open.
    QQuickItem* menuItem(QQuickItem* tile, const char* menuName, int index) {
        QObject* menu = m_window->rootObject()->findChild<QObject*>(QString::fromLatin1(menuName));
        if (!menu || !clickUntil(centreOf(tile), [&] { return menu->property("opened").toBool(); })) {
            return nullptr;
        }
        QQuickItem* found = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
        return found;
    }

    QImage shot(const QString& name) {
        processUntil([] { return false; }, 250ms); // the hover fades and the last frame settle
        QImage image = m_window->grabWindow();
        image.save(test::screenshotPath(name));
        return image;
    }

    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
};

// The camera tile's menu lists the synthetic camera; choosing it turns the camera on and the preview
// shows the test picture mirrored.
TEST_F(RecorderWindowTest, CameraTileTurnsThePreviewOnMirrored) {
    shot(QStringLiteral("recorder-window-initial"));
    ASSERT_FALSE(state().sources()->availableCameras().empty());
    ASSERT_EQ(state().sources()->availableCameras().back().name, "Synthetic camera");
    QQuickItem* tile = item("cameraTile");
    ASSERT_TRUE(tile);
    const int cameras = static_cast<int>(state().sources()->availableCameras().size());
    QQuickItem* synthetic = menuItem(tile, "camera-menu", cameras - 1); // the last device
    ASSERT_TRUE(synthetic) << "the camera menu did not open";
    shot(QStringLiteral("recorder-window-camera-menu"));
    click(centreOf(synthetic));
    ASSERT_TRUE(processUntil(
        [&] { return state().sources()->cameraEnabled() && state().sources()->cameraSession(); }, 30s))
        << "the camera did not start";
    auto* preview =
        m_window->rootObject()->findChild<RecorderCameraPreviewView*>(QStringLiteral("cameraPreview"));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(processUntil([&] { return preview->framesDrawn() > 3; }, 30s));
    const QImage picture = shot(QStringLiteral("recorder-window-camera-preview"));
    EXPECT_EQ(state().sources()->selectedCamera()->name, "Synthetic camera");

    // The test picture's colour bars run from white-yellow at the left to ... in the camera frame; in a
    // mirror the frame's left column is drawn at the right. Compare a camera frame with the window.
    const auto frame = state().sources()->cameraSession()->latestFrame();
    ASSERT_TRUE(frame);
    const PixelBuffer& pixels = *frame->pixels;
    // The window crops the 16:9 frame to 290:430 at its middle: window x maps to frame x by this scale.
    const double scale = double(pixels.height()) / m_window->height();
    const double cropLeft = (pixels.width() - m_window->width() * scale) / 2;
    int mirroredMatches = 0, plainMatches = 0;
    const int y = 200; // above the controls, below the top scrim
    for (int x = 20; x < m_window->width() - 20; x += 10) {
        const QColor shown = picture.pixelColor(x, y);
        auto frameColour = [&](double fx) {
            const uint8_t* p = pixels.row(static_cast<int>(y * scale)) + 4 * static_cast<int>(fx);
            return QColor(p[2], p[1], p[0]);
        };
        const QColor mirrored = frameColour(cropLeft + (m_window->width() - 1 - x) * scale);
        const QColor plain = frameColour(cropLeft + x * scale);
        mirroredMatches += near(shown, mirrored, 40) ? 1 : 0;
        plainMatches += near(shown, plain, 40) ? 1 : 0;
    }
    EXPECT_GT(mirroredMatches, plainMatches + 5) << mirroredMatches << " vs " << plainMatches;

    // "Off" turns the camera off: the placeholder without a notice.
    QQuickItem* off = menuItem(tile, "camera-menu", cameras + 1);
    ASSERT_TRUE(off);
    shot(QStringLiteral("recorder-window-camera-menu-on"));
    click(centreOf(off));
    ASSERT_TRUE(processUntil(
        [&] { return !state().sources()->cameraEnabled() && !state().sources()->cameraSession(); }, 10s));
    shot(QStringLiteral("recorder-window-camera-off"));
}

// The device menus are drawn in the window's dark theme whichever appearance the desktop prefers,
// never as light default menus.
TEST_F(RecorderWindowTest, DeviceMenusAreDarkOnADarkAndOnALightDesktop) {
    test::onDarkAndLightDesktops([&](const char* appearance) {
        close();
        open();
        for (const char* tile : {"cameraTile", "microphoneTile"}) {
            SCOPED_TRACE(tile);
            const QString menuName = QString::fromLatin1(tile).chopped(4) + QStringLiteral("-menu");
            ASSERT_TRUE(menuItem(item(tile), menuName.toLatin1().constData(), 0));
            QObject* menu = m_window->rootObject()->findChild<QObject*>(menuName);
            const QImage image = shot(
                QStringLiteral("recorder-window-%1-on-%2-desktop").arg(menuName, QLatin1String(appearance)));
            test::expectMenuIsDark(menu, image);
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(processUntil([&] { return !menu->property("visible").toBool(); }, 10s));
        }
    });
}

// A camera whose stream ends (as an unplugged one does) keeps its last picture, dimmed under a notice that
// says it stopped; the live picture shows none.
TEST_F(RecorderWindowTest, ACameraThatStopsSaysSo) {
    state().sources()->setSelectedCamera(
        CameraDevice{"synthetic:testsrc2=size=320x240:rate=30:duration=3", "Short camera"});
    state().sources()->setCameraEnabled(true);
    ASSERT_TRUE(processUntil([&] { return state().sources()->cameraSession() != nullptr; }, 30s));
    auto* preview =
        m_window->rootObject()->findChild<RecorderCameraPreviewView*>(QStringLiteral("cameraPreview"));
    ASSERT_TRUE(preview);
    QQuickItem* notice = item("cameraUnavailable");
    ASSERT_TRUE(notice);
    ASSERT_TRUE(processUntil([&] { return preview->framesDrawn() > 3; }, 30s));
    EXPECT_FALSE(preview->stopped() && notice->isVisible()) << "a live camera shows no notice";
    ASSERT_TRUE(processUntil([&] { return preview->stopped() && notice->isVisible(); }, 30s))
        << "the camera's end went unnoticed";
    EXPECT_EQ(item("cameraHint")->property("text").toString(),
              QStringLiteral("The camera stopped sending pictures."));
    EXPECT_TRUE(item("cameraStoppedDim")->isVisible());
    shot(QStringLiteral("recorder-window-camera-stopped"));
}

// The microphone menu lists the harness's microphone by its description; the mode and the sources
// chosen are stored when the window goes away and come back at the next start.
TEST_F(RecorderWindowTest, MicrophoneMenuAndChoicesSurviveARestart) {
    QQuickItem* tile = item("microphoneTile");
    ASSERT_TRUE(tile);
    ASSERT_TRUE(menuItem(tile, "microphone-menu", 0));
    shot(QStringLiteral("recorder-window-microphone-menu"));
    bool listed = false;
    for (const auto& mic : state().sources()->availableMics()) {
        listed = listed || mic.description == "QuorvaneSineMicrophone";
    }
    EXPECT_TRUE(listed);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(state().sources()->selectedMic()->description, "QuorvaneSineMicrophone")
        << "the default source";

    // The pointer over a tile brightens it.
    QQuickItem* windowMode = item("mode-Window");
    ASSERT_TRUE(windowMode);
    const auto g = test::windowGeometry(id());
    const QPoint over = centreOf(windowMode);
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(g.x + over.x()), QString::number(g.y + over.y())});
    ASSERT_TRUE(processUntil([&] { return windowMode->property("hovered").toBool(); }, 5s));
    shot(QStringLiteral("recorder-window-hover-window-mode"));

    QQuickItem* region = item("mode-Region");
    ASSERT_TRUE(region);
    ASSERT_TRUE(clickUntil(centreOf(region),
                           [&] { return state().sources()->selectedMode() == RecordingMode::region; }));
    QQuickItem* systemAudio = item("systemAudioTile");
    ASSERT_TRUE(clickUntil(centreOf(systemAudio), [&] { return state().sources()->systemAudioEnabled(); }));
    shot(QStringLiteral("recorder-window-area-mode"));
    EXPECT_EQ(item("recordTitle")->property("text").toString(), QStringLiteral("Record Area"));

    close();
    open();
    EXPECT_EQ(state().sources()->selectedMode(), RecordingMode::region);
    EXPECT_TRUE(state().sources()->systemAudioEnabled());
    EXPECT_EQ(item("recordTitle")->property("text").toString(), QStringLiteral("Record Area"));
    shot(QStringLiteral("recorder-window-after-restart"));
}

// Device names too long for the tile are cut in their middle, so two that differ only at the end stay
// apart, and the whole name is the tile's tool tip; a short name has no tool tip.
TEST_F(RecorderWindowTest, LongDeviceNamesStayApartWithTheWholeNameAsToolTip) {
    QQuickItem* tile = item("microphoneTile");
    ASSERT_TRUE(tile);
    const std::string first = "Extra Microphone Number One Of The Studio Desk";
    const std::string second = "Extra Microphone Number One Of The Studio Desk 2";
    state().sources()->setAvailableMics({{"qv_extra1", first, false}, {"qv_extra2", second, false}});
    struct Case {
        std::string name;
        std::string description;
        bool cut;
    } cases[] = {{"qv_extra1", first, true}, {"qv_extra2", second, true}, {"qv_short", "Desk", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        state().sources()->setSelectedMic(AudioSource{c.name, c.description, false});
        ASSERT_TRUE(processUntil(
            [&] { return tile->property("text").toString() == QString::fromStdString(c.description); }, 5s));
        EXPECT_EQ(tile->property("titleCut").toBool(), c.cut);
        EXPECT_EQ(tile->property("help").toString(),
                  c.cut ? QString::fromStdString(c.description) : QString());
    }
    state().sources()->setSelectedMic(AudioSource{"qv_extra2", second, false});
    const QImage picture = shot(QStringLiteral("recorder-window-long-microphone-name"));
    EXPECT_FALSE(picture.isNull());
}

// The banner shows a pending permission with its button, a blocking error in its place (without a
// button), and nothing during a recording, which shows the recording bar instead.
TEST_F(RecorderWindowTest, BannerAndRecordingBar) {
    ASSERT_TRUE(processUntil([&] { return item("statusBanner")->isVisible(); }, 10s));
    EXPECT_EQ(item("bannerMessage")->property("text").toString(),
              QStringLiteral(
                  "Enable Accessibility to capture clicks, scrolls, and cursor shapes in your recordings."));
    EXPECT_EQ(item("bannerButton")->property("text").toString(), QStringLiteral("Grant Access"));
    shot(QStringLiteral("recorder-window-banner-permission"));

    state().setBlockingError(QStringLiteral("Camera access is required to enable webcam overlay."),
                             MainPaletteControl::camera);
    ASSERT_TRUE(processUntil([&] {
        return item("bannerMessage")->property("text").toString().startsWith(QStringLiteral("Camera access"));
    }));
    EXPECT_FALSE(item("bannerButton")->isVisible());
    shot(QStringLiteral("recorder-window-banner-blocking-error"));

    // A camera that will not start turns the toggle back off and says so.
    state().setBlockingError(std::nullopt, MainPaletteControl::record);
    state().sources()->setSelectedCamera(CameraDevice{"synthetic:nosuchsource", "Broken camera"});
    state().sources()->setCameraEnabled(true);
    ASSERT_TRUE(processUntil(
        [&] {
            return item("bannerMessage")->property("text").toString() ==
                   QStringLiteral("Quorvane couldn't start the selected camera.");
        },
        10s));
    EXPECT_FALSE(state().sources()->cameraEnabled());
    shot(QStringLiteral("recorder-window-camera-failed"));
    state().sources()->setSelectedCamera(state().sources()->availableCameras().back());

    // The camera switched on (its reaction clears the blocking message) shows the live picture under the
    // recording bar.
    state().sources()->setCameraEnabled(true);
    ASSERT_TRUE(processUntil([&] { return state().sources()->cameraSession() != nullptr; }, 30s));

    state().recording()->setIsRecording(true);
    state().recording()->setTimerString(QStringLiteral("01:07"));
    ASSERT_TRUE(processUntil([&] { return item("recordingBar")->isVisible(); }));
    EXPECT_FALSE(item("statusBanner")->isVisible());
    EXPECT_FALSE(item("sourceRow")->isVisible());
    shot(QStringLiteral("recorder-window-recording"));
    QQuickItem* pause = item("pauseButton");
    // The pointer rests on the button until its tool tip shows, then clicks it: the tool tip, still
    // open, says what a click does now.
    const auto toolTip = [&]() -> QObject* {
        return m_engine->property("_q_QQuickToolTip").value<QObject*>(); // the window's one tool tip
    };
    const auto toolTipSays = [&](const QString& text) {
        return toolTip() && toolTip()->property("visible").toBool() &&
               toolTip()->property("text").toString() == text;
    };
    const auto g = test::windowGeometry(id());
    const QPoint over = centreOf(pause);
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(g.x + over.x()), QString::number(g.y + over.y())});
    ASSERT_TRUE(processUntil([&] { return toolTipSays(QStringLiteral("Pause")); }, 10s))
        << "no tool tip over the pause button";
    ASSERT_TRUE(clickUntil(centreOf(pause), [&] { return state().recording()->isPaused(); }));
    EXPECT_TRUE(processUntil([&] { return toolTipSays(QStringLiteral("Resume")); }, 10s))
        << toolTip()->property("text").toString().toStdString();
    const QImage paused = shot(QStringLiteral("recorder-window-recording-paused"));
    const QPoint dot = centreOf(item("recordingDot"));
    EXPECT_TRUE(near(paused.pixelColor(dot), QColor(0xff, 0x9f, 0x0a), 30))
        << paused.pixelColor(dot).name().toStdString();
}

// A source that is on can always be switched off, whatever its devices: with none listed its tile still
// opens, its menu holds "Off" alone, and "Off" turns the source off.
TEST_F(RecorderWindowTest, ASourceThatIsOnTurnsOffWithNoDeviceListed) {
    // A start with the camera on from an earlier run, on a machine without a camera.
    close();
    qunsetenv(AppSources::kSyntheticCameraVariable);
    {
        PreferenceStore store(storePath());
        store.setBoolean(QStringLiteral("cameraEnabled"), true);
        store.sync();
    }
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(state().sources()->availableCameras().empty()) << "this machine has a camera";
    ASSERT_TRUE(state().sources()->cameraEnabled());
    // The microphone is on, and the sound server lists none.
    state().sources()->setAvailableMics({});
    ASSERT_TRUE(state().sources()->micEnabled());
    // "Camera unavailable" sits between the title strip and the controls (banner included), over none
    // of them.
    QQuickItem* notice = item("cameraUnavailable");
    QQuickItem* controls = item("controlColumn");
    ASSERT_TRUE(notice && controls);
    ASSERT_TRUE(processUntil([&] { return notice->isVisible() && item("statusBanner")->isVisible(); }, 10s));
    const QRectF noticeRect = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
    EXPECT_GE(noticeRect.top(), 28) << "under the title strip";
    EXPECT_LE(noticeRect.bottom(), controls->mapToScene(QPointF(0, 0)).y()) << "over the controls";
    shot(QStringLiteral("recorder-window-camera-unavailable-with-banner"));

    struct Case {
        const char* tile;
        const char* menu;
        bool (AppSources::*on)() const;
    };
    // The microphone first: turning the camera off refreshes the devices, which lists the microphones.
    for (const Case& c : {Case{"microphoneTile", "microphone-menu", &AppSources::micEnabled},
                          Case{"cameraTile", "camera-menu", &AppSources::cameraEnabled}}) {
        SCOPED_TRACE(c.tile);
        QQuickItem* tile = item(c.tile);
        ASSERT_TRUE(tile);
        EXPECT_TRUE(tile->property("enabled").toBool());
        QQuickItem* off = menuItem(tile, c.menu, 1); // after the divider, which is not shown
        ASSERT_TRUE(off) << "the menu did not open";
        EXPECT_EQ(off->property("text").toString(), QStringLiteral("Off"));
        shot(QStringLiteral("recorder-window-%1-only-off").arg(QString::fromLatin1(c.menu)));
        QObject* menu = m_window->rootObject()->findChild<QObject*>(QString::fromLatin1(c.menu));
        EXPECT_EQ(menu->property("count").toInt(), 2);
        click(centreOf(off));
        ASSERT_TRUE(processUntil([&] { return !(state().sources()->*c.on)(); }, 10s));
    }
    shot(QStringLiteral("recorder-window-sources-off"));
}

} // namespace
} // namespace qv
