#pragma once

// A journey: what a user does with the shipped `quorvane` program from launch, on a private desktop of
// its own (scripts/with-desktop, nested, of the kind the journey needs). The program is started as
// ./run.sh starts it, with nothing but the desktop's environment and the few addresses a journey may
// give it (the stand-in web application, the update feed, the synthetic camera, a BROWSER script). It is
// driven with xdotool — pointer and keys through XTEST, as a person's would arrive — at the places the
// desktop's accessibility bus names; what follows is checked on disk, on the bus and on screen, and
// every step leaves a screenshot in build/<preset>/screenshots/journeys/.

#include "AccessibilityBus.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/LoopbackFeedServer.h"

#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qv::test {

/// What the journey's desktop has besides the X server, the window manager and the keyring.
struct DesktopKind {
    bool sound = true;       // a sound server with a null sink and a sine "microphone"
    bool compositor = false; // a compositing manager
    bool tray = false;       // a system tray
    int monitors = 1;        // 2: two monitors side by side, the left one primary
};

/// A private desktop for one journey (scripts/with-desktop, with its accessibility bus on). While it
/// lives, this process's environment is the desktop's, so every tool a journey runs works on it; the
/// environment comes back when it ends.
class JourneyDesktop {
public:
    explicit JourneyDesktop(const DesktopKind& kind);
    ~JourneyDesktop();
    JourneyDesktop(const JourneyDesktop&) = delete;
    JourneyDesktop& operator=(const JourneyDesktop&) = delete;

    bool isReady() const { return m_ready; }
    QString variable(const QString& name) const { return m_environment.value(name); }
    /// The screen's size (both monitors when there are two).
    QSize screenSize() const { return m_size; }

private:
    QProcess m_process;
    QProcessEnvironment m_environment;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_replaced; // what this process had before
    QSize m_size;
    bool m_ready = false;
};

/// Runs the event loop (answers of in-process servers, output of started programs) until `condition`
/// holds or `limit` passes; whether it held. Journeys wait on what happens, with deadlines generous
/// enough for a machine with two loaded cores.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

class Journey : public ::testing::Test {
protected:
    void TearDown() override;

    /// Starts the journey's desktop; fails the test when it does not come up.
    void startDesktop(const DesktopKind& kind = {});

    // ---- What an earlier run of Quorvane left for this user ----
    /// A signed-in session in the owner-only file that Quorvane keeps where the keyring holds none.
    /// `expiresAt`: when the session runs out (in 30 days unless given).
    void rememberSignIn(const std::optional<QDateTime>& expiresAt = std::nullopt);
    /// Stored preferences (Quorvane.ini), as an earlier run writes them.
    void rememberPreferences(const QVariantMap& values);

    // ---- The program ----
    /// The environment Quorvane gets: the desktop's, the user's home folder, and `extra` (the addresses a
    /// journey may give it); nothing of the test harness's own.
    QProcessEnvironment programEnvironment() const;
    /// Starts quorvane with `arguments`; fails the test unless its main window ("Quorvane") shows (with
    /// `inTray`, unless its process starts: the main window then waits behind the tray icon).
    void startQuorvane(const QStringList& arguments = {}, bool inTray = false);
    /// Waits up to `limit` for the program to end by itself; its exit status then, none when it runs on.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    qint64 pid() const { return m_quorvane ? m_quorvane->processId() : 0; }
    /// The X id of the main window (empty until startQuorvane found it).
    const QString& mainWindow() const { return m_mainWindow; }
    /// Another program on the desktop, ended with the journey.
    QProcess& startProgram(const QString& program, const QStringList& arguments);
    /// qv-journey-peer with `arguments` (see peer_main.cpp).
    QProcess& startPeer(const QStringList& arguments) {
        return startProgram(QStringLiteral(QV_JOURNEY_PEER), arguments);
    }
    /// Starts the stand-in web application and gives Quorvane its address, and a BROWSER that plays the
    /// user approving the sign-in (it follows the authorisation page's redirect back to Quorvane).
    void useStandInWebApp();
    /// The addresses the browser was given so far, in order.
    QStringList browserLog() const;
    /// Waits until the peer printed a line starting with `prefix`; the line.
    std::optional<QString> waitForPeerLine(QProcess& peer, const QString& prefix,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30));
    /// The lines the peer printed so far.
    QStringList peerLines(QProcess& peer);

    // ---- Finding things as assistive technology does ----
    /// The elements of Quorvane now on screen.
    std::vector<AccessibleElement> shown();
    /// The element on screen named `name` (and, when given, of `role`, in the window named `window`); of
    /// several, the one drawn on top.
    std::optional<AccessibleElement> find(const QString& name, const QString& role = {},
                                          const QString& window = {});
    /// What shows now, as "role name" lines (for a failure's message).
    std::string describeShown();
    /// Waits until find() answers.
    std::optional<AccessibleElement>
    waitForElement(const QString& name, const QString& role = {}, const QString& window = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// Whether what the screen shows in `area` stops changing (two pictures a moment apart are the same)
    /// within `limit`.
    bool comesToRest(const QRect& area, std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Waits for the element to be on screen and at rest, and clicks its middle; whether it did.
    bool clickElement(const QString& name, const QString& role = {}, const QString& window = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// Clicks a control of the recorder window: by its accessible name where the window tells it, else at
    /// its place in the window's fixed 290 x 430 layout. Names: "Camera", "Microphone", "System Audio",
    /// "Screen", "Window", "Area", "Record".
    void clickRecorderControl(const QString& name);
    /// The program's visible windows now (X ids): what is there before a menu opens.
    QStringList programWindowIds();
    /// Waits for a menu of Quorvane's to open (a window not among `before`) and clicks its row `row`,
    /// counted among the rows of text from the top (negative: from the bottom, -1 the last); whether it
    /// did. Qt keeps open menus out of the application's accessible tree (a popup is nobody's child
    /// there), so the rows are found where the menu draws them.
    bool clickMenuRow(const QStringList& before, int row, const QString& step,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));
    /// The main window's place on the screen now.
    QRect mainWindowRect() const;
    /// Whether the main window shows the recorder window now: no button of the sign-in or onboarding
    /// screens, and the record button's red dot in its place.
    bool recorderShows();

    // ---- The person at the keyboard and mouse ----
    /// Moves the pointer to `point` (on the screen) in relative steps, as a mouse moves it.
    void movePointer(QPoint point);
    void click(QPoint point, int button = 1);
    /// Brings window `id` to the front with the keyboard focus, as clicking it in a task bar would.
    void activate(const QString& id);
    /// Presses and releases keys, e.g. "Return", "ctrl+s", "super+shift+r".
    void press(const QString& keys);
    /// Drags with the left button from `from` to `to`, in steps.
    void drag(QPoint from, QPoint to);

    // ---- What there is to see ----
    /// The whole screen now, saved as screenshots/journeys/<journey>-<nn>-<step>.png.
    QImage snapshot(const QString& step);
    /// The picture of one window, saved the same way.
    QImage snapshotWindow(const QString& id, const QString& step);
    /// The session folders under the user's sessions root, oldest first.
    QStringList sessionFolders() const;
    /// Waits for a session folder that is not among `before`; its path.
    std::optional<QString> waitForNewSession(const QStringList& before,
                                             std::chrono::milliseconds limit = std::chrono::seconds(120));
    /// Quorvane's visible windows now (X ids), and where each is.
    std::vector<std::pair<QString, WindowGeometry>> programWindows();
    /// Waits for a visible window of Quorvane of exactly `size`; its X id.
    std::optional<QString> waitForWindowOfSize(QSize size,
                                               std::chrono::milliseconds limit = std::chrono::seconds(60));
    /// Waits for a visible top-level window of Quorvane titled `title`; its X id.
    std::optional<QString> waitForWindow(const QString& title,
                                         std::chrono::milliseconds limit = std::chrono::seconds(120));
    /// A signed-in user who finished the onboarding in an earlier run (and allowed the recording of
    /// clicks and keys), with `preferences` stored besides.
    void signedInBefore(const QVariantMap& preferences = {},
                        const std::optional<QDateTime>& expiresAt = std::nullopt);
    /// Starts Quorvane and waits for its recorder window.
    void startAtTheRecorder();
    /// The user's folders.
    QString home() const;
    QString configFolder() const;

    std::unique_ptr<JourneyDesktop> m_desktop;
    std::unique_ptr<AccessibilityBus> m_accessibility;
    /// The update feed the program is given: on this machine, never the real feed's host. Until a journey
    /// answers otherwise, it offers the version being tested (nothing newer).
    std::unique_ptr<LoopbackFeedServer> m_feed;
    std::unique_ptr<QProcess> m_quorvane;
    QString m_mainWindow;
    QProcessEnvironment m_extraEnvironment; // what the journey gives the program besides the desktop
    std::vector<std::unique_ptr<QProcess>> m_peers;
    std::map<QProcess*, QStringList> m_peerOutput;
    QTemporaryDir m_scratch; // the journey's own files (the browser script)
    int m_step = 0;
};

/// The duration of a media file (its container's), in seconds; none when ffprobe cannot read it.
std::optional<double> mediaDuration(const QString& file);
/// Width and height of the first video stream; none when there is none.
std::optional<QSize> videoSize(const QString& file);

} // namespace qv::test
