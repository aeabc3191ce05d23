#pragma once

#include "web/CancellationToken.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <optional>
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

/// What came back: an HTTP status with its body, or no status when the answer was not HTTP or its body
/// was larger than `maxResponseBodyBytes`.
struct HttpResponse {
    std::optional<int> status;
    QByteArray body;
};

/// The body of a request: bytes, or a device streamed from its current position (it must stay open and
/// alive until the request ends; it is never read into memory as a whole).
using HttpBody = std::variant<QByteArray, QIODevice*>;

/// Awaits the end of `reply` (at once when it has ended), resuming the awaiting coroutine once at most
/// and only while `context` lives: give it an object of the awaiting frame. Qt may report the end of one
/// reply twice (one aborted before its queued start is still sent, and ends again); a second resume
/// would enter a frame that has gone on, or is gone.
///
/// A reply that ends while awaited resumes the coroutine from the event loop, never inside the reply's
/// own `finished`: what the awaiting code does next may end its caller and, with it, the network
/// manager, which deletes its replies, this one included, while Qt is still reporting its end.
class ReplyEnd {
public:
    ReplyEnd(QNetworkReply* reply, QObject* context)
        : m_reply(reply)
        , m_context(context) {}

    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
        QObject::connect(
            m_reply, &QNetworkReply::finished, m_context, [awaiting] { awaiting.resume(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}

private:
    QNetworkReply* m_reply;
    QObject* m_context;
};

/// Sends one request through `network` and awaits its end, on the calling thread. A transport failure
/// (nothing HTTP came back, a time-out, a cancellation through `cancel`) throws NetworkError; any HTTP
/// status, 4xx and 5xx included, is returned. With `readBody` false the answer's body is dropped as it
/// arrives (and not limited). A cancellation ends the request from the event loop, never inside the
/// `cancel()` call, and ends it as cancelled even when an answer or another failure came meanwhile.
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager* network, QNetworkRequest request,
                                          QByteArray verb, HttpBody body, HttpTimeouts timeouts,
                                          QPointer<CancellationToken> cancel, bool readBody = true);

} // namespace qv
