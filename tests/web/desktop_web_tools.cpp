// The command-line tools end to end: qv-webapp-dev serves, qv-web signs in through a fake browser
// ($BROWSER, a script that follows the redirect with curl), shares a clip and signs out; the session
// meanwhile lives in the harness's keyring.

#include "KeyringSupport.h"
#include "MovieFiles.h"
#include "WebTestSupport.h"

#include "tools/webapp/FakeWebApp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace qv {
namespace {

const QString toolsDir = QStringLiteral(QV_BUILD_DIR "/tools");

// What the keyring holds under `service` for the session key, as `secret-tool` (libsecret) finds it.
std::optional<QByteArray> keyringLookup(const QString& service) {
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", service, "user", "QVAuthSession"});
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

struct ToolsFixture : ::testing::Test {
    QTemporaryDir folder;
    // The tests keep their sessions apart from a developer's own, should they run outside the harness.
    const QString keyringService =
        QStringLiteral("QuorvaneTest-tools-%1").arg(QCoreApplication::applicationPid());
    QProcess server;
    QString address;

    void SetUp() override {
        test::application();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no session bus: run under scripts/with-desktop";
        }
        server.start(toolsDir + "/qv-webapp-dev", {});
        ASSERT_TRUE(server.waitForStarted(10000));
        ASSERT_TRUE(test::processUntil([&] { return server.canReadLine(); }, std::chrono::seconds(10)));
        address = QString::fromUtf8(server.readLine()).trimmed();
        ASSERT_TRUE(address.startsWith("http://127.0.0.1:")) << address.toStdString();

        const QString script = folder.filePath("browser.sh");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexec curl --silent --location --max-time 30 --noproxy '*' --output /dev/null "
                   "\"$1\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QProcess::execute("secret-tool", {"clear", "server", keyringService, "user", "QVAuthSession"});
        }
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(10000);
        }
    }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    Run qvWeb(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUORVANE_WEB_BASE_URL", address);
        environment.insert("BROWSER", folder.filePath("browser.sh"));
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        environment.insert("QV_WEB_KEYRING_SERVICE", keyringService);
        tool.setProcessEnvironment(environment);
        tool.start(toolsDir + "/qv-web", arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
                QString::fromUtf8(tool.readAllStandardError())};
    }
};

TEST_F(ToolsFixture, SignInShareSignOut) {
    const Run signIn = qvWeb({"signin"});
    ASSERT_EQ(signIn.exitCode, 0) << signIn.err.toStdString();
    EXPECT_EQ(signIn.out, "dev@quorvane.test\n");
    EXPECT_FALSE(QFile::exists(folder.filePath("config/Quorvane/QVAuthSession"))) << "the keyring holds it";
    EXPECT_TRUE(keyringLookup(keyringService)) << "the session is under the test's own service name";
    EXPECT_FALSE(keyringLookup("Quorvane")) << "the test wrote the user's own session";

    const QString session = folder.filePath("quorvane-2025-03-01-101530");
    QDir().mkpath(session);
    ASSERT_TRUE(
        test::writeFile(session + "/clip.mp4", test::movie(test::mvhd(1000, 1500), test::randomBytes(4096))));
    // The smallest JPEG header the tool reads its size from: SOI, a baseline frame of 640 × 360, EOI.
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffc0001108016802800301220002110103110100ffd9");
    ASSERT_TRUE(test::writeFile(session + "/thumb.jpg", jpeg));
    const Run share = qvWeb({"share", session + "/clip.mp4", session + "/thumb.jpg"});
    ASSERT_EQ(share.exitCode, 0) << share.err.toStdString();
    EXPECT_TRUE(share.out.startsWith(address + "/v/")) << share.out.toStdString();

    QProcess page;
    page.start("curl", {"--silent", "--noproxy", "*", share.out.trimmed()});
    ASSERT_TRUE(page.waitForFinished(30000));
    const QString html = QString::fromUtf8(page.readAllStandardOutput());
    EXPECT_TRUE(html.contains("Recording: recording at ")) << html.toStdString();

    const Run signOut = qvWeb({"signout"});
    EXPECT_EQ(signOut.exitCode, 0) << signOut.err.toStdString();
    EXPECT_FALSE(keyringLookup(keyringService));
    const Run shareAgain = qvWeb({"share", session + "/clip.mp4", session + "/thumb.jpg"});
    EXPECT_EQ(shareAgain.exitCode, 1);
    EXPECT_TRUE(shareAgain.err.contains("not signed in")) << shareAgain.err.toStdString();
}

TEST_F(ToolsFixture, SignOutWithALockedKeyringFailsAndSaysWhy) {
    const Run signIn = qvWeb({"signin"});
    ASSERT_EQ(signIn.exitCode, 0) << signIn.err.toStdString();
    ASSERT_TRUE(keyringLookup(keyringService));
    ASSERT_TRUE(test::lockTheKeyring());
    test::answerThePrompt(false);
    const Run signOut = qvWeb({"signout"});
    EXPECT_EQ(signOut.exitCode, 1);
    EXPECT_TRUE(signOut.err.contains("keyring is locked")) << signOut.err.toStdString();
    // Unlocked again, the session is still there: sign-out had not succeeded.
    test::answerThePrompt(true);
    EXPECT_EQ(qvWeb({"signout"}).exitCode, 0);
    EXPECT_FALSE(keyringLookup(keyringService));
}

TEST_F(ToolsFixture, CallbackTextIsPrintedWithoutControlCharacters) {
    // The browser's callback carries text of the web application's (or anyone's) choosing; terminal
    // escape sequences in it must not reach the terminal.
    dev::FakeWebApp app;
    dev::AuthorizeBehaviour denied;
    denied.error = "access_denied";
    denied.errorDescription = "Denied\x1b]0;title\x07 \x1b[31mred\r\nnext\x7f\u009b line";
    app.setAuthorizeBehaviour(denied);
    address = QString::fromStdString(app.baseUrl());
    const Run signIn = qvWeb({"signin"});
    EXPECT_EQ(signIn.exitCode, 1);
    EXPECT_TRUE(signIn.err.contains("Denied")) << signIn.err.toStdString();
    EXPECT_TRUE(signIn.err.endsWith("\n"));
    for (const QChar c : signIn.err.chopped(1)) {
        EXPECT_TRUE(c == '\n' || c.category() != QChar::Other_Control)
            << "control character " << int(c.unicode()) << " in: " << signIn.err.toStdString();
    }
    EXPECT_EQ(signIn.err.count('\n'), 2) << "one line of its own for the failure";
}

TEST_F(ToolsFixture, BadUsage) {
    EXPECT_EQ(qvWeb({}).exitCode, 2);
    EXPECT_EQ(qvWeb({"share", "only-one"}).exitCode, 2);
}

} // namespace
} // namespace qv
