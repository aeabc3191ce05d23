// Awaiting the end of a network reply.

#include "FakeWebAppSupport.h"
#include "WebTestSupport.h"

#include "tools/webapp/FakeWebApp.h"
#include "web/HttpExchange.h"
#include "web/NetworkError.h"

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
    ASSERT_TRUE(test::processUntil([&] { return awaited.resumes == 1; }));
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

// A caller may own the network manager and end as soon as its request has: the manager goes with it and
// deletes its replies. Qt must be through reporting the reply's end by then (a reply deleted in the
// middle of it is used after it is freed), whether the answer came or the request was cancelled.
TEST(HttpExchange, ACallerMayTakeItsNetworkManagerWithItAsTheRequestEnds) {
    test::application();
    dev::FakeWebApp app;
    for (const bool cancelIt : {false, true}) {
        SCOPED_TRACE(cancelIt ? "cancelled" : "answered");
        if (cancelIt) {
            app.inject(test::stall("POST", "/api/auth/native/start", std::chrono::seconds(5)));
        }
        bool endReported = false;
        std::optional<int> status;
        std::optional<NetworkError::Code> failure;
        const auto caller = [&]() -> QCoro::Task<void> {
            const auto network = std::make_unique<QNetworkAccessManager>();
            CancellationToken cancel;
            QNetworkRequest request(QUrl(QString::fromStdString(app.baseUrl() + "/api/auth/native/start")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            QCoro::Task<HttpResponse> sending =
                sendHttpRequest(network.get(), request, "POST", QByteArrayLiteral("{}"), {}, &cancel);
            // Connected after the request's own handlers: runs only if the reply still exists once those
            // have run.
            auto* reply = network->findChild<QNetworkReply*>();
            QObject::connect(reply, &QNetworkReply::finished, [&endReported] { endReported = true; });
            if (cancelIt) {
                QTimer::singleShot(200, &cancel, &CancellationToken::cancel);
            }
            try {
                status = (co_await sending).status;
            } catch (const NetworkError& error) {
                failure = error.code();
            }
        };
        test::runTask(caller());
        EXPECT_TRUE(endReported) << "the reply was deleted while it reported its end";
        if (cancelIt) {
            EXPECT_EQ(failure, NetworkError::Code::cancelled);
        } else {
            EXPECT_TRUE(status) << "the answer did not come through";
        }
    }
}

} // namespace
} // namespace qv
