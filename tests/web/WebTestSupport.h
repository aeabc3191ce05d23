#pragma once

// Helpers shared by the web tests: one QCoreApplication for the process, running a coroutine to its end
// on the test's thread, spinning the event loop, scoped environment variables, in-memory session store.

#include "tests/support/ScopedEnv.h"
#include "tests/web/MemorySessionStore.h"
#include "web/AuthSessionStore.h"
#include "web/RunToEnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace qv::test {

inline QCoreApplication& application() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_web";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives until the process ends
    }
    return *QCoreApplication::instance();
}

/// Runs the event loop until `done` holds or `limit` passes; returns whether `done` held.
inline bool processUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    application();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

/// Runs `task` to its end on this thread's event loop (see qv::runToEnd); a task that does not end
/// within `limit` aborts the test program.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    application();
    return runToEnd(std::move(task), limit);
}

} // namespace qv::test
