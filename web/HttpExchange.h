#pragma once

#include "web/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

class QIODevice;

namespace qv {

/// How long one request may take: `idleTimeout` without any bytes moving either way (the per-request
/// time-out), `totalTimeout` from start to end (the per-resource time-out; none for no limit).
struct HttpTimeouts {
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    std::optional<std::chrono::milliseconds> totalTimeout;
};

/// The most of an answer's body that is read (the web application's JSON answers are a few hundred
/// bytes). A larger body is refused as no usable answer.
inline constexpr qint64 maxResponseBodyBytes = 1 << 20;
/// The most of an answer's status line and header lines that is read.
inline constexpr qint64 maxResponseHeadBytes = 64 * 1024;

/// The body of a request: bytes, or a random-access device sent from its current position to its end
/// (it must stay open and alive until the request ends; it is read piece by piece, never as a whole).
using HttpBody = std::variant<QByteArray, QIODevice*>;

/// One request. "Host", "Content-Length" and "Connection: close" are added; `headers` holds the others
/// (names and values without line breaks).
struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    HttpBody body = QByteArray();
};

/// Whether the caller uses the answer's body. An ignored body is not received at all: the exchange ends
/// as soon as the status and headers are in.
enum class ResponseBody { read, ignored };

/// What came back: an HTTP status with its body, or no status when the answer was no usable HTTP answer
/// (not HTTP at all, an unsupported interim answer, headers larger than `maxResponseHeadBytes` or a body
/// larger than `maxResponseBodyBytes`). `bytesReceived` counts what was taken from the connection.
struct HttpResponse {
    std::optional<int> status;
    QByteArray body;
    qint64 bytesReceived = 0;
};

/// Sends one HTTP/1.1 request on a connection of its own (TLS for https, with the system's certificate
/// checks) and awaits the answer, on the calling thread's event loop.
///
/// The request is sent once: a connection that closes or resets before the answer is a failure, never a
/// reason to send it again (the web application may have acted on it). Redirects are not followed: a
/// 3xx is an answer like any other. Every answer is bounded: its head by `maxResponseHeadBytes`, its body
/// by `maxResponseBodyBytes` (or not received at all, see ResponseBody), its time by `timeouts`.
///
/// Transport failures throw NetworkError: the connection refused, lost, or cut before the answer was
/// complete (`networkConnectionLost`), a time-out, a failed TLS handshake, a cancellation through
/// `cancel`. A cancellation ends the request from the event loop, never inside the `cancel()` call, and
/// ends it as cancelled even when an answer or another failure came meanwhile. A body device that
/// cannot be read throws std::system_error. Only http and https addresses are sent (else NetworkError).
QCoro::Task<HttpResponse> sendHttpRequest(HttpRequest request, HttpTimeouts timeouts,
                                          QPointer<CancellationToken> cancel,
                                          ResponseBody responseBody = ResponseBody::read);

} // namespace qv
