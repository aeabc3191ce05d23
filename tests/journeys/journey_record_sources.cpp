// J2: the user turns on the microphone, system audio and the camera in the recorder window, records,
// and stops after 3 s from the title strip; the editor opens on that recording, whose files last as
// long as one another.

#include "Journey.h"

#include <QFileInfo>
#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, J2RecordsEverySourceAndStopsFromTheTitleStrip) {
    // Two monitors: the main window moves to the one that is not recorded and stays in sight.
    ASSERT_NO_FATAL_FAILURE(startDesktop({.monitors = 2}));
    m_extraEnvironment.insert(QStringLiteral("QUORVANE_SYNTHETIC_CAMERA"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    // The microphone and the camera are chosen from their tiles' menus; system audio is a toggle (off
    // on a first run).
    clickRecorderControl(QStringLiteral("Microphone"));
    ASSERT_TRUE(clickElement(QStringLiteral("QuorvaneSineMicrophone"))) << "no microphone in the menu";
    clickRecorderControl(QStringLiteral("Camera"));
    ASSERT_TRUE(clickElement(QStringLiteral("Synthetic camera"))) << "no camera in the menu";
    clickRecorderControl(QStringLiteral("System Audio"));
    snapshot(QStringLiteral("sources-on"));

    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    const auto stop = waitForElement(QStringLiteral("Stop Recording"), QStringLiteral("push button"),
                                     QStringLiteral("Quorvane"), 120s);
    ASSERT_TRUE(stop.has_value()) << "no stop button in the title strip; on screen: " << describeShown();
    const auto session = waitForNewSession(before, 60s);
    ASSERT_TRUE(session.has_value()) << "no session folder";
    snapshot(QStringLiteral("recording"));
    // The user lets it record for 3 s.
    QThread::sleep(3);
    ASSERT_TRUE(clickElement(QStringLiteral("Stop Recording"), QStringLiteral("push button"),
                             QStringLiteral("Quorvane")));

    const auto editor = waitForWindow(QStringLiteral("Preview"));
    snapshot(QStringLiteral("editor"));
    ASSERT_TRUE(editor.has_value()) << "the editor window did not open";
    // It opened on this recording: the session was finished (its metadata written) before it opened.
    EXPECT_TRUE(QFileInfo::exists(*session + QStringLiteral("/metadata.json")));
    std::vector<double> durations;
    for (const char* name : {"display.mov", "mic.m4a", "system-audio.m4a", "webcam.mp4"}) {
        const auto duration = mediaDuration(*session + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(duration.has_value()) << name << " is missing or unreadable";
        if (duration) {
            durations.push_back(*duration);
            EXPECT_GT(*duration, 2.0) << name;
        }
    }
    ASSERT_FALSE(durations.empty());
    const auto [shortest, longest] = std::minmax_element(durations.begin(), durations.end());
    EXPECT_LE(*longest - *shortest, 0.5) << "the files' durations differ by more than 0.5 s";
}

} // namespace
} // namespace qv::test
