// J3: the user picks Window mode, clicks Record, sees the window chooser, clicks another program's window,
// then the chooser's Record, and stops with Super+Shift+R; the recording has that window's size and the
// editor is titled with the program's name and the window's title.

#include "Journey.h"

#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// The middle of the chooser's "Record" capsule in a picture of its start-button window: the pixels of
// the selection accent (a light blue).
std::optional<QPoint> recordCapsule(const QImage& image) {
    QRect capsule;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 220 && c.green() > 150 && c.green() < 200 && c.red() > 60 && c.red() < 120) {
                capsule = capsule.united(QRect(x, y, 1, 1));
            }
        }
    }
    return capsule.width() > 20 && capsule.height() > 20 ? std::optional(capsule.center()) : std::nullopt;
}

TEST_F(Journey, J3RecordsAnotherProgramsWindowChosenInTheChooser) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    const QRect target(160, 160, 640, 400);
    QProcess& peer = startPeer({QStringLiteral("window"), QStringLiteral("JourneyTarget"),
                                QStringLiteral("Target Window"), QStringLiteral("640x400+160+160")});
    ASSERT_TRUE(waitForPeerLine(peer, QStringLiteral("shown"))) << "the other program's window did not show";
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    clickRecorderControl(QStringLiteral("Window"));
    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));

    // The chooser covers the screen; over the other program's window it offers its start button.
    ASSERT_TRUE(waitForWindowOfSize(m_desktop->screenSize())) << "the window chooser did not show";
    movePointer(target.center() + QPoint(0, -120));
    const auto startButton = waitForWindowOfSize(QSize(300, 102));
    snapshot(QStringLiteral("chooser"));
    ASSERT_TRUE(startButton.has_value()) << "the chooser offered no start button over the window";
    click(target.center() + QPoint(0, -120));
    snapshot(QStringLiteral("chooser-clicked"));

    std::optional<QPoint> record;
    ASSERT_TRUE(waitUntil(
        [&] {
            const WindowGeometry where = windowGeometry(*startButton);
            record = recordCapsule(snapshotWindow(*startButton, QStringLiteral("start-button")));
            if (record) {
                *record += QPoint(where.x, where.y);
            }
            return record.has_value();
        },
        30s))
        << "no Record button in the chooser";
    click(*record);

    const auto session = waitForNewSession(before, 120s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    snapshot(QStringLiteral("recording"));
    QThread::sleep(2);
    press(QStringLiteral("super+shift+r"));

    ASSERT_TRUE(waitForWindow(QStringLiteral("Preview"))) << "the editor did not open";
    snapshot(QStringLiteral("editor"));
    EXPECT_EQ(videoSize(*session + QStringLiteral("/display.mov")), std::optional(target.size()));
    EXPECT_TRUE(waitForElement(QStringLiteral("JourneyTarget - Target Window"), {}, {}, 30s))
        << "the editor is not titled with the program's name and the window's title; it shows: "
        << describeShown();
}

} // namespace
} // namespace qv::test
