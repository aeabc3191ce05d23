// The title strip's controls, the settings menu (a menu of the window), the tray icon with its native
// menu and the update message, inside this process under the desktop harness (with a tray from the
// trayer panel).

#include "AppTestSupport.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/LoopbackFeedServer.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/QuorvaneApp.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;

// Moves the pointer to `point` (global) and clicks there, through the X server like a user.
void clickAt(QPoint point) {
    test::runTool(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
}

void moveTo(QPoint point) {
    test::runTool(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

QPoint centreOf(const QQuickItem& item) {
    return item.mapToGlobal(QPointF(item.width() / 2, item.height() / 2)).toPoint();
}

// The picture of the whole screen, cut to `area` (menus are windows of their own).
QImage screenArea(const QRect& wanted, const QString& name) {
    const QRect area = wanted.intersected(QRect(0, 0, 1920, 1080));
    const QString path = test::screenshotPath(name);
    test::runTool(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
         QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
         QStringLiteral("+repage"), path});
    return QImage(path);
}

// Where the tray shows this process's icon: Qt does not learn the place of an icon that the tray
// embedded, so it is read from the window tree (a small window titled after this program, in the
// panel at the top of the screen).
std::optional<QRect> embeddedIcon() {
    const QString tree =
        test::runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).out;
    const QRegularExpression line(
        QStringLiteral("\\(\"%1\" \"%1\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(\\d+)\\+(\\d+)")
            .arg(QCoreApplication::applicationName()));
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QRect rect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                         m.captured(2).toInt());
        if (rect.width() <= 64 && rect.height() <= 64 && rect.top() < 40) {
            return rect;
        }
    }
    return std::nullopt;
}

class MenusTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        AppAuthService::Services services;
        services.sessionStore = m_sessions;
        m_store = std::make_shared<PreferenceStore>(storePath());
        m_delegate = std::make_unique<AppDelegate>(m_store, AppAuthService(services), true);
        m_app = std::make_unique<QuorvaneApp>(m_store);
        m_app->setHasCompletedOnboarding(true);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<MainWindow>(m_engine.get());
        m_window->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state())},
                                        {QStringLiteral("app"), QVariant::fromValue(m_app.get())},
                                        {QStringLiteral("delegate"), QVariant::fromValue(m_delegate.get())}});
        m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/App/RootView.qml")));
        ASSERT_EQ(m_window->status(), QQuickView::Ready)
            << m_window->errors().value(0).toString().toStdString();
        m_delegate->adoptMainWindow(m_window.get());
        state().account()->setAuthSession(test::sampleSession());
        m_window->setPosition(700, 300);
        m_window->show();
        ASSERT_TRUE(processUntil(
            [&] { return test::wmState(QString::number(m_window->winId())) == QStringLiteral("Normal"); },
            30s));
        processUntil([] { return false; }, 900ms); // the screens' cross-fade
    }

    void TearDown() override {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        m_window.reset();
        m_engine.reset();
        m_delegate.reset();
        m_app.reset();
    }

    AppState& state() { return m_delegate->appState(); }
    QQuickItem* item(const char* name) {
        return m_window->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    void startRecording(const char* timer = "00:00") {
        state().recording()->setIsRecording(true);
        state().recording()->setIsPaused(false);
        state().recording()->setTimerString(QString::fromLatin1(timer));
    }
    // Opens the settings menu with a click on its button, as a user would; none when it does not open.
    QObject* openSettingsMenu() {
        QQuickItem* settings = item("settingsButton");
        QObject* menu = m_window->rootObject()->findChild<QObject*>(QStringLiteral("settingsMenu"));
        if (!settings || !menu) {
            return nullptr;
        }
        clickAt(centreOf(*settings));
        if (!processUntil([&] { return menu->property("opened").toBool(); }, 10s)) {
            return nullptr;
        }
        processUntil([] { return false; }, 200ms); // the first frame of the open menu is drawn
        return menu;
    }
    static bool isOpen(QObject* menu) { return menu->property("visible").toBool(); }
    // The entries of a menu of the window, in order.
    static std::vector<QQuickItem*> entries(QObject* menu) {
        std::vector<QQuickItem*> found;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            found.push_back(entry);
        }
        return found;
    }
    // What an entry shows: its text, or "-" for a separator.
    static QString titleOf(const QQuickItem* entry) {
        return entry->inherits("QQuickMenuSeparator") ? QStringLiteral("-")
                                                      : entry->property("text").toString();
    }
    static QQuickItem* entryTitled(QObject* menu, const QString& title) {
        for (QQuickItem* entry : entries(menu)) {
            if (titleOf(entry) == title) {
                return entry;
            }
        }
        return nullptr;
    }
    // The submenu an entry opens; none for another entry.
    static QObject* submenuOf(const QQuickItem* entry) {
        return entry->property("subMenu").value<QObject*>();
    }
    // Keys typed on the focused window, through the X server.
    static void keys(const QStringList& names) {
        test::runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + names);
    }
    // Runs `operation` of the state to its end; whether it ended within a minute.
    bool await(QCoro::Task<void> (AppState::*operation)()) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await (state().*operation)();
            done = true;
        };
        auto task = run();
        return processUntil([&] { return done; }, 60s);
    }
    // The title strip, cut from the window's picture.
    QImage strip(const QString& name) {
        const QImage image = m_window->grabWindow().copy(0, 0, 290, 28);
        image.save(test::screenshotPath(name));
        return image;
    }

    std::shared_ptr<PreferenceStore> m_store;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QuorvaneApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
};

// Idle: only the settings button. Recording: pause, stop and settings; pause and stop act on the
// running recording through real clicks.
TEST_F(MenusTest, TitleStripPauseAndStopActOnARunningRecording) {
    QQuickItem* pause = item("pauseButton");
    QQuickItem* stop = item("stopButton");
    QQuickItem* settings = item("settingsButton");
    ASSERT_TRUE(pause && stop && settings);
    EXPECT_FALSE(pause->isVisible());
    EXPECT_FALSE(stop->isVisible());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->property("help").toString(), QStringLiteral("Settings"));
    EXPECT_EQ(settings->width(), 26);
    EXPECT_EQ(settings->height(), 26);
    strip(QStringLiteral("title-strip-idle"));

    startRecording("00:12");
    processUntil([] { return false; }, 200ms);
    EXPECT_TRUE(pause->isVisible() && pause->isEnabled());
    EXPECT_TRUE(stop->isVisible() && stop->isEnabled());
    EXPECT_EQ(pause->property("help").toString(), QStringLiteral("Pause Recording"));
    EXPECT_EQ(stop->property("help").toString(), QStringLiteral("Stop Recording"));
    // Three buttons 6 px apart at the right end.
    EXPECT_EQ(stop->mapToScene({0, 0}).x() - pause->mapToScene({0, 0}).x(), 32);
    EXPECT_EQ(settings->mapToScene({0, 0}).x() - stop->mapToScene({0, 0}).x(), 32);
    const QImage recording = strip(QStringLiteral("title-strip-recording"));
    const QPointF stopCentre = stop->mapToScene(QPointF(13, 13));
    const QColor red = recording.pixelColor(stopCentre.toPoint());
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 100);

    clickAt(centreOf(*pause));
    ASSERT_TRUE(processUntil([&] { return state().recording()->isPaused(); }, 10s));
    EXPECT_TRUE(state().recording()->isRecording());
    EXPECT_EQ(pause->property("help").toString(), QStringLiteral("Resume Recording"));
    processUntil([] { return false; }, 1200ms); // the tooltip shows under the resting pointer
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("title-strip-paused-tooltip")));
    strip(QStringLiteral("title-strip-paused"));

    clickAt(centreOf(*pause));
    ASSERT_TRUE(processUntil([&] { return !state().recording()->isPaused(); }, 10s));
    EXPECT_EQ(pause->property("help").toString(), QStringLiteral("Pause Recording"));

    clickAt(centreOf(*stop));
    ASSERT_TRUE(processUntil([&] { return !state().recording()->isRecording(); }, 10s));
    EXPECT_EQ(state().recording()->timerString(), QStringLiteral("00:00"));
    EXPECT_FALSE(state().recording()->isPaused());
    EXPECT_FALSE(pause->isVisible());
    EXPECT_FALSE(stop->isVisible());
}

// The plate fades in over 0.12 s while the pointer is over a button, and out again when it leaves.
TEST_F(MenusTest, HoverPlateFadesInAndOut) {
    QQuickItem* settings = item("settingsButton");
    ASSERT_TRUE(settings);
    auto* plate = settings->findChild<QQuickItem*>(QStringLiteral("plate"));
    ASSERT_TRUE(plate);
    moveTo(QPoint(m_window->x() + 145, m_window->y() + 200));
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(plate->opacity(), 0);
    const QImage before = strip(QStringLiteral("title-strip-settings-plain"));

    moveTo(centreOf(*settings));
    ASSERT_TRUE(processUntil([&] { return plate->opacity() > 0; }, 5s));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(processUntil([&] { return plate->opacity() == 1; }, 5s));
    const auto fade = std::chrono::steady_clock::now() - started;
    EXPECT_LT(fade, 600ms) << "the fade takes about 0.12 s";
    const QImage hovered = strip(QStringLiteral("title-strip-settings-hover"));
    const QPoint corner = settings->mapToScene(QPointF(6, 13)).toPoint(); // on the plate, off the gear
    EXPECT_NE(before.pixelColor(corner), hovered.pixelColor(corner)) << "the plate shows";

    moveTo(QPoint(m_window->x() + 145, m_window->y() + 200));
    ASSERT_TRUE(processUntil([&] { return plate->opacity() == 0; }, 5s));
}

// The settings menu opens below the settings button, its right edge at the button's, drawn from the state;
// its choices reach the state, and choosing the quality that is checked notifies nothing.
TEST_F(MenusTest, SettingsMenuOpensAtTheButtonAndChangesTheChoices) {
    state().settings()->setSelectedQuality(QualityPreset::p1080);
    std::vector<PermissionSummary> summaries(1);
    summaries[0].permission = AppPermission::accessibility;
    summaries[0].status = PermissionAuthorizationStatus::denied;
    state().permissions()->setPermissionSummaries(summaries);
    QQuickItem* settings = item("settingsButton");
    ASSERT_TRUE(settings);
    QObject* menu = openSettingsMenu();
    ASSERT_TRUE(menu);
    auto* frame = menu->property("background").value<QQuickItem*>();
    ASSERT_TRUE(frame);
    const QPointF corner = settings->mapToScene(QPointF(settings->width(), settings->height() + 4));
    const QPointF topLeft = frame->mapToScene(QPointF(0, 0));
    EXPECT_EQ(topLeft.y(), corner.y());
    EXPECT_EQ(topLeft.x() + frame->width(), corner.x());
    QStringList titles;
    for (const QQuickItem* entry : entries(menu)) {
        titles << titleOf(entry);
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("ada@example.com"), QStringLiteral("Sign Out"), QStringLiteral("-"),
                           QStringLiteral("Quality"), QStringLiteral("Frame Rate"), QStringLiteral("-"),
                           QStringLiteral("Accessibility Access"), QStringLiteral("-"),
                           QStringLiteral("Check for Updates…"), QStringLiteral("Beta Updates")}));
    std::vector<bool> enabled;
    for (const QQuickItem* entry : entries(menu)) {
        enabled.push_back(entry->isEnabled());
    }
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, true, true, true, true, true, true, true, true}))
        << "only the address is shown disabled";
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("settings-menu")));

    // Open the quality submenu and take its picture as well.
    QQuickItem* quality = entries(menu).at(3);
    QObject* submenu = submenuOf(quality);
    ASSERT_TRUE(submenu);
    clickAt(centreOf(*quality));
    ASSERT_TRUE(processUntil([&] { return submenu->property("opened").toBool(); }, 10s));
    processUntil([] { return false; }, 300ms);
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("settings-menu-quality")));
    QQuickItem* checked = nullptr;
    QStringList qualities;
    for (QQuickItem* entry : entries(submenu)) {
        qualities << titleOf(entry);
        if (entry->property("checkMark").toBool()) {
            EXPECT_EQ(checked, nullptr) << "one check mark";
            checked = entry;
        }
    }
    EXPECT_EQ(qualities, (QStringList{QStringLiteral("Auto"), QStringLiteral("720p"), QStringLiteral("1080p"),
                                      QStringLiteral("2K"), QStringLiteral("4K")}));
    ASSERT_TRUE(checked);
    EXPECT_EQ(titleOf(checked), QStringLiteral("1080p"));
    QSignalSpy qualityChanged(state().settings(), &AppSettings::selectedQualityChanged);
    clickAt(centreOf(*checked));
    ASSERT_TRUE(processUntil([&] { return !isOpen(menu) && !isOpen(submenu); }, 10s))
        << "choosing closes the menu";
    EXPECT_EQ(qualityChanged.size(), 0);

    // Another opening, other choices: the frame rate and the quality through their submenus.
    struct Choice {
        const char* row;
        int entry;
    };
    for (const Choice choice : {Choice{"Frame Rate", 0}, Choice{"Quality", 4}}) {
        SCOPED_TRACE(choice.row);
        menu = openSettingsMenu();
        ASSERT_TRUE(menu);
        QQuickItem* row = entryTitled(menu, QString::fromLatin1(choice.row));
        ASSERT_TRUE(row && submenuOf(row));
        submenu = submenuOf(row);
        clickAt(centreOf(*row));
        ASSERT_TRUE(processUntil([&] { return submenu->property("opened").toBool(); }, 10s));
        processUntil([] { return false; }, 200ms);
        clickAt(centreOf(*entries(submenu).at(static_cast<std::size_t>(choice.entry))));
        ASSERT_TRUE(processUntil([&] { return !isOpen(menu); }, 10s));
    }
    EXPECT_EQ(state().settings()->selectedFrameRate(), FrameRate::fps30);
    EXPECT_EQ(state().settings()->selectedQuality(), QualityPreset::p4k);
    EXPECT_EQ(qualityChanged.size(), 1);
    EXPECT_EQ(PreferenceStore(storePath()).string(QStringLiteral("selectedQuality")), std::nullopt)
        << "the store is written with the other settings, not here";
}

// The settings menu takes the keyboard: Down moves over the rows that can be chosen, Right (or Return)
// opens a submenu and Left closes it, Return chooses, Escape closes without choosing.
TEST_F(MenusTest, SettingsMenuTakesTheKeyboard) {
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                              QString::number(m_window->winId())});
    ASSERT_TRUE(processUntil([&] { return m_window->isActive(); }, 10s));
    QObject* menu = openSettingsMenu();
    ASSERT_TRUE(menu);
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(processUntil([&] { return !isOpen(menu); }, 10s));

    // Signed in: the address (disabled), "Sign Out", a separator, "Quality", "Frame Rate".
    menu = openSettingsMenu();
    ASSERT_TRUE(menu);
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")});
    ASSERT_TRUE(processUntil([&] { return menu->property("currentIndex").toInt() == 4; }, 10s))
        << menu->property("currentIndex").toInt();
    QObject* rates = submenuOf(entries(menu).at(4));
    ASSERT_TRUE(rates);
    keys({QStringLiteral("Right")});
    ASSERT_TRUE(processUntil([&] { return rates->property("opened").toBool(); }, 10s));
    EXPECT_EQ(rates->property("currentIndex").toInt(), 0) << "the submenu starts at its first row";
    keys({QStringLiteral("Left")});
    ASSERT_TRUE(processUntil([&] { return !isOpen(rates); }, 10s));
    EXPECT_TRUE(isOpen(menu));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(processUntil([&] { return !isOpen(menu); }, 10s));
    EXPECT_EQ(state().settings()->selectedFrameRate(), FrameRate::fps60) << "nothing was chosen";

    // Return opens "Quality" and chooses "4K" in it.
    menu = openSettingsMenu();
    ASSERT_TRUE(menu);
    QObject* qualities = submenuOf(entries(menu).at(3));
    ASSERT_TRUE(qualities);
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(processUntil([&] { return qualities->property("opened").toBool(); }, 10s));
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")});
    ASSERT_TRUE(processUntil([&] { return qualities->property("currentIndex").toInt() == 4; }, 10s));
    processUntil([] { return false; }, 200ms);
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("settings-menu-keyboard")));
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(processUntil([&] { return !isOpen(menu); }, 10s));
    EXPECT_EQ(state().settings()->selectedQuality(), QualityPreset::p4k);
}

// The update rows are in the settings menu as well, so a desktop without a tray reaches them: "Beta
// Updates" flips the channel and checks the beta feed at once (the next menu shows the check mark), and
// "Check for Updates…" tells the user what the feed announces.
TEST_F(MenusTest, SettingsMenuReachesTheUpdatesWithoutATray) {
    test::LoopbackFeedServer feeds;
    feeds.answer(QStringLiteral("/beta/feed.json"),
                 {200, R"({"version":"99.0.0","page":"https://quorvane.app/releases/99.0.0"})"});
    m_delegate->setUpdateFeedHost(feeds.base());
    ASSERT_FALSE(m_delegate->hasTrayIcon());

    QObject* menu = openSettingsMenu();
    ASSERT_TRUE(menu);
    QQuickItem* beta = entryTitled(menu, QStringLiteral("Beta Updates"));
    ASSERT_TRUE(beta);
    EXPECT_FALSE(beta->property("checkMark").toBool());
    m_window->grabWindow().save(test::screenshotPath(QStringLiteral("settings-menu-updates")));
    clickAt(centreOf(*beta));
    ASSERT_TRUE(processUntil(
        [&] { return m_delegate->updateMessage() && m_delegate->updateMessage()->isVisible(); }, 10s));
    EXPECT_EQ(m_delegate->updateMessage()->text(), QStringLiteral("Quorvane 99.0.0 is available."));
    EXPECT_EQ(feeds.requests(), QStringList{QStringLiteral("/beta/feed.json")});
    m_delegate->updateMessage()->close();
    processUntil([&] { return !m_delegate->updateMessage(); }, 5s);

    menu = openSettingsMenu();
    ASSERT_TRUE(menu);
    beta = entryTitled(menu, QStringLiteral("Beta Updates"));
    ASSERT_TRUE(beta);
    EXPECT_TRUE(beta->property("checkMark").toBool());
    QQuickItem* check = entryTitled(menu, QStringLiteral("Check for Updates…"));
    ASSERT_TRUE(check);
    clickAt(centreOf(*check));
    ASSERT_TRUE(processUntil(
        [&] { return m_delegate->updateMessage() && m_delegate->updateMessage()->isVisible(); }, 10s));
    EXPECT_EQ(feeds.requests().size(), 2);
    m_delegate->updateMessage()->close();
}

// A feed that takes the connection and never answers: "Check for Updates…" says at once that the check
// runs, and Cancel ends the wait without an answer to show.
TEST_F(MenusTest, CheckForUpdatesShowsThatTheCheckRuns) {
    QTcpServer stalled;
    ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost));
    m_delegate->setUpdateFeedHost(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(stalled.serverPort())));

    QObject* menu = openSettingsMenu();
    ASSERT_TRUE(menu);
    QQuickItem* check = entryTitled(menu, QStringLiteral("Check for Updates…"));
    ASSERT_TRUE(check);
    clickAt(centreOf(*check));
    ASSERT_TRUE(processUntil(
        [&] { return m_delegate->checkingMessage() && m_delegate->checkingMessage()->isVisible(); }, 10s));
    EXPECT_EQ(m_delegate->checkingMessage()->labelText(), QStringLiteral("Checking for updates…"));
    EXPECT_FALSE(m_delegate->updateMessage());
    ASSERT_TRUE(processUntil([&] { return stalled.hasPendingConnections(); }, 10s))
        << "the feed was not asked";
    // The picture once the dialog has drawn itself (visible comes before the window server shows it).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_delegate->checkingMessage()));
    processUntil([] { return false; }, 500ms);
    screenArea(m_delegate->checkingMessage()->frameGeometry().adjusted(-8, -8, 8, 8),
               QStringLiteral("update-check-running"));

    QPushButton* cancel = m_delegate->checkingMessage()->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    EXPECT_TRUE(processUntil([&] { return !m_delegate->checkingMessage(); }, 10s));
    EXPECT_FALSE(m_delegate->updateMessage());
}

// Ctrl+H on the main window takes it off the screen (no menu bar of ours shows the main menu on this
// desktop): minimised while there is no tray icon to bring it back.
TEST_F(MenusTest, MainMenuKeysLiveOnTheMainWindow) {
    m_delegate->installMainMenu(*m_window);
    m_delegate->installMainMenu(*m_window); // once per window
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                              QString::number(m_window->winId())});
    ASSERT_TRUE(processUntil([&] { return m_window->isActive(); }, 10s));
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+h")});
    EXPECT_TRUE(processUntil(
        [&] { return test::wmState(QString::number(m_window->winId())) == QStringLiteral("Iconic"); }, 10s));
    EXPECT_FALSE(state().isMainWindowVisible());
    EXPECT_TRUE(m_window->isVisible()) << "minimised, not hidden, without a tray";
}

// Under the test harness the launch makes no tray icon and no update check.
TEST_F(MenusTest, HarnessLaunchMakesNoTrayIconAndNoUpdateCheck) {
    test::LoopbackFeedServer server;
    m_delegate->setUpdateFeedHost(server.base());
    m_delegate->startUp();
    processUntil([] { return false; }, 500ms);
    EXPECT_EQ(m_delegate->trayIcon(), nullptr);
    EXPECT_TRUE(server.requests().isEmpty());
}

// The trayer panel: a tray of the older embedding (no StatusNotifier host runs in the harness).
void startTray(QProcess& tray) {
    tray.start(QStringLiteral("trayer"),
               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                QStringLiteral("28"), QStringLiteral("--tint"), QStringLiteral("0x303030"),
                QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                QStringLiteral("0")});
}

// Without a tray the icon waits; a tray that starts later takes it in, and from then on closing the
// main window hides it rather than minimising it.
TEST_F(MenusTest, IconJoinsATrayThatStartsLater) {
    EXPECT_FALSE(m_delegate->installTrayIcon());
    EXPECT_FALSE(m_delegate->hasTrayIcon());
    QProcess tray;
    startTray(tray);
    ASSERT_TRUE(tray.waitForStarted(10000)) << "trayer is missing (scripts/install-deps)";
    EXPECT_TRUE(processUntil([&] { return m_delegate->hasTrayIcon(); }, 20s));
    EXPECT_TRUE(processUntil([&] { return embeddedIcon().has_value(); }, 20s));
    tray.terminate();
    tray.waitForFinished(5000);
}

// On a single monitor the main window leaves the recorded screen while something else can stop the
// recording: the tray icon's menu or the record hot key. With neither it stays on screen and in front,
// and its title strip's stop button stops the recording.
TEST_F(MenusTest, TheMainWindowStaysForItsStopButtonWhenNothingElseStops) {
    QTemporaryDir sessions;
    state().setSessionsRoot(sessions.path().toStdString());
    state().sources()->setMicEnabled(false);
    QProcess tray;
    struct Case {
        const char* name;
        bool tray;
        bool hotKey;
    };
    // In this order: the hot key, once grabbed, stays with the state.
    const Case cases[] = {
        {"no tray, no hot key", false, false}, {"a tray", true, false}, {"the record hot key", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tray) {
            startTray(tray);
            ASSERT_TRUE(tray.waitForStarted(10000)) << "trayer is missing (scripts/install-deps)";
            ASSERT_TRUE(processUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s));
            m_delegate->installTrayIcon();
            ASSERT_TRUE(processUntil([&] { return m_delegate->hasTrayIcon(); }, 20s));
        } else if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            tray.waitForFinished(5000);
            ASSERT_TRUE(processUntil([&] { return !m_delegate->hasTrayIcon(); }, 20s));
        }
        if (c.hotKey) {
            state().registerGlobalShortcuts();
            ASSERT_TRUE(state().hasRecordShortcut()) << "another program holds Super+Shift+R";
        }
        const bool stays = !c.tray && !c.hotKey;
        EXPECT_EQ(state().canStopWithoutMainWindow(), !stays);

        ASSERT_TRUE(await(&AppState::startRecording));
        ASSERT_TRUE(state().recording()->isRecording())
            << state().lastBlockingError().value_or(QString()).toStdString();
        EXPECT_EQ(state().isMainWindowVisible(), stays);
        if (stays) {
            EXPECT_TRUE(m_window->flags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(processUntil(
                [&] {
                    return test::netWmState(QString::number(m_window->winId()))
                        .contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
                },
                10s));
            processUntil([] { return false; }, 300ms);
            strip(QStringLiteral("title-strip-recording-no-way-out"));
            QQuickItem* stop = item("stopButton");
            ASSERT_TRUE(stop && stop->isVisible());
            clickAt(centreOf(*stop));
            ASSERT_TRUE(processUntil(
                [&] {
                    return !state().recording()->isRecording() && !state().recording()->isStoppingRecording();
                },
                30s));
        } else {
            ASSERT_TRUE(await(&AppState::stopRecording));
        }
        EXPECT_TRUE(processUntil([&] { return state().isMainWindowVisible(); }, 10s));
        EXPECT_FALSE(m_window->flags() & Qt::WindowStaysOnTopHint);
    }
    EXPECT_EQ(QDir(sessions.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

class TrayTest : public MenusTest {
protected:
    void SetUp() override {
        startTray(m_tray);
        ASSERT_TRUE(m_tray.waitForStarted(10000)) << "trayer is missing (scripts/install-deps)";
        MenusTest::SetUp();
        ASSERT_TRUE(processUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s));
    }
    void TearDown() override {
        MenusTest::TearDown();
        m_tray.terminate();
        m_tray.waitForFinished(5000);
    }
    QProcess m_tray;
};

TEST_F(TrayTest, TrayMenuStopsARecordingAndTheTooltipShowsTheTime) {
    test::LoopbackFeedServer feeds;
    feeds.answer(QStringLiteral("/beta/feed.json"),
                 {200, R"({"version":"0.0.1","page":"https://quorvane.app/b"})"});
    m_delegate->setUpdateFeedHost(feeds.base());
    ASSERT_TRUE(m_delegate->installTrayIcon());
    QSystemTrayIcon* tray = m_delegate->trayIcon();
    QMenu* menu = m_delegate->statusMenu();
    ASSERT_TRUE(tray && menu);
    EXPECT_TRUE(m_delegate->hasTrayIcon());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Quorvane"));
    std::optional<QRect> embedded;
    ASSERT_TRUE(processUntil([&] { return (embedded = embeddedIcon()).has_value(); }, 20s))
        << "the icon is not in the tray";

    processUntil([] { return false; }, 500ms); // the icon draws itself once embedded
    screenArea(embedded->adjusted(-20, 0, 4, 4), QStringLiteral("tray-icon-idle"));
    startRecording("00:05");
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Recording 00:05"));
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Recording 00:05"));
    QAction* first = menu->actions().at(0);
    state().recording()->setTimerString(QStringLiteral("00:06"));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Recording 00:06"));
    EXPECT_EQ(menu->actions().at(0), first) << "a tick updates the open menu in place";
    EXPECT_EQ(first->text(), QStringLiteral("Recording 00:06"));
    EXPECT_FALSE(first->isEnabled());

    // Pausing and resuming leaves the menu in place with the right row.
    for (int i = 0; i < 20; ++i) {
        state().recording()->togglePause();
    }
    EXPECT_FALSE(state().recording()->isPaused());
    EXPECT_EQ(menu->actions().at(0), first);
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Pause"));

    const QRect icon = *embedded;
    processUntil([] { return false; }, 500ms);
    screenArea(icon.adjusted(-40, -4, 4, 4), QStringLiteral("tray-icon-recording"));
    clickAt(icon.center());
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 10s));
    state().recording()->setTimerString(QStringLiteral("00:07"));
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Recording 00:07"));
    screenArea(menu->geometry().united(icon).adjusted(-8, -8, 8, 8), QStringLiteral("tray-menu-recording"));
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Recording 00:07"), QStringLiteral("Pause"),
                                   QStringLiteral("Stop Recording"), QStringLiteral("-"),
                                   QStringLiteral("Open Quorvane"), QStringLiteral("-"),
                                   QStringLiteral("Sign Out ada@example.com"), QStringLiteral("-"),
                                   QStringLiteral("Check for Updates…"), QStringLiteral("Beta Updates"),
                                   QStringLiteral("-"), QStringLiteral("Quit Quorvane")}));

    // "Pause" through the menu, then "Resume", then "Stop Recording".
    clickAt(menu->mapToGlobal(menu->actionGeometry(menu->actions().at(1)).center()));
    ASSERT_TRUE(processUntil([&] { return state().recording()->isPaused(); }, 10s));
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Resume"));
    clickAt(icon.center());
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 10s));
    clickAt(menu->mapToGlobal(menu->actionGeometry(menu->actions().at(2)).center()));
    ASSERT_TRUE(processUntil([&] { return !state().recording()->isRecording(); }, 10s));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Quorvane"));
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Open Quorvane"));

    clickAt(icon.center());
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 10s));
    processUntil([] { return false; }, 300ms);
    screenArea(menu->geometry().united(icon).adjusted(-8, -8, 8, 8), QStringLiteral("tray-menu-idle"));
    menu->close();

    // With the tray, closing the main window hides it; "Open Quorvane" brings it back.
    EXPECT_FALSE(m_window->close());
    ASSERT_TRUE(processUntil([&] { return !state().isMainWindowVisible(); }, 10s));
    clickAt(icon.center());
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 10s));
    clickAt(menu->mapToGlobal(menu->actionGeometry(menu->actions().at(0)).center()));
    EXPECT_TRUE(processUntil([&] { return state().isMainWindowVisible(); }, 10s));

    // "Beta Updates" flips the channel, checks its feed at once, and shows its check mark.
    QAction* beta = menu->actions().at(5);
    ASSERT_EQ(beta->text(), QStringLiteral("Beta Updates"));
    EXPECT_FALSE(beta->isChecked());
    clickAt(icon.center());
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 10s));
    clickAt(menu->mapToGlobal(menu->actionGeometry(beta).center()));
    ASSERT_TRUE(processUntil(
        [&] { return m_delegate->updateMessage() && m_delegate->updateMessage()->isVisible(); }, 10s));
    EXPECT_EQ(m_delegate->updateMessage()->text(), QStringLiteral("Quorvane is up to date."));
    EXPECT_EQ(feeds.requests(), QStringList{QStringLiteral("/beta/feed.json")});
    EXPECT_TRUE(menu->actions().at(5)->isChecked());
    m_delegate->updateMessage()->close();
}

// "Quit Quorvane" in the tray menu during a recording stops it first, as "Stop Recording" does: the
// session's files are finished (the cursor's from its journal) and no editor opens for it. A second
// Quit meanwhile changes nothing, and no recording starts any more.
TEST_F(TrayTest, QuitFromTheTrayStopsTheRecordingFirst) {
    QTemporaryDir sessions;
    state().setSessionsRoot(sessions.path().toStdString());
    state().sources()->setMicEnabled(false);
    ASSERT_TRUE(m_delegate->installTrayIcon());
    std::optional<QRect> icon;
    ASSERT_TRUE(processUntil([&] { return (icon = embeddedIcon()).has_value(); }, 20s));
    ASSERT_TRUE(await(&AppState::startRecording));
    ASSERT_TRUE(state().recording()->isRecording())
        << state().lastBlockingError().value_or(QString()).toStdString();
    const std::shared_ptr<RecordingSession> session = state().recording()->recordingSession();
    ASSERT_TRUE(session && session->sessionDirectory);
    const std::filesystem::path folder = *session->sessionDirectory;
    processUntil([] { return false; }, 700ms);

    QMenu* menu = m_delegate->statusMenu();
    clickAt(icon->center());
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 10s));
    QAction* quit = menu->actions().back();
    ASSERT_EQ(quit->text(), QStringLiteral("Quit Quorvane"));
    QSignalSpy finished(&state(), &AppState::recordingFinished);
    clickAt(menu->mapToGlobal(menu->actionGeometry(quit).center()));
    ASSERT_TRUE(processUntil([&] { return state().isQuitting(); }, 10s));
    m_delegate->quitApp();
    ASSERT_TRUE(processUntil([&] { return finished.size() == 1; }, 30s));
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(state().recording()->isRecording());
    EXPECT_TRUE(state().isQuitting());
    EXPECT_EQ(state().editorWindow(), nullptr);
    for (const char* name : {"display.mov", "metadata.json", "cursor.json"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "cursor.jsonl"));

    ASSERT_TRUE(await(&AppState::startRecording));
    EXPECT_FALSE(state().recording()->isRecording());
    EXPECT_EQ(QDir(sessions.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// "Check for Updates…" tells the user about a newer version and its page, or that this is the newest.
TEST_F(MenusTest, UpdateCheckTellsTheUser) {
    test::LoopbackFeedServer server;
    ASSERT_TRUE(server.isListening());
    server.answer(QStringLiteral("/production/feed.json"),
                  {200, R"({"version":"99.0.0","page":"https://quorvane.app/releases/99.0.0"})"});
    m_delegate->setUpdateFeedHost(server.base());
    m_delegate->checkForUpdates();
    ASSERT_TRUE(processUntil(
        [&] { return m_delegate->updateMessage() && m_delegate->updateMessage()->isVisible(); }, 10s));
    QMessageBox* message = m_delegate->updateMessage();
    EXPECT_EQ(message->text(), QStringLiteral("Quorvane 99.0.0 is available."));
    processUntil([] { return false; }, 300ms);
    test::screenshot(QString::number(message->winId()),
                     test::screenshotPath(QStringLiteral("update-available")));
    message->close();

    server.answer(QStringLiteral("/production/feed.json"),
                  {200, R"({"version":"0.0.1","page":"https://quorvane.app/r"})"});
    m_delegate->checkForUpdates();
    ASSERT_TRUE(processUntil(
        [&] { return m_delegate->updateMessage() && m_delegate->updateMessage()->isVisible(); }, 10s));
    EXPECT_EQ(m_delegate->updateMessage()->text(), QStringLiteral("Quorvane is up to date."));
    m_delegate->updateMessage()->close();

    server.answer(QStringLiteral("/production/feed.json"), {503, "busy"});
    m_delegate->checkForUpdates();
    ASSERT_TRUE(processUntil(
        [&] { return m_delegate->updateMessage() && m_delegate->updateMessage()->isVisible(); }, 10s));
    EXPECT_EQ(m_delegate->updateMessage()->text(), QStringLiteral("Quorvane couldn't check for updates."));
    m_delegate->updateMessage()->close();
    processUntil([&] { return !m_delegate->updateMessage(); }, 5s);

    // A check nobody asked for says nothing unless there is an update.
    m_delegate->updateController().checkForUpdates(false);
    processUntil([] { return false; }, 1500ms);
    EXPECT_EQ(m_delegate->updateMessage(), nullptr);
    EXPECT_EQ(server.requests().size(), 4);
}

} // namespace
} // namespace qv
