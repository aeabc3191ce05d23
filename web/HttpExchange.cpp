#include "web/HttpExchange.h"

#include "web/HttpResponseReader.h"
#include "web/LoopResume.h"
#include "web/NetworkError.h"

#include <QIODevice>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace qv {

namespace {

// How much of a streamed body waits in the socket's buffer at most, and the piece read at a time.
constexpr qint64 kWriteAhead = 256 * 1024;
constexpr qint64 kBodyPiece = 64 * 1024;
// The most the socket keeps for us between two reads.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

NetworkError::Code codeFor(QAbstractSocket::SocketError error) {
    using C = NetworkError::Code;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return C::cannotConnectToHost;
    case QAbstractSocket::HostNotFoundError:
        return C::dnsLookupFailed;
    case QAbstractSocket::SocketTimeoutError:
        return C::timedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return C::networkConnectionLost;
    case QAbstractSocket::NetworkError:
        return C::notConnectedToInternet;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return C::secureConnectionFailed;
    default:
        return C::other;
    }
}

bool hasLineBreak(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n');
}

QByteArray requestHead(const HttpRequest& request, bool https, qint64 bodySize) {
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    const int port = url.port(https ? 443 : 80);
    if (port != (https ? 443 : 80)) {
        host += ':' + QByteArray::number(port);
    }
    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) {
        head += name + ": " + value + "\r\n";
    }
    const bool bodyless = (request.method == "GET" || request.method == "HEAD") && bodySize == 0;
    if (!bodyless) {
        head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head;
}

} // namespace

QCoro::Task<HttpResponse> sendHttpRequest(HttpRequest request, HttpTimeouts timeouts,
                                          QPointer<CancellationToken> cancel, ResponseBody responseBody) {
    if (cancel && cancel->isCancelled()) {
        throw NetworkError(NetworkError::Code::cancelled);
    }
    const QString scheme = request.url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    if (!request.url.isValid() || (!https && scheme != QLatin1String("http")) ||
        request.url.host().isEmpty()) {
        throw NetworkError(NetworkError::Code::other,
                           QStringLiteral("The address is not an http or https address."));
    }
    if (hasLineBreak(request.method) || request.method.isEmpty()) {
        throw std::invalid_argument("the request method is empty or holds a line break");
    }
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || name.contains(':') || hasLineBreak(name) || hasLineBreak(value)) {
            throw std::invalid_argument("a request header holds a line break or a bad name");
        }
    }
    QIODevice* const device =
        std::holds_alternative<QIODevice*>(request.body) ? std::get<QIODevice*>(request.body) : nullptr;
    const QByteArray bytes = device ? QByteArray() : std::get<QByteArray>(request.body);
    if (device && (device->isSequential() || !device->isReadable())) {
        throw std::invalid_argument("a streamed request body must be an open random-access device");
    }
    const qint64 bodySize = device ? std::max<qint64>(0, device->size() - device->pos()) : bytes.size();

    // Every connection below uses `scope` as context, so none outlives this frame; the socket goes first.
    QObject scope;
    LoopResume end(&scope);
    HttpResponseReader reader(responseBody);
    HttpResponse response;
    std::exception_ptr failure;
    bool cancelled = false;
    bool headSent = false;
    qint64 bodyLeft = bodySize;

    QTimer idle;
    idle.setSingleShot(true);
    QTimer total;
    total.setSingleShot(true);
    const std::unique_ptr<QTcpSocket> socket(https ? new QSslSocket : new QTcpSocket);
    socket->setReadBufferSize(kSocketReadBuffer);

    const auto fail = [&](std::exception_ptr error) {
        if (!end.finished()) {
            failure = std::move(error);
            end.finish();
        }
    };
    const auto failWith = [&](NetworkError::Code code) { fail(std::make_exception_ptr(NetworkError(code))); };
    const auto progress = [&] {
        if (!end.finished()) {
            idle.start(timeouts.idleTimeout);
        }
    };
    // Ends the exchange once the reader has settled: an answer (or its head), or no usable one.
    const auto settle = [&](HttpResponseReader::State state) {
        switch (state) {
        case HttpResponseReader::State::head:
        case HttpResponseReader::State::body:
            return;
        case HttpResponseReader::State::done:
            response.status = reader.status();
            response.body = reader.body();
            end.finish();
            return;
        case HttpResponseReader::State::notHttp:
        case HttpResponseReader::State::tooLarge:
            end.finish(); // no status: no usable answer
            return;
        case HttpResponseReader::State::incomplete:
            failWith(NetworkError::Code::networkConnectionLost);
            return;
        }
    };
    const auto readAvailable = [&] {
        while (!end.finished() && socket->bytesAvailable() > 0) {
            const QByteArray piece = socket->read(kSocketReadBuffer);
            if (piece.isEmpty()) {
                break;
            }
            response.bytesReceived += piece.size();
            settle(reader.feed(piece));
        }
    };
    // Streams the body from the device, keeping at most kWriteAhead in the socket's buffer.
    const auto pump = [&] {
        while (headSent && !end.finished() && device && bodyLeft > 0 &&
               socket->bytesToWrite() < kWriteAhead) {
            const QByteArray piece = device->read(std::min(kBodyPiece, bodyLeft));
            if (piece.isEmpty()) {
                fail(std::make_exception_ptr(std::system_error(
                    EIO, std::generic_category(), "Quorvane couldn't read the file it is sending")));
                return;
            }
            bodyLeft -= piece.size();
            socket->write(piece);
        }
    };
    const auto sendHead = [&] {
        if (headSent || end.finished()) {
            return;
        }
        headSent = true;
        progress();
        socket->write(requestHead(request, https, bodySize));
        if (!device) {
            socket->write(bytes);
        }
        pump();
    };

    QObject::connect(&idle, &QTimer::timeout, &scope, [&] { failWith(NetworkError::Code::timedOut); });
    QObject::connect(&total, &QTimer::timeout, &scope, [&] { failWith(NetworkError::Code::timedOut); });
    if (https) {
        QObject::connect(static_cast<QSslSocket*>(socket.get()), &QSslSocket::encrypted, &scope, sendHead);
    } else {
        QObject::connect(socket.get(), &QTcpSocket::connected, &scope, sendHead);
    }
    QObject::connect(socket.get(), &QTcpSocket::bytesWritten, &scope, [&] {
        progress();
        pump();
    });
    QObject::connect(socket.get(), &QTcpSocket::readyRead, &scope, [&] {
        progress();
        readAvailable();
    });
    QObject::connect(socket.get(), &QTcpSocket::disconnected, &scope, [&] {
        readAvailable();
        if (!end.finished()) {
            settle(reader.endOfStream());
        }
    });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &scope,
                     [&](QAbstractSocket::SocketError error) {
                         if (end.finished()) {
                             return;
                         }
                         readAvailable();
                         if (error == QAbstractSocket::RemoteHostClosedError && headSent) {
                             // The server closed (or reset) its side: what it sent until then may be the
                             // whole answer.
                             if (!end.finished()) {
                                 settle(reader.endOfStream());
                             }
                             return;
                         }
                         failWith(codeFor(error));
                     });
    if (cancel) {
        QObject::connect(cancel.data(), &CancellationToken::cancelled, &scope, [&] {
            // Ending here would run inside the owner's cancel() call: note it, end from the event loop.
            QMetaObject::invokeMethod(
                &scope,
                [&] {
                    cancelled = true;
                    end.finish();
                },
                Qt::QueuedConnection);
        });
    }

    idle.start(timeouts.idleTimeout);
    if (timeouts.totalTimeout) {
        total.start(*timeouts.totalTimeout);
    }
    const QString host = request.url.host();
    const auto port = static_cast<quint16>(request.url.port(https ? 443 : 80));
    if (https) {
        static_cast<QSslSocket*>(socket.get())->connectToHostEncrypted(host, port);
    } else {
        socket->connectToHost(host, port);
    }
    co_await end.wait();

    idle.stop();
    total.stop();
    // Nothing of the socket reaches this frame any more; the connection is not reused.
    QObject::disconnect(socket.get(), nullptr, &scope, nullptr);
    socket->abort();

    // A cancellation wins over whatever ended the exchange while it was on its way.
    if (cancelled) {
        throw NetworkError(NetworkError::Code::cancelled);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return response;
}

} // namespace qv
