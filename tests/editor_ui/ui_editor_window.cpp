// The editor window under the desktop harness, on fixture sessions: the preview in both forms, saving
// with Ctrl+S, the close question, the zoom pin, and the hand-over from the application.

#include "EditorWindowTestSupport.h"

#include "editor_ui/EditorWindowOpenerService.h"
#include "editor_ui/GpuSurfaceItem.h"
#include "editor_ui/PlayerPictureItem.h"
#include "editor_ui/ZoomCenterPinController.h"

#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "controls/ColorSchemeMonitor.h"
#include "controls/Theme.h"
#include "editor/DownloadsCopy.h"
#include "tests/controls/TestPortal.h"
#include "tests/support/MenuAppearance.h"
#include "tests/web/MemorySessionStore.h"
#include "tools/webapp/FakeWebApp.h"
#include "web/AppAuthError.h"
#include "web/UploadSession.h"

#include <QAccessible>
#include <QFile>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString xid(QWindow& window) {
    return QString::number(window.winId());
}

using test::isFixtureRed;

class EditorWindowTest : public test::EditorWindowFixture {
protected:
    void SetUp() override {
        EditorWindowFixture::SetUp();
        ASSERT_TRUE(m_downloads.isValid());
        qputenv("XDG_DOWNLOAD_DIR", m_downloads.path().toUtf8());
    }

    // Opens the editor on a fixture session; `gpu` chooses the live GPU preview or the composed one.
    EditorWindow& open(bool gpu, const std::string& options = "",
                       std::function<void(EditorHooks&)> adjust = {}) {
        m_session = std::make_unique<test::EditorSession>(options);
        EditorHooks hooks = m_session->hooks;
        hooks.saveLocalBuildClip = [](const fs::path& file) {
            return saveRecordingCopyToDownloads(file, std::nullopt, QDateTime::currentDateTime());
        };
        auto holder = std::make_shared<QPointer<EditorWindow>>();
        hooks.onDismiss = [this, holder] {
            ++m_dismissals;
            EditorWindow::closeFromApp(*holder);
        };
        if (adjust) {
            adjust(hooks);
        }
        auto model = std::make_unique<EditorViewModel>(
            makeEditorStartingValues(m_session->session, m_session->settings), hooks, nullptr,
            std::make_unique<EditorPlayback>(test::silentPlayback(gpu)));
        EditorWindow& window = present(std::move(model));
        *holder = &window;
        return window;
    }

    // An item of the window by its object name, searched through the visual tree (delegates and popups
    // included).
    QQuickItem* findItem(const char* name) {
        return findIn(m_window->contentItem(), QString::fromLatin1(name));
    }
    template <class T = QQuickItem> T* item(const char* name) { return qobject_cast<T*>(findItem(name)); }

    // The picture in the window once a frame of the preview has been drawn after `since`.
    QImage grabAfterFrame(uint64_t since = 0) {
        processUntil([&] { return shownFrames() > since; });
        processUntil([] { return false; }, 200ms);
        return m_window->grabWindow();
    }

    uint64_t shownFrames() {
        if (auto* gpuItem = item<GpuSurfaceItem>("gpuSurface")) {
            return gpuItem->framesDrawn();
        }
        if (auto* composed = item<PlayerPictureItem>("playerPicture")) {
            return composed->framesShown();
        }
        return 0;
    }

    QPoint centreOf(const char* name) {
        QQuickItem* found = item(name);
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint()
                     : QPoint();
    }

    // Presses keys in the window through the X server.
    void keys(const QString& sequence) {
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), xid(*m_window)});
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), sequence});
    }

    void click(const char* name) {
        QQuickItem* found = item(name);
        ASSERT_TRUE(found) << name;
        const QPoint global = m_window->mapToGlobal(
            found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
    }

    bool dialogShown() {
        QObject* dialog = m_window->rootObject()->findChild<QObject*>(QStringLiteral("discardDialog"));
        return dialog && dialog->property("visible").toBool();
    }

    QTemporaryDir m_downloads;
    int m_dismissals = 0;
};

TEST_F(EditorWindowTest, PreviewCentreShowsTheFirstColourInBothForms) {
    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU surface" : "composed preview");
        EditorWindow& window = open(gpu);
        EXPECT_EQ(model().playback()->usesGpuSurface(), gpu);
        EXPECT_EQ(window.size(), QSize(1088, 600)) << "a 320x180 recording";
        const uint64_t before = shownFrames();
        model().playback()->seek(0.5);
        const QImage image = grabAfterFrame(before);
        save(image, gpu ? QStringLiteral("editor-gpu") : QStringLiteral("editor-composed"));
        ASSERT_TRUE(item(gpu ? "gpuSurface" : "playerPicture"));
        const QPoint centre = centreOf("previewCard");
        EXPECT_TRUE(isFixtureRed(image.pixelColor(centre))) << image.pixelColor(centre).name().toStdString();
        m_window.reset();
    }
}

// Without a seek or play: the GPU preview's first frame waits for the recording's first picture, so the
// window never opens on the background alone.
TEST_F(EditorWindowTest, OpensOnTheRecordingsFirstPicture) {
    open(true);
    const QPoint centre = centreOf("previewCard");
    QImage image;
    EXPECT_TRUE(processUntil(
        [&] {
            image = m_window->grabWindow();
            return isFixtureRed(image.pixelColor(centre));
        },
        20s))
        << image.pixelColor(centre).name().toStdString();
    save(image, QStringLiteral("editor-opened"));
}

// At the editor's smallest size every toolbar item lies inside the timeline's pane, none under the
// inspector.
TEST_F(EditorWindowTest, ToolbarFitsItsPaneAtTheSmallestWindow) {
    EditorWindow& window = open(true);
    window.resize(900, 600);
    ASSERT_TRUE(processUntil([&] { return window.size() == QSize(900, 600); }, 10s));
    settle();
    save(window.grabWindow(), QStringLiteral("editor-smallest"));
    QQuickItem* toolbar = item("timelineToolbar");
    ASSERT_TRUE(toolbar);
    const QRectF pane = toolbar->mapRectToScene(QRectF(0, 0, toolbar->width(), toolbar->height()));
    for (const char* name : {"playButton", "timeLabel", "splitButton", "addZoomButton", "deleteButton",
                             "undoButton", "redoButton", "revertButton"}) {
        QQuickItem* control = item(name);
        ASSERT_TRUE(control) << name;
        const QRectF at = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        EXPECT_TRUE(pane.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
            << name << " reaches x " << at.right() << " past the pane's " << pane.right();
    }
}

TEST_F(EditorWindowTest, CtrlSSavesIntoDownloadsAndThePanelSaysSo) {
    open(true);
    ASSERT_TRUE(item("saveButton")->isVisible());
    keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(processUntil([&] { return model().isRendering() || model().isBusy(); }, 10s))
        << "the shortcut started the save";
    save(m_window->grabWindow(), QStringLiteral("editor-saving"));
    ASSERT_TRUE(processUntil([&] { return !model().isBusy(); }, 120s));
    const QStringList saved = QDir(m_downloads.path()).entryList({QStringLiteral("quorvane-*.mp4")});
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(model().footerStatusKind(), QStringLiteral("message"));
    EXPECT_EQ(model().footerStatusText(),
              QStringLiteral("Saved clip to Downloads as ") + saved.front() + u'.');
    processUntil([] { return false; }, 300ms);
    auto* text = item("statusText");
    ASSERT_TRUE(text && text->isVisible());
    EXPECT_EQ(text->property("text").toString(), model().footerStatusText());
    save(m_window->grabWindow(), QStringLiteral("editor-saved"));
}

TEST_F(EditorWindowTest, CloseAsksAndCancelKeepsEverythingDiscardRemovesTheSession) {
    open(true);
    const fs::path folder = model().sessionDirectory();
    keys(QStringLiteral("alt+F4"));
    ASSERT_TRUE(processUntil([&] { return dialogShown(); }, 10s)) << "the window manager's close asks";
    EXPECT_TRUE(m_window->isVisible());
    processUntil([] { return false; }, 300ms);
    save(m_window->grabWindow(), QStringLiteral("editor-discard-question"));

    click("cancelDiscardButton");
    ASSERT_TRUE(processUntil([&] { return !dialogShown(); }, 10s));
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_dismissals, 0);

    click("discardButton");
    ASSERT_TRUE(processUntil([&] { return dialogShown(); }, 10s)) << "the top bar's discard asks too";
    click("discardRecordingButton");
    ASSERT_TRUE(processUntil([&] { return !m_window->isVisible(); }, 10s));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(m_dismissals, 1);
}

TEST_F(EditorWindowTest, CloseDoesNothingWhileAShareWaitsForSignIn) {
    auto release = std::make_shared<bool>(false);
    open(true, "", [release](EditorHooks& hooks) {
        hooks.ensureSignedInForShare = [release]() -> QCoro::Task<AppAuthSession> {
            // Sign-in that has not answered yet.
            while (!*release) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(20);
                co_await timer;
            }
            throw AppAuthError::authenticationFailed(QStringLiteral("Cancelled."));
        };
    });
    ASSERT_TRUE(model().share());
    ASSERT_TRUE(processUntil(
        [&] { return model().statusMessageText() == QStringLiteral("Waiting for sign-in…"); }, 120s));
    keys(QStringLiteral("alt+F4"));
    click("discardButton");
    processUntil([] { return false; }, 1s);
    EXPECT_FALSE(dialogShown());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(item("shareButton")->opacity(), 0.4);
    save(m_window->grabWindow(), QStringLiteral("editor-waiting-for-sign-in"));
    *release = true;
    ASSERT_TRUE(processUntil([&] { return !model().isBusy(); }, 30s));
}

// A cut clip plays the composed picture: while paused it shows each new background as it is picked, and
// Ctrl+S still saves it.
TEST_F(EditorWindowTest, CutClipShowsEachBackgroundWhilePausedAndCtrlSSavesIt) {
    open(true, "--seconds 1 --no-webcam");
    {
        PreviewConfiguration look = model().presentation()->configuration();
        look.backgroundStyle = BackgroundStyle::paintingVarelWaterLilies;
        ASSERT_TRUE(model().presentation()->setConfiguration(look));
    }
    const QPoint centre = centreOf("previewCard");
    ASSERT_TRUE(processUntil([&] { return isFixtureRed(m_window->grabWindow().pixelColor(centre)); }, 20s));
    model().playback()->seek(model().playback()->durationSeconds() * 0.8);
    processUntil([] { return false; }, 300ms);
    ASSERT_TRUE(model().timeline()->splitAtPlayhead());
    ASSERT_TRUE(model().timeline()->deleteSelectedSegment(0));
    ASSERT_TRUE(model().timeline()->undo());
    ASSERT_TRUE(model().timeline()->redo());
    ASSERT_TRUE(processUntil([&] { return item("playerPicture") != nullptr; }));
    processUntil([] { return false; }, 2s);
    QQuickItem* card = findItem("previewCard");
    const QRect cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).toRect();
    QImage before = m_window->grabWindow().copy(cardRect);
    save(before, QStringLiteral("cut-before"));
    {
        PreviewConfiguration look = model().presentation()->configuration();
        look.canvasAspectRatio = CanvasAspectRatio::square;
        ASSERT_TRUE(model().presentation()->setConfiguration(look));
        processUntil([] { return false; }, 2s);
        before = m_window->grabWindow().copy(cardRect);
        save(before, QStringLiteral("cut-square"));
    }
    for (const BackgroundStyle style : {BackgroundStyle::gradientEmber, BackgroundStyle::solidSand}) {
        PreviewConfiguration look = model().presentation()->configuration();
        look.backgroundStyle = style;
        ASSERT_TRUE(model().presentation()->setConfiguration(look));
        QImage now;
        EXPECT_TRUE(processUntil(
            [&] {
                now = m_window->grabWindow().copy(cardRect);
                return now != before;
            },
            20s));
        save(now, QStringLiteral("cut-") + QString::number(int(style)));
        before = now;
    }
    keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(processUntil([&] { return model().isRendering() || model().isBusy(); }, 10s))
        << "the shortcut started the save";
    ASSERT_TRUE(processUntil([&] { return !model().isBusy(); }, 120s));
    EXPECT_EQ(QDir(m_downloads.path()).entryList({QStringLiteral("quorvane-*.mp4")}).size(), 1)
        << model().footerStatusText().toStdString();
}

// A GPU renderer that cannot be made in the window's context: the preview falls back to the composed
// picture and still shows the recording.
TEST_F(EditorWindowTest, WithoutARendererTheComposedPreviewTakesOver) {
    open(true);
    ASSERT_TRUE(processUntil([&] { return item("gpuSurface") != nullptr; }));
    model().playback()->dropGpuSurface();
    EXPECT_FALSE(model().playback()->usesGpuSurface());
    ASSERT_TRUE(processUntil([&] { return item("playerPicture") != nullptr; }));
    const QPoint centre = centreOf("previewCard");
    QImage image;
    EXPECT_TRUE(processUntil(
        [&] {
            image = m_window->grabWindow();
            return isFixtureRed(image.pixelColor(centre));
        },
        20s));
    save(image, QStringLiteral("editor-gpu-dropped"));
}

// What assistive technology reads as the clip's title: the accessible name of the title field.
std::string accessibleTitle(QQuickItem* field) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    return accessible != nullptr && accessible->role() == QAccessible::EditableText
               ? accessible->text(QAccessible::Name).toStdString()
               : std::string();
}

TEST_F(EditorWindowTest, TypedTitleReachesTheModelAndDismissalRunsOnce) {
    open(true);
    ASSERT_FALSE(model().previewTitle().isEmpty());
    EXPECT_EQ(accessibleTitle(item("titleField")), model().previewTitle().toStdString());
    click("titleField");
    keys(QStringLiteral("ctrl+a"));
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                              QStringLiteral("20"), QStringLiteral("Launch demo")});
    EXPECT_TRUE(processUntil([&] { return model().previewTitle() == QStringLiteral("Launch demo"); }, 10s))
        << model().previewTitle().toStdString();
    EXPECT_EQ(accessibleTitle(item("titleField")), "Launch demo");
    save(m_window->grabWindow(), QStringLiteral("editor-title-typed"));

    int dismissals = 0;
    m_window->onDismiss = [&] { ++dismissals; };
    QPointer<EditorWindow> window(m_window.get());
    EditorWindow::closeFromApp(window);
    EditorWindow::closeFromApp(window);
    processUntil([] { return false; }, 300ms);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(dismissals, 1);
}

// The red screen's extent inside `card`.
QRect redExtent(const QImage& image, const QRect& card) {
    return test::extentOf(image, card, isFixtureRed);
}

TEST_F(EditorWindowTest, PinLandsOnTheScreenContentForOriginalAndSquareCanvases) {
    open(true);
    for (const CanvasAspectRatio ratio : {CanvasAspectRatio::original, CanvasAspectRatio::square}) {
        SCOPED_TRACE(std::string(rawValue(ratio)));
        PreviewConfiguration look = model().presentation()->configuration();
        look.canvasAspectRatio = ratio;
        model().presentation()->setConfiguration(look);
        model().timeline()->removeAllZoomRegions();
        processUntil([] { return false; }, 300ms);
        uint64_t before = shownFrames();
        model().playback()->seek(0.5);
        const QImage plain = grabAfterFrame(before);
        QQuickItem* card = findItem("previewCard");
        const QRect screen =
            redExtent(plain, card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).toRect());
        ASSERT_GT(screen.width(), 100);

        ASSERT_TRUE(model().timeline()->makeZoomRegion(0.5));
        const Uuid id = model().timelineEdit().zoomRanges.front().id;
        ASSERT_TRUE(model().timeline()->setZoomRegionMode(ZoomMode::manual, id));
        model().timeline()->setZoomTarget(Point{0, 0}, id, true);
        auto* pin = item("zoomPin");
        ASSERT_TRUE(processUntil([&] { return pin->isVisible(); }, 10s));
        processUntil([] { return false; }, 300ms);
        save(m_window->grabWindow(),
             QStringLiteral("editor-pin-") + QString::fromStdString(std::string(rawValue(ratio))));
        const QPointF centre = pin->mapToScene(QPointF(pin->width() / 2, pin->height() / 2));
        // Bottom-left of the screen content, 13 points in (the drawn edge is anti-aliased: 2 px).
        EXPECT_NEAR(centre.x(), screen.left() + 13, 2.5);
        EXPECT_NEAR(centre.y(), screen.bottom() + 1 - 13, 2.5);
    }
}

TEST_F(EditorWindowTest, DraggingThePinMovesTheTargetWithOneUndoStep) {
    open(true);
    model().timeline()->removeAllZoomRegions();
    model().playback()->seek(0.5);
    ASSERT_TRUE(model().timeline()->makeZoomRegion(0.5));
    const Uuid id = model().timelineEdit().zoomRanges.front().id;
    ASSERT_TRUE(model().timeline()->setZoomRegionMode(ZoomMode::manual, id));
    auto* pin = item("zoomPin");
    ASSERT_TRUE(processUntil([&] { return pin->isVisible(); }, 10s));
    const int undoBefore = model().timeline()->undoDepth();
    const QPoint start = m_window->mapToGlobal(pin->mapToScene(QPointF(11, 11)).toPoint());
    auto xdo = [](QStringList arguments) { test::runTool(QStringLiteral("xdotool"), arguments); };
    xdo({QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y())});
    xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 8; ++step) {
        xdo({QStringLiteral("mousemove"), QString::number(start.x() - 40 * step),
             QString::number(start.y() - 30 * step)});
        processUntil([] { return false; }, 50ms);
    }
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    processUntil([] { return false; }, 300ms);
    const auto region = model().timelineEdit().zoomRanges.front();
    EXPECT_EQ(region.manualTarget.x, 0) << "dragged past the left edge";
    EXPECT_EQ(region.manualTarget.y, 1) << "dragged past the top edge";
    EXPECT_EQ(model().timeline()->undoDepth(), undoBefore + 1);
    save(m_window->grabWindow(), QStringLiteral("editor-pin-dragged"));
}

TEST_F(EditorWindowTest, InspectorRailSwitchesTabsAndCameraFallsBackToBackground) {
    open(true, "--no-webcam");
    ASSERT_FALSE(model().presentation()->hasCameraControls());
    click("railButton-layout");
    ASSERT_TRUE(processUntil(
        [&] { return model().presentation()->selectedInspectorTabText() == QStringLiteral("layout"); }, 10s));
    auto* content = m_window->rootObject()->findChild<QObject*>(QStringLiteral("inspectorTabContent"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->property("shown").toString(), QStringLiteral("layout"));
    click("railButton-camera");
    ASSERT_TRUE(processUntil(
        [&] { return model().presentation()->selectedInspectorTabText() == QStringLiteral("camera"); }, 10s));
    EXPECT_EQ(content->property("shown").toString(), QStringLiteral("background"));
    processUntil([] { return false; }, 300ms);
    save(m_window->grabWindow(), QStringLiteral("editor-camera-tab-without-camera"));
}

// The editor can be gone through without the pointer: Tab walks its controls in the order they show (top
// bar with the title, timeline toolbar, inspector rail), drawing the focus ring on each and passing over
// disabled ones, and Space presses the focused control instead of playing the clip.
TEST_F(EditorWindowTest, TabWalksTheControlsAndSpacePressesTheFocusedOne) {
    open(true);
    grabAfterFrame();
    ASSERT_EQ(model().timeline()->undoDepth(), 0) << "the fixture starts without edits";
    const QString target = QStringLiteral("railButton-layout");
    QStringList reached;
    QQuickItem* focused = nullptr;
    for (int presses = 0; presses < 40 && !reached.contains(target); ++presses) {
        QQuickItem* before = m_window->activeFocusItem();
        keys(QStringLiteral("Tab"));
        ASSERT_TRUE(processUntil([&] { return m_window->activeFocusItem() != before; }, 10s))
            << "Tab moved on from " << reached.join(QLatin1Char(' ')).toStdString();
        focused = m_window->activeFocusItem();
        reached << focused->objectName();
        if (focused->objectName().endsWith(QStringLiteral("Button")) || focused->objectName() == target) {
            EXPECT_TRUE(focused->property("visualFocus").toBool()) << focused->objectName().toStdString();
        }
    }
    const std::string walk = reached.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(reached.last(), target) << walk;
    // In the order they show.
    qsizetype at = -1;
    for (const char* name : {"discardButton", "titleField", "shareButton", "playButton", "addZoomButton",
                             "railButton-background", "railButton-layout"}) {
        const qsizetype found = reached.indexOf(QLatin1String(name));
        EXPECT_GT(found, at) << name << " in " << walk;
        at = std::max(at, found);
    }
    EXPECT_FALSE(reached.contains(QStringLiteral("undoButton")))
        << "a disabled control is passed over: " << walk;
    save(m_window->grabWindow(), QStringLiteral("editor-keyboard-on-the-rail"));

    int playbackChanges = 0;
    QObject::connect(model().playback(), &EditorPlayback::isPlayingChanged, m_window.get(),
                     [&] { ++playbackChanges; });
    keys(QStringLiteral("space"));
    EXPECT_TRUE(processUntil(
        [&] { return model().presentation()->selectedInspectorTabText() == QStringLiteral("layout"); }, 10s));
    EXPECT_FALSE(processUntil([&] { return playbackChanges > 0; }, 1s))
        << "Space went to the focused control, not to playback";
    EXPECT_TRUE(focused->hasActiveFocus());
}

// The editor window stays dark on a light desktop, its timeline included: everything in the window reads
// the window's theme.
TEST_F(EditorWindowTest, StaysDarkOnALightDesktopTimelineIncluded) {
    test::Portal portal(2);
    ASSERT_TRUE(portal.ready());
    // Announced too, for a monitor this process made before the portal started.
    portal.change(2);
    ASSERT_TRUE(processUntil([] { return !ColorSchemeMonitor::shared().isDark(); }, 30s));
    open(false);
    QQuickItem* timeline = item("timelineView");
    ASSERT_TRUE(timeline);
    const QImage image = grabAfterFrame();
    save(image, QStringLiteral("editor-on-a-light-desktop"));
    // The timeline's panel, above its toolbar.
    const QPoint panel = timeline->mapToScene(QPointF(timeline->width() / 2, 6)).toPoint();
    const QColor dark = Theme::colour(Theme::Colour::elevatedBackground, true);
    EXPECT_TRUE(test::near(image.pixelColor(panel), dark, 3)) << image.pixelColor(panel).name().toStdString();
}

// The menu a footer button opens (footer menus are named by their buttons).
QObject* menuOfButton(QQuickItem* button) {
    if (!button) {
        return nullptr;
    }
    for (QObject* child : button->children()) {
        if (child->inherits("QQuickMenu")) {
            return child;
        }
    }
    return nullptr;
}

// The menus the editor opens (the custom-background add menu, a footer menu) are drawn in the window's
// dark theme whichever appearance the desktop prefers, never as light default menus.
TEST_F(EditorWindowTest, MenusAreDarkOnADarkAndOnALightDesktop) {
    test::onDarkAndLightDesktops([&](const char* appearance) {
        open(true);
        grabAfterFrame();
        struct Menu {
            const char* opener;
            const char* menu;
        };
        for (const Menu m : {Menu{"customAddTile", "customAddMenu"}, Menu{"exportQualityMenu", ""}}) {
            SCOPED_TRACE(m.opener);
            click(m.opener);
            QObject* menu = m.menu[0]
                                ? m_window->rootObject()->findChild<QObject*>(QString::fromLatin1(m.menu))
                                : menuOfButton(item(m.opener));
            ASSERT_TRUE(menu);
            ASSERT_TRUE(processUntil([&] { return menu->property("opened").toBool(); }, 10s));
            processUntil([] { return false; }, 300ms); // the opening transition ends
            const QImage image = m_window->grabWindow();
            save(image, QStringLiteral("editor-menu-%1-on-%2-desktop")
                            .arg(QLatin1String(m.opener), QLatin1String(appearance)));
            test::expectMenuIsDark(menu, image);
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(processUntil([&] { return !menu->property("visible").toBool(); }, 10s));
        }
        m_window.reset();
    });
}

TEST_F(EditorWindowTest, FooterMenusSetTheExportSettings) {
    open(true);
    EXPECT_EQ(model().presentation()->exportFrameRateText(), QString());
    click("exportFrameRateMenu");
    processUntil([] { return false; }, 500ms);
    save(m_window->grabWindow(), QStringLiteral("editor-frame-rate-menu"));
    click("menuItem-60 fps");
    ASSERT_TRUE(processUntil(
        [&] { return model().presentation()->exportFrameRateText() == QStringLiteral("60 fps"); }, 10s));
    click("exportQualityMenu");
    processUntil([] { return false; }, 500ms);
    click("menuItem-1080p");
    ASSERT_TRUE(processUntil(
        [&] { return model().presentation()->exportQualityText() == QStringLiteral("1080p"); }, 10s));
    processUntil([] { return false; }, 300ms);
    save(m_window->grabWindow(), QStringLiteral("editor-export-settings"));
}

// --- the hand-over from the application ---

class HandOverTest : public EditorWindowTest {
protected:
    std::unique_ptr<AppState> makeState() {
        return makeAppState(m_downloads.filePath(QStringLiteral("Quorvane.conf")));
    }
};

TEST_F(HandOverTest, ASecondRecordingReplacesTheEditorWithoutAskingAndKeepsTheFirstFolder) {
    auto state = makeState();
    EditorWindowOpenerService opener(m_engine.get());
    state->setEditorWindowOpener(&opener);
    state->settings()->setBackgroundPadding(0.35);
    test::TemporaryFolder scratch("handover");
    const auto [first, second] = twoRecordings(scratch);

    state->openEditor(first);
    QPointer<QWindow> firstWindow = state->editorWindow();
    ASSERT_TRUE(firstWindow);
    ASSERT_TRUE(processUntil([&] { return firstWindow->isExposed(); }));
    auto* firstEditor = qobject_cast<EditorWindow*>(firstWindow.data());
    ASSERT_TRUE(firstEditor);
    EXPECT_EQ(firstEditor->title(), QStringLiteral("Preview"));
    EXPECT_EQ(firstEditor->viewModel()->presentation()->backgroundPadding(), 0.2);
    EXPECT_EQ(firstEditor->viewModel()->previewTitle(), QStringLiteral("Screen"));

    // A look change in the editor becomes the next recording's default.
    PreviewConfiguration look = firstEditor->viewModel()->presentation()->configuration();
    look.backgroundPadding = 0.15;
    firstEditor->viewModel()->presentation()->setConfiguration(look);
    EXPECT_EQ(state->settings()->backgroundPadding(), 0.15);

    state->openEditor(second);
    ASSERT_TRUE(processUntil([&] { return !firstWindow; }));
    EXPECT_TRUE(fs::exists(first)) << "no question, and the folder stays";
    ASSERT_TRUE(state->editorWindow());
    auto* secondEditor = qobject_cast<EditorWindow*>(state->editorWindow());
    EXPECT_EQ(secondEditor->viewModel()->sessionDirectory(), second);
    EXPECT_EQ(secondEditor->viewModel()->presentation()->backgroundPadding(), 0.15);
    processUntil([] { return false; }, 500ms);
    save(secondEditor->grabWindow(), QStringLiteral("editor-handover"));

    // The editor's own dismissal forgets the window.
    secondEditor->viewModel()->hooks().onDismiss();
    ASSERT_TRUE(processUntil([&] { return !state->editorWindow(); }));
}

// The opener compiles the editor's content once the event loop runs, so the first editor after launch does
// not wait for it, and it compiles without an error.
TEST_F(HandOverTest, TheOpenerPreparesTheEditorsContentOnceTheEventLoopRuns) {
    EditorWindowOpenerService opener(m_engine.get());
    EXPECT_EQ(opener.findChild<QQmlComponent*>(), nullptr) << "not before the event loop runs";
    QQmlComponent* content = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            content = opener.findChild<QQmlComponent*>();
            return content && !content->isLoading();
        },
        30s));
    EXPECT_TRUE(content->isReady()) << content->errorString().toStdString();
}

// (Signing in when nobody is: AShareWithoutASessionSignsInThroughTheBrowserThenUploads.)
TEST_F(HandOverTest, HooksReportToTheStateAndSignInUsesItsSession) {
    auto state = makeState();
    EditorHooks hooks = EditorWindowOpenerService::hooksFor(*state, nullptr, [] {});
    hooks.onBackgroundPaddingChange(0.5);
    EXPECT_EQ(state->settings()->backgroundPadding(), 0.2);
    hooks.onBackgroundPaddingChange(-1);
    EXPECT_EQ(state->settings()->backgroundPadding(), 0.0);
    hooks.onCanvasAspectRatioChange(CanvasAspectRatio::square);
    EXPECT_EQ(state->settings()->canvasAspectRatio(), CanvasAspectRatio::square);

    auto signIn = [&]() -> std::optional<QString> {
        std::optional<QString> outcome;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                auto task = hooks.ensureSignedInForShare();
                const AppAuthSession session = co_await std::move(task);
                outcome = session.token;
            } catch (const AppAuthError& error) {
                outcome = QStringLiteral("error: ") + error.message();
            }
            done = true;
        };
        auto task = run();
        processUntil([&] { return done; });
        return outcome;
    };
    state->account()->setAuthSession(AppAuthSession{
        QStringLiteral("token-9"), QDateTime::currentDateTimeUtc().addDays(1),
        AppAuthUser{QStringLiteral("u"), QStringLiteral("a@example.com"), QStringLiteral("A")}});
    EXPECT_EQ(signIn(), QStringLiteral("token-9"));
    state.reset();
    EXPECT_EQ(signIn(), QStringLiteral("error: Quorvane is no longer available."));
}

// A share with nobody signed in runs the application's sign-in through the browser (a script that
// approves, as a person would), and the upload goes on with the new session.
TEST_F(HandOverTest, AShareWithoutASessionSignsInThroughTheBrowserThenUploads) {
    dev::FakeWebApp app;
    const QString browser = m_downloads.filePath(QStringLiteral("browser.sh"));
    {
        QFile file(browser);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "exec curl --silent --location --max-time 30 --noproxy '*' --output /dev/null \"$1\"\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldBase = qgetenv("QUORVANE_WEB_BASE_URL");
    const QByteArray oldBrowser = qgetenv("BROWSER");
    qputenv("QUORVANE_WEB_BASE_URL", QByteArray::fromStdString(app.baseUrl()));
    qputenv("BROWSER", browser.toUtf8());
    auto state = makeState();
    ASSERT_FALSE(state->account()->authSession());

    test::EditorSession editor("--no-webcam --no-audio");
    editor.settings.shareBaseURL = QUrl(QString::fromStdString(app.baseUrl()));
    // Nothing drawn over the recording: the quick plain conversion makes the clip.
    editor.settings.backgroundStyle = BackgroundStyle::none;
    editor.settings.cursorEditConfiguration.isVisible = false;
    int dismissals = 0;
    EditorHooks hooks = EditorWindowOpenerService::hooksFor(*state, std::make_shared<UploadSession>(),
                                                            [&dismissals] { ++dismissals; });
    std::vector<QUrl> opened;
    hooks.openSharedURL = [&opened](const QUrl& url) { opened.push_back(url); };
    EditorViewModel model(makeEditorStartingValues(editor.session, editor.settings), hooks, nullptr,
                          std::make_unique<EditorPlayback>(test::silentPlayback(false)));
    QString shownDuringSignIn;
    QObject::connect(state->account(), &AppAccount::isAuthenticatingChanged, [&] {
        if (state->account()->isAuthenticating()) {
            shownDuringSignIn = model.statusMessageText();
        }
    });
    ASSERT_TRUE(model.share());
    const bool ended = processUntil([&] { return !model.isBusy(); }, 120s);
    qputenv("QUORVANE_WEB_BASE_URL", oldBase);
    qputenv("BROWSER", oldBrowser);
    ASSERT_TRUE(ended);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(shownDuringSignIn, QStringLiteral("Waiting for sign-in…"))
        << "the share waited for the application's sign-in";
    ASSERT_TRUE(state->account()->authSession()) << "the main window is signed in too";
    EXPECT_FALSE(state->account()->isAuthenticating());
    EXPECT_EQ(app.requests("POST", "/api/auth/native/start").size(), 1u);
    const auto announced = app.requests("POST", "/api/clips/upload");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].header("authorization"),
              "Bearer " + state->account()->authSession()->token.toStdString());
    ASSERT_EQ(app.clips().size(), 1u);
    EXPECT_TRUE(app.clips()[0].completed);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), app.baseUrl() + "/clips/" + app.clips()[0].id);
    EXPECT_EQ(dismissals, 1);
}

// A window recording is labelled by the application the window belongs to.
TEST_F(HandOverTest, AWindowRecordingIsLabelledByItsApplication) {
    auto state = makeState();
    state->sources()->setSelectedMode(RecordingMode::window);
    struct Case {
        std::string application;
        std::string title;
        QString label;
    } cases[] = {
        {"Text Editor", "notes.txt", QStringLiteral("Text Editor - notes.txt")},
        {"Text Editor", " \n ", QStringLiteral("Text Editor")},
        {"", "notes.txt", QStringLiteral("Window - notes.txt")},
    };
    for (const Case& c : cases) {
        ShareableWindow window;
        window.windowID = 7;
        window.title = c.title;
        window.applicationName = c.application;
        state->sources()->setSelectedWindow(window);
        const EditorHandOverSettings settings =
            EditorWindowOpenerService::handOverSettings(*state, QDateTime::currentDateTime());
        EXPECT_EQ(clipSourceLabel(settings.selectedMode, settings.selectedWindow), c.label);
    }
}

TEST_F(HandOverTest, NewRecordingLinkBringsTheOpenEditorBack) {
    AppDelegate delegate(
        std::make_shared<PreferenceStore>(m_downloads.filePath(QStringLiteral("Quorvane.conf"))),
        memoryAuth(), true);
    EditorWindowOpenerService opener(m_engine.get());
    delegate.appState().setEditorWindowOpener(&opener);
    test::TemporaryFolder scratch("handover-link");
    const fs::path session = scratch / "quorvane-2025-03-01-101530";
    test::copySession("", session);
    delegate.appState().openEditor(session);
    QWindow* editor = delegate.appState().editorWindow();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(processUntil([&] { return editor->isExposed(); }));
    editor->showMinimized();
    ASSERT_TRUE(processUntil([&] { return test::wmState(xid(*editor)) == QStringLiteral("Iconic"); }));
    delegate.handleOpenedURL(QUrl(QStringLiteral("quorvane://new-recording")));
    EXPECT_TRUE(processUntil([&] { return test::wmState(xid(*editor)) == QStringLiteral("Normal"); }));
    EditorWindow::closeFromApp(qobject_cast<EditorWindow*>(editor));
    processUntil([&] { return !delegate.appState().editorWindow(); });
}

TEST_F(HandOverTest, ARecordingMadeOnThisDesktopOpensInTheEditor) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const test::ToolResult recorded =
        test::runTool(QStringLiteral(QV_RECORD),
                      {QStringLiteral("--root"), root.path(), QStringLiteral("--seconds"),
                       QStringLiteral("2"), QStringLiteral("--cursor")},
                      QProcessEnvironment::systemEnvironment(), 60000);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out.toStdString();
    const fs::path session = recorded.out.trimmed().split(u'\n').last().toStdString();
    ASSERT_TRUE(fs::exists(session / "display.mov"));

    auto state = makeState();
    EditorWindowOpenerService opener(m_engine.get());
    state->setEditorWindowOpener(&opener);
    state->openEditor(session);
    auto* editor = qobject_cast<EditorWindow*>(state->editorWindow());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(processUntil([&] { return editor->isExposed(); }));
    EXPECT_GT(editor->viewModel()->sourceDurationSeconds(), 1.0);
    // 1920x1080 on the harness's screen.
    EXPECT_EQ(editor->size(), QSize(1408, 616));
    processUntil([] { return false; }, 1500ms);
    save(editor->grabWindow(), QStringLiteral("editor-real-recording"));
    EditorWindow::closeFromApp(editor);
    processUntil([&] { return !state->editorWindow(); });
}

} // namespace
} // namespace qv
