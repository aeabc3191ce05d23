// Awaiting the end of a network reply.

#include "WebTestSupport.h"

#include "web/HttpExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace qv {
namespace {

struct Awaited {
    int resumes = 0;
    bool passedGate = false;
};

// Awaits the reply's end, then `gate`: a second resume would take it past the gate.
QCoro::Task<void> awaitEndThenGate(QNetworkReply* reply, QObject* context, QTimer* gate, Awaited& awaited) {
    co_await ReplyEnd(reply, context);
    ++awaited.resumes;
    co_await gate;
    awaited.passedGate = true;
}

TEST(ReplyEnd, ResumesOnceWhenQtReportsTheEndTwice) {
    test::application();
    // A server that takes the connection and never answers.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(300);
    QNetworkReply* reply = network.post(request, QByteArrayLiteral("{}"));
    int ends = 0;
    QObject::connect(reply, &QNetworkReply::finished, reply, [&ends] { ++ends; });

    QObject context;
    QTimer gate;
    gate.setSingleShot(true);
    gate.start(std::chrono::minutes(1));
    Awaited awaited;
    const QCoro::Task<void> awaiting = awaitEndThenGate(reply, &context, &gate, awaited);
    // Aborted before its queued start: this reply ends now, is sent all the same, and ends again when
    // its transfer time-out passes.
    reply->abort();
    EXPECT_EQ(awaited.resumes, 1);
    const bool endedTwice = test::processUntil([&] { return ends >= 2; }, std::chrono::seconds(10));
    test::processUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(awaited.resumes, 1);
    EXPECT_FALSE(awaited.passedGate) << "the second end resumed the awaiting coroutine";
    gate.start(0);
    ASSERT_TRUE(test::processUntil([&] { return awaited.passedGate; }));
    reply->deleteLater();
    if (!endedTwice) {
        GTEST_SKIP() << "this Qt reports the end of an aborted reply once";
    }
}

TEST(ReplyEnd, AReplyThatHasEndedResumesAtOnce) {
    test::application();
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:1/"))));
    ASSERT_TRUE(test::processUntil([&] { return reply->isFinished(); }));
    QObject context;
    QTimer gate;
    Awaited awaited;
    const QCoro::Task<void> awaiting = awaitEndThenGate(reply, &context, &gate, awaited);
    EXPECT_EQ(awaited.resumes, 1);
    EXPECT_TRUE(awaited.passedGate);
    reply->deleteLater();
}

} // namespace
} // namespace qv
