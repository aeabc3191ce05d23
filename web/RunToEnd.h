#pragma once

#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace qv {

// Runs `task` on this thread's event loop until it ends and returns its result or rethrows its failure:
// for command-line tools, benchmarks and tests, which have no event loop of their own running. Needs a
// QCoreApplication. With a `limit`, a task that has not ended by then aborts the program: its frame
// still refers to this function's locals, so returning would be unsafe.
template <typename T>
T runToEnd(QCoro::Task<T> task, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    QEventLoop loop;
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr failure;
    const auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result.emplace(true);
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    const QCoro::Task<void> running = wrapper();
    if (!done) {
        QTimer timer;
        if (limit) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(*limit);
        }
        loop.exec();
        if (!done) {
            std::fputs("runToEnd: the task did not end in time\n", stderr);
            std::abort();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

} // namespace qv
