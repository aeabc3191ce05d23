// One HTTP exchange: reading answers as they arrive, and servers on 127.0.0.1 that misbehave.

#include "FakeWebAppSupport.h"
#include "WebTestSupport.h"

#include "tests/support/HostileServer.h"
#include "tools/webapp/FakeWebApp.h"
#include "web/HttpExchange.h"
#include "web/HttpResponseReader.h"
#include "web/NetworkError.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <chrono>
#include <string>
#include <variant>

namespace qv {
namespace {

using State = HttpResponseReader::State;
using test::HostileConnection;
using test::HostileServer;

// Feeds `pieces` one after the other, then (when asked) ends the stream.
HttpResponseReader readAll(std::initializer_list<std::string_view> pieces, bool endOfStream,
                           ResponseBody wanted = ResponseBody::read) {
    HttpResponseReader reader(wanted);
    for (const std::string_view piece : pieces) {
        reader.feed(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
    }
    if (endOfStream) {
        reader.endOfStream();
    }
    return reader;
}

TEST(HttpResponseReader, AnswersAsTheyArrive) {
    const struct {
        const char* name;
        std::initializer_list<std::string_view> pieces;
        bool endOfStream;
        State state;
        int status;
        const char* body;
    } cases[] = {
        {"length", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false, State::done, 200, "hello"},
        {"split everywhere",
         {"HT", "TP/1.1 2", "01 Created\r", "\nContent-Le", "ngth: 2\r\n\r", "\nh", "i"},
         false,
         State::done,
         201,
         "hi"},
        {"bare line feeds", {"HTTP/1.0 404 Not Found\nContent-Length: 1\n\nx"}, false, State::done, 404, "x"},
        {"no reason", {"HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n"}, false, State::done, 500, ""},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n", "6\r\n world\r\n0\r\n",
          "Trailer: a\r\n\r\n"},
         false,
         State::done,
         200,
         "hello world"},
        {"chunked wins over a length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n"},
         false,
         State::done,
         200,
         "a"},
        {"to the end of the connection", {"HTTP/1.1 200 OK\r\n\r\nab", "cd"}, true, State::done, 200, "abcd"},
        {"interim answers are skipped",
         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n",
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         false,
         State::done,
         200,
         "ok"},
        {"no body for 204", {"HTTP/1.1 204 No Content\r\n\r\n"}, false, State::done, 204, ""},
        {"bytes after the answer are ignored",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxGARBAGE"},
         false,
         State::done,
         200,
         "x"},

        {"not HTTP at all", {"HELLO WORLD\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"binary", {std::string_view("\x00\x01\x02\x03\x04\x05", 6)}, false, State::notHttp, 0, ""},
        {"other version", {"HTTP/2 200\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"bad status", {"HTTP/1.1 2x0 OK\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"status out of range", {"HTTP/1.1 999 Odd\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"switching protocols", {"HTTP/1.1 101 Switching\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"header without a colon", {"HTTP/1.1 200 OK\r\nBroken\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"folded header", {"HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"bad length", {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"}, false, State::notHttp, 0, ""},
        {"two lengths",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"},
         false,
         State::notHttp,
         0,
         ""},
        {"bad chunk size",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
         false,
         State::notHttp,
         0,
         ""},
        {"chunk without its line break",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab"},
         false,
         State::notHttp,
         0,
         ""},

        {"length over the limit",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n"},
         false,
         State::tooLarge,
         0,
         ""},
        {"chunk over the limit",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n"},
         false,
         State::tooLarge,
         0,
         ""},

        {"cut in the head", {"HTTP/1.1 200 OK\r\nContent-"}, true, State::incomplete, 0, ""},
        {"cut in the body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab"},
         true,
         State::incomplete,
         0,
         ""},
        {"cut in a chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nab"},
         true,
         State::incomplete,
         0,
         ""},
        {"nothing at all", {}, true, State::incomplete, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponseReader reader = readAll(c.pieces, c.endOfStream);
        EXPECT_EQ(reader.state(), c.state);
        if (c.state == State::done) {
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(reader.body().toStdString(), c.body);
        }
    }
}

TEST(HttpResponseReader, BodiesAndHeadsStayWithinTheirLimits) {
    // A body without a length grows only to the limit.
    HttpResponseReader endless;
    endless.feed("HTTP/1.1 200 OK\r\n\r\n");
    const QByteArray piece(64 * 1024, 'a');
    int pieces = 0;
    while (endless.state() == State::body && pieces < 100) {
        endless.feed(piece);
        ++pieces;
    }
    EXPECT_EQ(endless.state(), State::tooLarge);
    EXPECT_LE(endless.body().size(), maxResponseBodyBytes);
    EXPECT_EQ(pieces, 17);

    // A head that never ends.
    HttpResponseReader head;
    head.feed("HTTP/1.1 200 OK\r\n");
    const QByteArray header = "X-Padding: " + QByteArray(1000, 'p') + "\r\n";
    while (head.state() == State::head) {
        head.feed(header);
    }
    EXPECT_EQ(head.state(), State::tooLarge);

    // An ignored body is done with the head, whatever follows.
    const HttpResponseReader ignored =
        readAll({"HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\nabc"}, false, ResponseBody::ignored);
    EXPECT_EQ(ignored.state(), State::done);
    EXPECT_EQ(ignored.status(), 200);
    EXPECT_TRUE(ignored.body().isEmpty());
}

// What one exchange with a misbehaving server came to.
struct Outcome {
    std::optional<HttpResponse> response;
    std::optional<NetworkError::Code> failure;
};

Outcome exchange(const HostileServer& server, ResponseBody wanted, HttpBody body = QByteArray("{}"),
                 HttpTimeouts timeouts = {std::chrono::seconds(60), std::chrono::seconds(60)}) {
    Outcome outcome;
    HttpRequest request{"POST",
                        QUrl(QString::fromStdString(server.baseUrl() + "/api/x")),
                        {{"Content-Type", "application/json"}},
                        body};
    try {
        outcome.response = test::runTask(sendHttpRequest(request, timeouts, {}, wanted));
    } catch (const NetworkError& error) {
        outcome.failure = error.code();
    }
    return outcome;
}

// The ways a server on the other end can misbehave, and what the caller is told: always an end, within
// the request's own time limits, with no more taken in than the limits allow, and the request sent once.
TEST(HttpExchange, MisbehavingServersEndWithinTheLimits) {
    test::application();
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const struct {
        const char* name;
        HostileServer::Behaviour behaviour;
        ResponseBody wanted;
        std::optional<int> status; // none: no usable answer, or a failure
        std::optional<NetworkError::Code> failure;
        qint64 mostReceived; // bytes taken from the connection, at most
    } cases[] = {
        {"endless body that is not used",
         [&](HostileConnection& c) {
             c.readRequest();
             c.send(ok + "\r\n");
             const std::string piece(64 * 1024, 'a');
             while (c.send(piece)) {
             }
         },
         ResponseBody::ignored, 200, std::nullopt, maxResponseHeadBytes + 2 * 64 * 1024},
        {"endless body that is read",
         [&](HostileConnection& c) {
             c.readRequest();
             c.send(ok + "\r\n");
             const std::string piece(64 * 1024, 'a');
             while (c.send(piece)) {
             }
         },
         ResponseBody::read, std::nullopt, std::nullopt, maxResponseBodyBytes + 2 * 64 * 1024},
        {"endless chunks",
         [&](HostileConnection& c) {
             c.readRequest();
             c.send(ok + "Transfer-Encoding: chunked\r\n\r\n");
             const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
             while (c.send(chunk)) {
             }
         },
         ResponseBody::read, std::nullopt, std::nullopt, maxResponseBodyBytes + 2 * 64 * 1024},
        {"endless head",
         [&](HostileConnection& c) {
             c.readRequest();
             c.send(ok);
             const std::string header = "X-Padding: " + std::string(1000, 'p') + "\r\n";
             while (c.send(header)) {
             }
         },
         ResponseBody::ignored, std::nullopt, std::nullopt, maxResponseHeadBytes + 2 * 64 * 1024},
        {"not HTTP",
         [](HostileConnection& c) {
             c.readRequest();
             c.send("HELLO WORLD\r\n\r\n");
         },
         ResponseBody::read, std::nullopt, std::nullopt, 1024},
        {"closed before answering", [](HostileConnection& c) { c.readRequest(); }, ResponseBody::read,
         std::nullopt, NetworkError::Code::networkConnectionLost, 0},
        {"reset before answering",
         [](HostileConnection& c) {
             c.readRequest();
             c.reset();
         },
         ResponseBody::read, std::nullopt, NetworkError::Code::networkConnectionLost, 0},
        {"body cut short",
         [&](HostileConnection& c) {
             c.readRequest();
             c.send(ok + "Content-Length: 100\r\n\r\n{\"a\":");
         },
         ResponseBody::read, std::nullopt, NetworkError::Code::networkConnectionLost, 1024},
        {"redirect to itself",
         [](HostileConnection& c) {
             c.readRequest();
             c.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: /api/x\r\nContent-Length: 0\r\n\r\n");
         },
         ResponseBody::read, 307, std::nullopt, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.behaviour);
        const Outcome outcome = exchange(server, c.wanted);
        EXPECT_EQ(outcome.failure, c.failure);
        if (!c.failure) {
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->status, c.status);
            EXPECT_LE(outcome.response->bytesReceived, c.mostReceived);
        }
        server.stop();
        EXPECT_EQ(server.requests(), 1) << "the request was sent again";
    }
}

TEST(HttpExchange, AnAnswerThatDripsEndsAtTheOverallLimit) {
    test::application();
    HostileServer server([](HostileConnection& c) {
        c.readRequest();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        // One byte at a time, each well within the idle limit.
        while (c.send("a") && c.pause(std::chrono::milliseconds(100))) {
        }
    });
    for (const ResponseBody wanted : {ResponseBody::read, ResponseBody::ignored}) {
        const Outcome outcome =
            exchange(server, wanted, QByteArray("{}"), {std::chrono::seconds(60), std::chrono::seconds(2)});
        if (wanted == ResponseBody::ignored) {
            ASSERT_TRUE(outcome.response) << "a body that is not used is not waited for";
            EXPECT_EQ(outcome.response->status, 200);
        } else {
            EXPECT_EQ(outcome.failure, NetworkError::Code::timedOut);
        }
    }
}

TEST(HttpExchange, StreamsABodyFromAFile) {
    test::application();
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const QByteArray content = QByteArray(3 * 1024 * 1024 + 17, 'v');
    file.write(content);
    file.seek(0);
    std::string received;
    std::uint64_t size = 0;
    HostileServer server([&](HostileConnection& c) {
        c.readRequest();
        received = c.body();
        size = c.bodySize();
        c.send("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    });
    const Outcome outcome = exchange(server, ResponseBody::ignored, static_cast<QIODevice*>(&file));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->status, 201);
    server.stop();
    EXPECT_EQ(size, static_cast<std::uint64_t>(content.size()));
    EXPECT_EQ(received, content.first(1 << 20).toStdString());
}

// A caller may end as soon as its request has (it owns nothing the exchange still uses then), whether the
// answer came or the request was cancelled; and a cancel wins over an answer that came meanwhile.
TEST(HttpExchange, ACallerMayEndAsItsRequestEnds) {
    test::application();
    dev::FakeWebApp app;
    for (const bool cancelIt : {false, true}) {
        SCOPED_TRACE(cancelIt ? "cancelled" : "answered");
        if (cancelIt) {
            app.inject(test::stall("POST", "/api/auth/native/start", std::chrono::seconds(5)));
        }
        std::optional<int> status;
        std::optional<NetworkError::Code> failure;
        const auto caller = [&]() -> QCoro::Task<void> {
            const auto cancel = std::make_unique<CancellationToken>();
            HttpRequest request{"POST",
                                QUrl(QString::fromStdString(app.baseUrl() + "/api/auth/native/start")),
                                {{"Content-Type", "application/json"}},
                                QByteArray("{}")};
            QCoro::Task<HttpResponse> sending = sendHttpRequest(request, {}, cancel.get());
            if (cancelIt) {
                QTimer::singleShot(200, cancel.get(), &CancellationToken::cancel);
            }
            try {
                status = (co_await sending).status;
            } catch (const NetworkError& error) {
                failure = error.code();
            }
        };
        test::runTask(caller());
        if (cancelIt) {
            EXPECT_EQ(failure, NetworkError::Code::cancelled);
        } else {
            EXPECT_EQ(status, 400) << "the stand-in's answer to an empty start request";
        }
    }
}

// https goes through TLS with the system's checks: a server whose certificate nobody vouches for is
// refused with the standard text, and one whose authority is trusted answers.
TEST(HttpExchange, HttpsChecksTheServersCertificate) {
    test::application();
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString key = folder.filePath("key.pem");
    const QString certificate = folder.filePath("certificate.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        GTEST_SKIP() << "openssl could not make a certificate";
    }
    QFile keyFile(key);
    QFile certificateFile(certificate);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(certificateFile.readAll(), QSsl::Pem);
    QSslConfiguration serverConfiguration = QSslConfiguration::defaultConfiguration();
    serverConfiguration.setLocalCertificate(cert);
    serverConfiguration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    QSslServer server;
    server.setSslConfiguration(serverConfiguration);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (socket->readAll().contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                    socket->disconnectFromHost();
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const HttpRequest request{
        "GET", QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())), {}, QByteArray()};
    try {
        test::runTask(sendHttpRequest(request, {}, {}));
        ADD_FAILURE() << "an unknown certificate was accepted";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), NetworkError::Code::secureConnectionFailed);
        EXPECT_EQ(error.message(),
                  "An SSL error has occurred and a secure connection to the server cannot be made.");
    }

    const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = systemDefault;
    trusting.addCaCertificate(cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const HttpResponse response = test::runTask(sendHttpRequest(request, {}, {}));
    QSslConfiguration::setDefaultConfiguration(systemDefault);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
}

TEST(HttpExchange, OnlyHttpAddressesAreSent) {
    test::application();
    for (const char* address : {"ftp://127.0.0.1/x", "file:///etc/passwd", "http:///nohost"}) {
        SCOPED_TRACE(address);
        HttpRequest request{"GET", QUrl(QString::fromLatin1(address)), {}, QByteArray()};
        EXPECT_THROW(test::runTask(sendHttpRequest(request, {}, {})), NetworkError);
    }
}

} // namespace
} // namespace qv
