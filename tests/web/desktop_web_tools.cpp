// The command-line tools end to end: qv-webapp-dev serves, qv-web signs in through a fake browser
// ($BROWSER, a script that follows the redirect with curl), shares a clip and signs out; the session
// meanwhile lives in the harness's keyring.

#include "MovieFiles.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace qv {
namespace {

const QString toolsDir = QStringLiteral(QV_BUILD_DIR "/tools");

struct ToolsFixture : ::testing::Test {
    QTemporaryDir folder;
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
    const Run shareAgain = qvWeb({"share", session + "/clip.mp4", session + "/thumb.jpg"});
    EXPECT_EQ(shareAgain.exitCode, 1);
    EXPECT_TRUE(shareAgain.err.contains("not signed in")) << shareAgain.err.toStdString();
}

TEST_F(ToolsFixture, BadUsage) {
    EXPECT_EQ(qvWeb({}).exitCode, 2);
    EXPECT_EQ(qvWeb({"share", "only-one"}).exitCode, 2);
}

} // namespace
} // namespace qv
