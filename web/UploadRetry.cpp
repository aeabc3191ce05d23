#include "web/UploadRetry.h"

#include "web/NetworkError.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace qv {

QCoro::Task<void> sleepUnlessCancelled(std::chrono::milliseconds duration,
                                       QPointer<CancellationToken> cancel) {
    if (cancel && cancel->isCancelled()) {
        throw CancellationError();
    }
    QTimer timer;
    timer.setSingleShot(true);
    bool cancelled = false;
    if (cancel) {
        QObject::connect(cancel.data(), &CancellationToken::cancelled, &timer, [&] {
            cancelled = true;
            timer.start(0);
        });
    }
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
    if (cancelled) {
        throw CancellationError();
    }
}

bool isRetryableUploadError(const std::exception& error) {
    const auto* network = dynamic_cast<const NetworkError*>(&error);
    if (!network) {
        return false;
    }
    switch (network->code()) {
    case NetworkError::Code::networkConnectionLost:
    case NetworkError::Code::timedOut:
    case NetworkError::Code::notConnectedToInternet:
    case NetworkError::Code::dnsLookupFailed:
    case NetworkError::Code::cannotConnectToHost:
    case NetworkError::Code::resourceUnavailable:
        return true;
    case NetworkError::Code::secureConnectionFailed:
    case NetworkError::Code::cancelled:
    case NetworkError::Code::other:
        break;
    }
    return false;
}

bool isRetryableUploadError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isRetryableUploadError(e);
    } catch (...) {
        return false;
    }
}

std::chrono::milliseconds uploadRetryDelay(int failedAttempt) {
    return std::chrono::seconds(1LL << (2 * (failedAttempt - 1)));
}

} // namespace qv
