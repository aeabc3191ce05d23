// The main window and the root view inside this process, under the desktop harness.

#include "AppTestSupport.h"
#include "tests/support/DesktopTools.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/QuorvaneApp.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quorvane_AppPlugin)

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::application;
using test::processUntil;

class MainWindowTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        AppAuthService::Services services;
        services.sessionStore = m_sessions;
        m_store = std::make_shared<PreferenceStore>(storePath());
        m_delegate = std::make_unique<AppDelegate>(m_store, AppAuthService(services), true);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<MainWindow>(m_engine.get());
    }

    void TearDown() override {
        m_window.reset();
        m_engine.reset();
        m_delegate.reset();
        StateFixture::TearDown();
    }

    QString windowId() const { return QString::number(m_window->winId()); }

    bool showAndWait() {
        m_window->show();
        return processUntil([&] { return test::wmState(windowId()) == QStringLiteral("Normal"); }, 30s);
    }

    AppState& state() { return m_delegate->appState(); }
    RecordingWindowPlacement& placement() { return m_delegate->windowPlacement(); }

    std::shared_ptr<PreferenceStore> m_store;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, AdoptedWindowIsFixedAndFramelessAndFoundAsMain) {
    m_delegate->adoptMainWindow(m_window.get());
    ASSERT_TRUE(showAndWait());
    EXPECT_EQ(state().mainWindow(), m_window.get());
    EXPECT_EQ(m_window->minimumSize(), QSize(290, 430));
    EXPECT_EQ(m_window->maximumSize(), QSize(290, 430));
    EXPECT_TRUE(m_window->flags() & Qt::FramelessWindowHint);
    const auto geometry = test::windowGeometry(windowId());
    EXPECT_EQ(geometry.width, 290);
    EXPECT_EQ(geometry.height, 430);
    EXPECT_TRUE(state().isMainWindowVisible());
}

// Without a tray icon a close request minimises the window, so it can always come back; the
// application keeps running, and showing the main window restores it.
TEST_F(MainWindowTest, CloseRequestMinimisesAndShowRestores) {
    m_delegate->adoptMainWindow(m_window.get());
    ASSERT_TRUE(showAndWait());
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(processUntil([&] { return test::wmState(windowId()) == QStringLiteral("Iconic"); }, 30s));
    EXPECT_FALSE(state().isMainWindowVisible());

    state().showMainWindow();
    EXPECT_TRUE(processUntil([&] { return test::wmState(windowId()) == QStringLiteral("Normal"); }, 30s));
    EXPECT_TRUE(processUntil([&] { return state().isMainWindowVisible(); }, 30s));
}

TEST_F(MainWindowTest, OtherWindowsCloseNormally) {
    QWindow other;
    other.setObjectName(QStringLiteral("editor"));
    EXPECT_TRUE(m_delegate->handleCloseRequest(other));
    QWindow unnamed;
    EXPECT_TRUE(m_delegate->handleCloseRequest(unnamed));
}

// Floating sets the window manager's keep-above state on the mapped window, without unmapping it.
TEST_F(MainWindowTest, FloatingSetsKeepAboveInPlace) {
    m_delegate->adoptMainWindow(m_window.get());
    ASSERT_TRUE(showAndWait());
    const WId before = m_window->winId();
    QSignalSpy visibility(m_window.get(), &QWindow::visibleChanged);

    placement().setMainWindowFloating(true);
    EXPECT_TRUE(processUntil(
        [&] { return test::netWmState(windowId()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); }, 30s))
        << test::netWmState(windowId()).toStdString();
    placement().setMainWindowFloating(false);
    EXPECT_TRUE(processUntil(
        [&] { return !test::netWmState(windowId()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")); }, 30s));
    EXPECT_EQ(m_window->winId(), before);
    EXPECT_EQ(visibility.count(), 0) << "the window never left the screen";
}

TEST_F(MainWindowTest, HiddenWindowStaysHiddenWhenBroughtToFront) {
    m_delegate->adoptMainWindow(m_window.get());
    ASSERT_TRUE(showAndWait());
    state().hideMainWindow();
    EXPECT_FALSE(state().isMainWindowVisible());
    state().bringMainWindowToFront();
    placement().setMainWindowFloating(true);
    processUntil([] { return false; }, 300ms);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(state().isMainWindowVisible());
    state().showMainWindow();
    EXPECT_TRUE(processUntil([&] { return state().isMainWindowVisible(); }, 30s));
}

// Before a recording's first frame our windows leave the recorded area (the left half of the screen here):
// the main window for a monitor the recording does not touch, else out of sight when something else can
// stop the recording, else it stays for its stop button; other windows of ours are hidden. After the stop
// each comes back where it was.
TEST_F(MainWindowTest, OurWindowsLeaveTheRecordedAreaAndComeBackWhereTheyWere) {
    enum class Main { moves, hidden, stays };
    struct Case {
        const char* name;
        bool secondMonitor;
        bool mayHide;
        Main main;
    } cases[] = {
        {"a monitor outside the area", true, false, Main::moves},
        {"one monitor, another way to stop", false, true, Main::hidden},
        {"one monitor, no other way to stop", false, false, Main::stays},
    };
    const Rect area(0, 0, 960, 1080);
    m_delegate->adoptMainWindow(m_window.get());
    m_window->setPosition(100, 120);
    ASSERT_TRUE(showAndWait());
    QWindow other; // an editor window, say
    other.resize(200, 150);
    other.setPosition(500, 300);
    other.show();
    const QString otherId = QString::number(other.winId());
    ASSERT_TRUE(processUntil([&] { return test::wmState(otherId) == QStringLiteral("Normal"); }, 30s));
    const auto mainPlaced = test::windowGeometry(windowId());
    const auto otherPlaced = test::windowGeometry(otherId);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShareableDisplay> displays;
        if (c.secondMonitor) {
            displays = {ShareableDisplay{0, "left", Rect(0, 0, 960, 1080), true},
                        ShareableDisplay{1, "right", Rect(960, 0, 960, 1080), false}};
        } else {
            displays = {ShareableDisplay{0, "screen", Rect(0, 0, 1920, 1080), true}};
        }
        bool left = false;
        auto leave = [&]() -> QCoro::Task<void> {
            QCoro::Task<void> leaving = placement().moveOurWindowsOutOf(area, displays, c.mayHide);
            co_await leaving;
            left = true;
        };
        auto task = leave();
        ASSERT_TRUE(processUntil([&] { return left; }, 30s));
        // Returned only once the window manager shows none of those that left in the area.
        EXPECT_FALSE(test::windowGeometry(otherId).viewable);
        const auto main = test::windowGeometry(windowId());
        switch (c.main) {
        case Main::moves:
            EXPECT_TRUE(main.viewable);
            EXPECT_GE(main.x, 960);
            // In the middle of the right monitor.
            EXPECT_TRUE(processUntil(
                [&] { return test::windowGeometry(windowId()).x == 960 + (960 - 290) / 2; }, 30s))
                << test::windowGeometry(windowId()).x;
            break;
        case Main::hidden:
            EXPECT_FALSE(main.viewable);
            EXPECT_FALSE(state().isMainWindowVisible());
            break;
        case Main::stays:
            EXPECT_TRUE(main.viewable);
            EXPECT_EQ(main.x, mainPlaced.x);
            break;
        }

        placement().bringBackOurWindows();
        EXPECT_TRUE(processUntil(
            [&] {
                const auto back = test::windowGeometry(windowId());
                return back.viewable && back.x == mainPlaced.x && back.y == mainPlaced.y;
            },
            30s))
            << test::windowGeometry(windowId()).x;
        EXPECT_TRUE(processUntil(
            [&] {
                const auto back = test::windowGeometry(otherId);
                return back.viewable && back.x == otherPlaced.x && back.y == otherPlaced.y;
            },
            30s))
            << test::windowGeometry(otherId).x;
    }
}

// Links of the scheme, in any case, show the main window; other schemes are ignored.
TEST_F(MainWindowTest, LinksOfTheSchemeShowTheMainWindow) {
    m_delegate->adoptMainWindow(m_window.get());
    ASSERT_TRUE(showAndWait());
    state().hideMainWindow();
    m_delegate->openURLs({QStringLiteral("https://example.com/new-recording")});
    processUntil([] { return false; }, 300ms);
    EXPECT_FALSE(m_window->isVisible()) << "another scheme does nothing";
    m_delegate->openURLs({QStringLiteral("QUORVANE://New-Recording/")});
    EXPECT_TRUE(processUntil([&] { return state().isMainWindowVisible(); }, 30s));

    // Links of the scheme that do not parse show it as well.
    const QString odd[] = {
        QStringLiteral("quorvane://%00%0a"),
        QStringLiteral("quorvane://") + QString(200, QLatin1Char('h')) + QStringLiteral("/x"),
        QStringLiteral("Quorvane://exa mple/%%%"),
    };
    for (const QString& link : odd) {
        SCOPED_TRACE(link.toStdString());
        state().hideMainWindow();
        ASSERT_TRUE(processUntil([&] { return !state().isMainWindowVisible(); }, 30s));
        m_delegate->openURLs({link});
        EXPECT_TRUE(processUntil([&] { return state().isMainWindowVisible(); }, 30s));
    }
}

// The root view: sign-in while nobody is signed in, onboarding until it is finished, then the recorder;
// each change cross-fades.
TEST_F(MainWindowTest, RootViewChoosesTheScreenAndCrossFades) {
    QuorvaneApp app(m_store);
    m_window->setInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(&state())},
         {QStringLiteral("app"), QVariant::fromValue(&app)},
         {QStringLiteral("recorderPage"),
          QUrl::fromLocalFile(QStringLiteral(QV_SOURCE_DIR "/tests/app/TestRecorderPage.qml"))}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/App/RootView.qml")));
    ASSERT_EQ(m_window->status(), QQuickView::Ready) << m_window->errors().value(0).toString().toStdString();
    m_delegate->adoptMainWindow(m_window.get());
    ASSERT_TRUE(showAndWait());
    QQuickItem* root = m_window->rootObject();
    auto screen = [&] { return root->property("screen").toString(); };
    auto settle = [&] { processUntil([] { return false; }, 900ms); };

    app.setHasCompletedOnboarding(true); // a flag without a session still shows the sign-in screen
    EXPECT_EQ(screen(), QStringLiteral("signIn"));
    app.setHasCompletedOnboarding(false);
    settle();
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("root-signin")));

    state().account()->setAuthSession(test::sampleSession());
    EXPECT_EQ(screen(), QStringLiteral("onboarding"));
    processUntil([] { return false; }, 120ms);
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("root-signin-to-onboarding-crossfade")));
    settle();
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("root-onboarding")));

    app.setHasCompletedOnboarding(true);
    EXPECT_EQ(screen(), QStringLiteral("recorder"));
    // Right after the change the new screen has only begun to fade in.
    const QImage crossFade = m_window->grabWindow();
    crossFade.save(test::screenshotPath(QStringLiteral("root-onboarding-to-recorder-crossfade")));
    settle();
    const QImage recorder = m_window->grabWindow();
    recorder.save(test::screenshotPath(QStringLiteral("root-recorder")));
    // Mid-fade the background is between the black panel and the theme's background.
    const QColor middle = crossFade.pixelColor(145, 60);
    const QColor end = recorder.pixelColor(145, 60);
    EXPECT_GT(end.red(), 10);
    EXPECT_LT(middle.red(), end.red() - 3) << "the screen changed without a fade";
    EXPECT_TRUE(
        PreferenceStore(storePath()).boolean(QStringLiteral("hasCompletedOnboarding_v2")).value_or(false));

    state().account()->setAuthSession(std::nullopt);
    EXPECT_EQ(screen(), QStringLiteral("signIn")) << "signing out returns to the sign-in screen";
}

} // namespace
} // namespace qv
