// J4: the user picks Area mode, drags a region, presses Return, clicks another program's window outside
// the region while recording and stops; the click reached that window and the recording has the region's
// size. Once on a desktop with a compositing manager and once without.

#include "Journey.h"

#include <QFileInfo>
#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

class AreaJourney : public Journey, public ::testing::WithParamInterface<bool> {};

TEST_P(AreaJourney, J4RecordsADraggedRegionWhileClicksReachOtherWindows) {
    ASSERT_NO_FATAL_FAILURE(startDesktop({.compositor = GetParam()}));
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    // The other program's window lies outside the region, and so does the main window (in the middle).
    const QRect region(100, 100, 640, 360);
    const QRect other(1200, 600, 640, 400);
    QProcess& peer = startPeer({QStringLiteral("window"), QStringLiteral("JourneyTarget"),
                                QStringLiteral("Target Window"), QStringLiteral("640x400+1200+600")});
    ASSERT_TRUE(waitForPeerLine(peer, QStringLiteral("shown"))) << "the other program's window did not show";
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    clickRecorderControl(QStringLiteral("Area"));
    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    ASSERT_TRUE(waitForWindowOfSize(m_desktop->screenSize())) << "the region selector did not show";
    drag(region.topLeft(), region.topLeft() + QPoint(region.width(), region.height()));
    snapshot(QStringLiteral("region-dragged"));
    press(QStringLiteral("Return"));

    const auto session = waitForNewSession(before, 120s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    // The recording runs once its first frames are written.
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo(*session + QStringLiteral("/display.mov")).size() > 0; }, 60s));
    snapshot(QStringLiteral("recording"));
    const auto clicks = [&] {
        return peerLines(peer).filter(QRegularExpression(QStringLiteral("^click "))).size();
    };
    const qsizetype clicksBefore = clicks();
    click(other.center());
    EXPECT_TRUE(waitUntil([&] { return clicks() > clicksBefore; }, 30s))
        << "the click did not reach the other program's window";
    snapshot(QStringLiteral("clicked-outside"));
    QThread::sleep(1);
    press(QStringLiteral("super+shift+r"));

    ASSERT_TRUE(waitForWindow(QStringLiteral("Preview"))) << "the editor did not open";
    snapshot(QStringLiteral("editor"));
    EXPECT_EQ(videoSize(*session + QStringLiteral("/display.mov")), std::optional(region.size()));
}

INSTANTIATE_TEST_SUITE_P(Desktops, AreaJourney, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& desktop) {
                             return desktop.param ? "WithCompositor" : "WithoutCompositor";
                         });

} // namespace
} // namespace qv::test
