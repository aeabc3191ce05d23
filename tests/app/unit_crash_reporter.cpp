#include "AppTestSupport.h"

#include "app/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

using test::application;
using test::processUntil;

// Kept out of line so it appears in the stack trace under its own name.
[[gnu::noinline]] void quorvaneTestCrashesHere(volatile int* where) {
    *where = 1;
}

QStringList reports(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
}

TEST(CrashReporter, ACrashLeavesALocalReportWithTheStackTrace) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state/Quorvane/crashes"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qputenv("QUORVANE_SECRET_FOR_TEST", "token-abc123");
        if (!CrashReporter::install(folder)) {
            _exit(3);
        }
        quorvaneTestCrashesHere(nullptr);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the process still dies of its own signal";

    const QStringList found = reports(folder);
    ASSERT_EQ(found.size(), 1);
    QFile report(QDir(folder).filePath(found.front()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0) << "owner only";
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("signal: 11"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("environment: release")));
    EXPECT_TRUE(text.contains(QStringLiteral("quorvaneTestCrashesHere"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("token-abc123"))) << "no environment in a report";
}

TEST(CrashReporter, NothingIsSentWithoutAConfiguredEndpoint) {
    EXPECT_FALSE(CrashReporter::configuredEndpoint().has_value());
}

// Pending reports go to the endpoint and are removed once it accepted them; an endpoint that is
// neither https nor on this machine gets nothing.
TEST(CrashReporter, PendingReportsAreSentAndRemovedOnAcceptance) {
    application();
    QTemporaryDir dir;
    const QString folder = dir.path();
    for (const char* name : {"crash-1-10.txt", "crash-2-11.txt"}) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Quorvane crash report\n");
    }
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket, request] {
            request->append(socket->readAll());
            if (request->contains("Quorvane crash report")) {
                ++requests;
                socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    });

    QNetworkAccessManager network;
    CrashReporter::sendPendingReports(QUrl(QStringLiteral("http://example.invalid/crash")), network, folder);
    EXPECT_EQ(reports(folder).size(), 2) << "plain http off this machine is refused";

    const QUrl endpoint(QStringLiteral("http://127.0.0.1:%1/crash").arg(server.serverPort()));
    CrashReporter::sendPendingReports(endpoint, network, folder);
    EXPECT_TRUE(processUntil([&] { return reports(folder).isEmpty(); }));
    EXPECT_EQ(requests, 2);
}

} // namespace
} // namespace qv
