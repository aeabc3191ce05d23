#include "web/LoopbackAuthListener.h"

#include "web/AppAuthError.h"
#include "web/NetworkError.h"

#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace qv {

namespace {

const QString unreadableMessage = QStringLiteral("Quorvane couldn't read the sign-in callback.");
const QString completeMessage = QStringLiteral("Quorvane sign-in complete. You can close this window.");

// How long a socket that has its answer may take to hand it to the browser.
constexpr std::chrono::milliseconds replyFlushLimit{std::chrono::seconds(5)};

struct RequestState {
    QByteArray buffer;
    bool handled = false;
};

} // namespace

LoopbackAuthListener::LoopbackAuthListener(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    m_server->setMaxPendingConnections(maxConnections);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackAuthListener::acceptConnections);
}

LoopbackAuthListener::~LoopbackAuthListener() = default;

QUrl LoopbackAuthListener::start() {
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        const NetworkError error(
            NetworkError::Code::other,
            QStringLiteral("Quorvane couldn't open the sign-in listener: %1").arg(m_server->errorString()));
        fail(std::make_exception_ptr(error));
        throw error;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path),
                   QUrl::StrictMode);
    if (m_server->serverPort() == 0 || !url.isValid()) {
        const AppAuthError error(AppAuthError::Kind::invalidResponse);
        fail(std::make_exception_ptr(error));
        throw error;
    }
    return url;
}

quint16 LoopbackAuthListener::port() const {
    return m_server->serverPort();
}

QHostAddress LoopbackAuthListener::address() const {
    return m_server->serverAddress();
}

QCoro::Task<AppAuthCallback> LoopbackAuthListener::waitForCallback() {
    if (!m_settled) {
        co_await qCoro(this, &LoopbackAuthListener::settled);
    }
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    // QCoro 0.8's co_return moves from an lvalue operand: hand out a copy, keep the remembered outcome.
    AppAuthCallback callback = *m_callback;
    co_return callback;
}

void LoopbackAuthListener::cancel() {
    if (!m_settled) {
        fail(std::make_exception_ptr(AppAuthError::cancelled()));
    }
    m_server->close();
}

void LoopbackAuthListener::expectState(const QString& state) {
    m_expectedState = state;
}

void LoopbackAuthListener::abandon(std::exception_ptr failure) {
    fail(std::move(failure));
    m_server->close();
}

void LoopbackAuthListener::acceptConnections() {
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (const auto waiting = waitingConnections(); waiting.size() >= maxConnections) {
            // The connection that has waited longest for its request gives way: connections that say
            // nothing must not keep the browser's out until their time is up.
            drop(waiting.front());
        }
        socket->setParent(this);

        auto state = std::make_shared<RequestState>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        const auto finish = [this, socket, state, timer] {
            if (state->handled) {
                return;
            }
            state->handled = true;
            timer->stop();
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            if (state->buffer.isEmpty()) {
                drop(socket);
                return;
            }
            handleRequest(socket, state->buffer);
        };
        const auto readMore = [socket, state, finish] {
            if (state->handled) {
                return;
            }
            state->buffer += socket->read(maxRequestBytes - state->buffer.size());
            if (state->buffer.contains("\r\n\r\n") || state->buffer.size() >= maxRequestBytes) {
                finish();
            }
        };
        connect(socket, &QTcpSocket::readyRead, this, readMore);
        connect(socket, &QTcpSocket::disconnected, this, finish);
        connect(timer, &QTimer::timeout, this, finish);
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, socket, state](QAbstractSocket::SocketError error) {
                    // A peer that closes is handled by `disconnected`. Any other failure of one connection
                    // ends that connection only: whoever is at its other end cannot end the attempt.
                    if (state->handled || error == QAbstractSocket::RemoteHostClosedError) {
                        return;
                    }
                    state->handled = true;
                    drop(socket);
                });
        timer->start(requestTimeLimit);
        if (socket->bytesAvailable() > 0) {
            readMore();
        }
    }
}

QList<QTcpSocket*> LoopbackAuthListener::waitingConnections() const {
    // Oldest first: children are listed in the order they were adopted.
    return findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
}

void LoopbackAuthListener::letGo(QTcpSocket* socket) {
    // No longer among the waiting from here on, however long its object lives (a deferred deletion waits
    // for the event loop): the limit counts the connections that still wait for their request.
    socket->setParent(nullptr);
}

void LoopbackAuthListener::drop(QTcpSocket* socket) {
    letGo(socket);
    socket->abort();
    socket->deleteLater();
}

void LoopbackAuthListener::handleRequest(QTcpSocket* socket, const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    const std::optional<QUrl> url = decoder.hasError() ? std::nullopt : callbackURL(text);
    if (!url) {
        // A browser's request for an icon, or anything else that is no callback: answered, not settled.
        sendResponse(socket, "400 Bad Request", unreadableMessage);
        return;
    }
    const QStringList states = QUrlQuery(url->query(QUrl::FullyEncoded))
                                   .allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    if (!m_expectedState || states.size() != 1 || states.front() != *m_expectedState) {
        // Not this attempt's callback: whoever sent it cannot end the attempt.
        sendResponse(socket, "400 Bad Request", AppAuthError::messageFor(AppAuthError::Kind::stateMismatch));
        return;
    }
    try {
        const AppAuthCallback callback = parseCallback(*url);
        sendResponse(socket, "200 OK", completeMessage);
        complete(callback);
    } catch (const AppAuthError& error) {
        sendResponse(socket, "400 Bad Request",
                     error.message().isEmpty()
                         ? AppAuthError::messageFor(AppAuthError::Kind::authenticationFailed)
                         : error.message());
        fail(std::current_exception());
    }
}

void LoopbackAuthListener::sendResponse(QTcpSocket* socket, const QByteArray& status,
                                        const QString& message) {
    // The socket lives on by itself until the browser has the answer, so the sign-in may end (and
    // delete this listener) right after the outcome is settled without cutting the page short.
    letGo(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(replyFlushLimit, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    socket->write(callbackResponse(status, message));
    socket->flush();
    socket->disconnectFromHost();
}

void LoopbackAuthListener::complete(const AppAuthCallback& callback) {
    if (m_settled) {
        return;
    }
    m_settled = true;
    m_callback = callback;
    m_server->close();
    QMetaObject::invokeMethod(this, &LoopbackAuthListener::settled, Qt::QueuedConnection);
}

void LoopbackAuthListener::fail(std::exception_ptr failure) {
    if (m_settled) {
        return;
    }
    m_settled = true;
    m_failure = std::move(failure);
    m_server->close();
    QMetaObject::invokeMethod(this, &LoopbackAuthListener::settled, Qt::QueuedConnection);
}

std::optional<QUrl> callbackURL(const QString& requestText) {
    QString firstLine;
    for (const QString& line : requestText.split(QStringLiteral("\r\n"))) {
        if (!line.isEmpty()) {
            firstLine = line;
            break;
        }
    }
    const QStringList pieces = firstLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2 || !pieces[1].startsWith(LoopbackAuthListener::path)) {
        return std::nullopt;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1") + pieces[1], QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

AppAuthCallback parseCallback(const QUrl& url) {
    if (!url.isValid()) {
        throw AppAuthError(AppAuthError::Kind::invalidResponse);
    }
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    const auto single = [&](const QString& key) -> std::optional<QString> {
        const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
        if (values.size() > 1) {
            throw AppAuthError(AppAuthError::Kind::invalidResponse);
        }
        if (values.isEmpty()) {
            return std::nullopt;
        }
        return values.front();
    };
    const auto error = single(QStringLiteral("error"));
    const auto description = single(QStringLiteral("error_description"));
    const auto code = single(QStringLiteral("code"));
    const auto state = single(QStringLiteral("state"));
    if (error && !error->isEmpty()) {
        throw AppAuthError::authenticationFailed(description ? *description : *error);
    }
    if (!code || code->isEmpty()) {
        throw AppAuthError(AppAuthError::Kind::missingCallbackCode);
    }
    if (!state || state->isEmpty()) {
        throw AppAuthError(AppAuthError::Kind::stateMismatch);
    }
    return AppAuthCallback{*code, *state};
}

QString callbackPage(bool success, const QString& message) {
    const QString heading = success ? QStringLiteral("Signed in") : QStringLiteral("Sign-in failed");
    return QStringLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorvane — %1</title>
<style>
:root { color-scheme: light dark; --page: #f6f4ee; --card: #fbfaf5; --text: #17161a; --secondary: #3a3834; --border: #e5e1d6; }
@media (prefers-color-scheme: dark) {
  :root { --page: #131210; --card: #1b1a17; --text: #f2eee3; --secondary: #cfcabd; --border: #2a2824; }
}
html, body { margin: 0; padding: 0; }
body { min-height: 100vh; display: flex; align-items: center; justify-content: center; background: var(--page); color: var(--text); font-family: system-ui, sans-serif; -webkit-font-smoothing: antialiased; -moz-osx-font-smoothing: grayscale; text-rendering: optimizeLegibility; }
.card { box-sizing: border-box; max-width: 420px; padding: 40px 32px; background: var(--card); border: 1px solid var(--border); border-radius: 14px; box-shadow: 0 12px 32px rgba(0, 0, 0, 0.06); text-align: center; }
.badge { font-size: 11px; font-weight: 600; letter-spacing: 0.06em; text-transform: uppercase; color: var(--secondary); margin-bottom: 16px; }
h1 { font-size: 22px; font-weight: 600; letter-spacing: -0.01em; margin: 0 0 10px; }
p { font-size: 14px; line-height: 1.5; margin: 0; color: var(--secondary); }
</style>
</head>
<body>
<main class="card">
<div class="badge">Quorvane</div>
<h1>%1</h1>
<p>%2</p>
</main>
</body>
</html>
)")
        .arg(heading, message.toHtmlEscaped());
}

QByteArray callbackResponse(const QByteArray& status, const QString& message) {
    const QByteArray body = callbackPage(status.startsWith("200"), message).toUtf8();
    QByteArray reply = "HTTP/1.1 " + status + "\r\n";
    reply += "Content-Type: text/html; charset=utf-8\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    reply += "Connection: close\r\n";
    reply += "\r\n";
    reply += body;
    return reply;
}

} // namespace qv
