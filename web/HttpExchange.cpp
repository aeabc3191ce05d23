#include "web/HttpExchange.h"

#include "web/NetworkError.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace qv {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Qt reports HTTP error statuses as reply errors too (400 as a protocol error, 404 as a content
// error…); those are answers. Only the network-layer codes (1 to 199) break an answer that had begun.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 199) || error == QNetworkReply::ContentReSendError;
}

} // namespace

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager* network, QNetworkRequest request,
                                          QByteArray verb, HttpBody body, HttpTimeouts timeouts,
                                          QPointer<CancellationToken> cancel, bool readBody) {
    if (cancel && cancel->isCancelled()) {
        throw NetworkError(NetworkError::Code::cancelled, {}, QNetworkReply::OperationCanceledError);
    }
    QNetworkReply* raw = nullptr;
    if (auto* device = std::get_if<QIODevice*>(&body)) {
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        raw = network->sendCustomRequest(request, verb, *device);
    } else {
        raw = network->sendCustomRequest(request, verb, std::get<QByteArray>(body));
    }
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);

    // Every connection below uses `scope` as context, so none outlives this frame.
    QObject scope;
    bool timedOut = false;
    bool cancelled = false;
    // The end is taken from the event loop (see ReplyEnd): a time-out that comes after the reply has
    // ended, before this frame resumes, changes nothing.
    const auto timeOut = [&] {
        if (!raw->isFinished()) {
            timedOut = true;
            raw->abort();
        }
    };
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &scope, timeOut);
    const auto progress = [&] {
        if (idle.isActive()) {
            idle.start(timeouts.idleTimeout);
        }
    };
    // The body is taken as it arrives: kept up to the limit, or dropped when not wanted, so that a
    // large answer never piles up in memory. A body over the limit ends the request.
    QByteArray received;
    bool tooLarge = false;
    const auto take = [&] {
        if (!readBody) {
            raw->skip(raw->bytesAvailable());
            return;
        }
        received += raw->read(maxResponseBodyBytes + 1 - received.size());
        if (received.size() > maxResponseBodyBytes) {
            tooLarge = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, &scope, take);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &scope, [&] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (readBody && length.isValid() && length.toLongLong() > maxResponseBodyBytes) {
            tooLarge = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::uploadProgress, &scope, progress);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &scope, progress);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &scope, progress);
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, &scope, timeOut);
    if (cancel) {
        QObject::connect(cancel.data(), &CancellationToken::cancelled, &scope, [&] {
            cancelled = true;
            // Aborting finishes the reply at once, with all its signals: done here, they would run
            // inside its owner's cancel() call. The abort waits for the event loop; an answer that
            // comes first is dropped all the same.
            QMetaObject::invokeMethod(
                &scope, [raw] { raw->abort(); }, Qt::QueuedConnection);
        });
    }
    idle.start(timeouts.idleTimeout);
    if (timeouts.totalTimeout) {
        total.start(*timeouts.totalTimeout);
    }
    co_await ReplyEnd(raw, &scope);
    idle.stop();
    total.stop();

    // A cancellation wins over whatever ended the reply while its abort was on its way.
    if (cancelled) {
        throw NetworkError(NetworkError::Code::cancelled, {}, QNetworkReply::OperationCanceledError);
    }
    if (tooLarge) {
        co_return HttpResponse{}; // no answer the caller can use
    }
    if (timedOut) {
        throw NetworkError(NetworkError::Code::timedOut, {}, QNetworkReply::TimeoutError);
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (raw->error() != QNetworkReply::NoError && (isTransportFailure(raw->error()) || !status.isValid())) {
        throw NetworkError::fromReply(*raw);
    }
    HttpResponse response;
    if (status.isValid()) {
        response.status = status.toInt();
        take();
        if (tooLarge) {
            co_return HttpResponse{};
        }
        response.body = std::move(received);
    }
    co_return response;
}

} // namespace qv
