#pragma once

#include "web/CancellationToken.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>

namespace qv {

/// Waits between upload attempts; fails with CancellationError when `cancel` fires during the wait.
using UploadSleeper =
    std::function<QCoro::Task<void>(std::chrono::milliseconds, QPointer<CancellationToken>)>;

/// The real wait: a timer on the calling thread's event loop that ends early when `cancel` fires.
QCoro::Task<void> sleepUnlessCancelled(std::chrono::milliseconds duration,
                                       QPointer<CancellationToken> cancel);

/// True only for the transport failures worth another attempt: connection lost, timed out, not connected,
/// DNS lookup failed, cannot connect to host, resource unavailable.
bool isRetryableUploadError(const std::exception& error);
bool isRetryableUploadError(const std::exception_ptr& error);

/// The wait after failed attempt n (1-based): 2^(2·(n−1)) seconds, so 1 s, then 4 s.
std::chrono::milliseconds uploadRetryDelay(int failedAttempt);

/// Runs `operation` up to `maxAttempts` times: after a failure that isRetryableUploadError() accepts,
/// and while attempts remain, waits uploadRetryDelay() through `sleep`, then tries again. Any other
/// failure, the last attempt's failure, and a cancelled wait end it.
template <typename T>
QCoro::Task<T> withUploadRetry(int maxAttempts, std::function<QCoro::Task<T>()> operation,
                               UploadSleeper sleep, QPointer<CancellationToken> cancel) {
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_return co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= maxAttempts || !isRetryableUploadError(failure)) {
            std::rethrow_exception(failure);
        }
        co_await sleep(uploadRetryDelay(attempt), cancel);
    }
}

} // namespace qv
