// J6: the stored session runs out while the editor is open, clicks Share and approves in the browser; the
// clip is uploaded to the stand-in web application and its link is shown (opened in the browser).

#include "Journey.h"

#include <QThread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, J6SharesAfterSigningInAgainFromTheEditor) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(useStandInWebApp());
    // The stored session runs out while the editor is open: long enough for the launch and a recording.
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addSecs(90);
    ASSERT_NO_FATAL_FAILURE(signedInBefore({}, expiry));
    ASSERT_NO_FATAL_FAILURE(startAtTheRecorder());

    const QStringList before = sessionFolders();
    clickRecorderControl(QStringLiteral("Record"));
    const auto session = waitForNewSession(before, 60s);
    ASSERT_TRUE(session.has_value()) << "the recording did not start";
    QThread::sleep(2);
    press(QStringLiteral("super+shift+r"));
    const auto editor = waitForWindow(QStringLiteral("Preview"));
    ASSERT_TRUE(editor.has_value()) << "the editor did not open";
    snapshot(QStringLiteral("editor"));
    ASSERT_LT(QDateTime::currentDateTimeUtc(), expiry) << "the session ran out before the editor opened";
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > expiry.addSecs(1); }, 120s));

    // Share: the sign-in runs through the browser (approved at once), then the upload.
    ASSERT_TRUE(clickElement(QStringLiteral("Share"), {}, QStringLiteral("Preview"))) << "no Share button";
    snapshot(QStringLiteral("sharing"));
    QString link;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString& address : browserLog()) {
                if (address.contains(QLatin1String("/clips/"))) {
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
