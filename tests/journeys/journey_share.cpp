// J6: the user is signed out while the editor is open, clicks Share and approves in the browser; the clip
// is uploaded to the stand-in web application and its link is shown (opened in the browser).

#include "Journey.h"

#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, J6SharesAfterSigningInAgainFromTheEditor) {
    GTEST_SKIP() << "to redo around an expired stored session: after a recording the main window is hidden "
                    "and this desktop has no tray, so there is no settings menu to sign out from";
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(useStandInWebApp());
    ASSERT_NO_FATAL_FAILURE(signedInBefore());
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    const auto session = waitForNewSession(before, 120s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    QThread::sleep(2);
    press(QStringLiteral("super+shift+r"));
    const auto editor = waitForWindow(QStringLiteral("Preview"));
    ASSERT_TRUE(editor.has_value()) << "the editor did not open";
    snapshot(QStringLiteral("editor"));

    // Signed out from the main window's settings menu while the editor stays open: the main window is
    // brought to the front first, as the editor opened over it.
    activate(mainWindow());
    if (!windowGeometry(mainWindow()).viewable) {
        // With neither tray nor main window in sight there is no settings menu to sign out from; the
        // expired session is the stand-in's to play once sharing signs in through the app's one sign-in.
        GTEST_SKIP() << "waits for Share signing in through the app's one sign-in (branch wiring); the "
                        "sign-out step then becomes an expired session";
    }
    ASSERT_TRUE(clickElement(QStringLiteral("Settings"), {}, QStringLiteral("Quorvane")))
        << "no settings button";
    ASSERT_TRUE(clickElement(QStringLiteral("Sign Out"))) << "no Sign Out in the settings menu";
    ASSERT_TRUE(waitForElement(QStringLiteral("Sign In"), {}, QStringLiteral("Quorvane")))
        << "the main window did not return to the sign-in screen";
    snapshot(QStringLiteral("signed-out"));

    // Share: the sign-in runs through the browser (approved at once), then the upload.
    ASSERT_TRUE(clickElement(QStringLiteral("Share"), {}, QStringLiteral("Preview"))) << "no Share button";
    snapshot(QStringLiteral("sharing"));
    QString link;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString& address : browserLog()) {
                if (address.contains(QLatin1String("/v/"))) {
                    link = address;
                }
            }
            return !link.isEmpty();
        },
        300s))
        << "the clip's link was not shown; the browser was given: " << browserLog().join(", ").toStdString();
    EXPECT_TRUE(link.startsWith(m_extraEnvironment.value(QStringLiteral("QUORVANE_WEB_BASE_URL"))))
        << link.toStdString();
    // A shared clip leaves the editor, and its local folder with it.
    EXPECT_TRUE(waitUntil([&] { return !findWindow(QStringLiteral("Preview"), pid(), 1s); }, 60s))
        << "the editor stayed open after the share";
    snapshot(QStringLiteral("shared"));
}

} // namespace
} // namespace qv::test
