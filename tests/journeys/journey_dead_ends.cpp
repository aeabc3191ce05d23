// Journeys on desktops that take something away: J7 (no tray, one monitor, the stop hot key held by
// another program), J8 (no sound server), J10 (no tray: the update check from the settings menu).

#include "Journey.h"

#include <QFileInfo>
#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, J7AVisibleControlStopsARecordingWithoutTrayOrHotKey) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    QProcess& holder = startPeer({QStringLiteral("hold-keys")});
    ASSERT_TRUE(waitForPeerLine(holder, QStringLiteral("holding")))
        << "the other program could not take the key";
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    const auto session = waitForNewSession(before, 120s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo(*session + QStringLiteral("/display.mov")).size() > 0; }, 60s));
    snapshot(QStringLiteral("recording"));

    // Whatever shows it, a control on screen stops the recording.
    ASSERT_TRUE(clickElement(QStringLiteral("Stop Recording"), {}, {}, 60s))
        << "no visible control stops the recording";
    EXPECT_TRUE(waitForWindow(QStringLiteral("Preview"))) << "the recording did not stop into the editor";
    EXPECT_TRUE(QFileInfo::exists(*session + QStringLiteral("/metadata.json")));
}

TEST_F(Journey, J8RecordsWithTheMicrophoneOffWhenNoSoundServerAnswers) {
    ASSERT_NO_FATAL_FAILURE(startDesktop({.sound = false}));
    // An earlier run (with a sound server) left the microphone on.
    ASSERT_NO_FATAL_FAILURE(signedInBefore({{QStringLiteral("micEnabled"), true}}));
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    clickRecorderControl(QStringLiteral("Microphone"));
    ASSERT_TRUE(clickElement(QStringLiteral("Off"), {}, {}, 30s)) << "the microphone cannot be turned off";
    snapshot(QStringLiteral("microphone-off"));

    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    const auto session = waitForNewSession(before, 120s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    QThread::sleep(2);
    press(QStringLiteral("super+shift+r"));
    ASSERT_TRUE(waitForWindow(QStringLiteral("Preview"))) << "the recording did not stop into the editor";
    snapshot(QStringLiteral("editor"));
    const auto duration = mediaDuration(*session + QStringLiteral("/display.mov"));
    ASSERT_TRUE(duration.has_value()) << "no screen recording";
    EXPECT_GT(*duration, 1.0);
    EXPECT_FALSE(QFileInfo::exists(*session + QStringLiteral("/mic.m4a"))) << "the microphone was recorded";
}

TEST_F(Journey, J10TheSettingsMenuTellsOfANewerVersion) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    LoopbackFeedServer& feed = *m_feed;
    feed.answer(QStringLiteral("/production/feed.json"),
                {200, R"({"version":"99.0.0","page":"https://quorvane.app/releases/99.0.0"})"});
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    // The check at launch may already have told; the user puts that away and asks.
    const QString available = QStringLiteral("Quorvane 99.0.0 is available.");
    if (waitUntil([&] { return !feed.requests().isEmpty(); }, 60s) &&
        waitForElement(available, {}, {}, 10s)) {
        snapshot(QStringLiteral("told-at-launch"));
        ASSERT_TRUE(clickElement(QStringLiteral("Later")));
        ASSERT_TRUE(waitUntil([&] { return !find(available); }, 30s));
    }
    const qsizetype asked = feed.requests().size();
    // The settings menu opens in the main window; its rows are named as they read.
    ASSERT_TRUE(clickElement(QStringLiteral("Settings"), {}, QStringLiteral("Quorvane")))
        << "no settings button";
    ASSERT_TRUE(waitForElement(QStringLiteral("Check for Updates…"), {}, QStringLiteral("Quorvane"), 30s))
        << "the settings menu did not open:\n"
        << describeShown();
    snapshot(QStringLiteral("settings-menu"));
    ASSERT_TRUE(clickElement(QStringLiteral("Check for Updates…"), {}, QStringLiteral("Quorvane")));
    EXPECT_TRUE(waitForElement(available, {}, {}, 60s)) << "the \"available\" message did not show";
    EXPECT_GT(feed.requests().size(), asked) << "the feed was not asked";
    snapshot(QStringLiteral("available"));
}

} // namespace
} // namespace qv::test
