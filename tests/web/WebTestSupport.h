#pragma once

// Helpers shared by the web tests: running a coroutine to its end
// on the test's thread, spinning the event loop, scoped environment variables, in-memory session store.

#include "tests/support/QtTestApplication.h"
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

/// Runs `task` to its end on this thread's event loop (see qv::runToEnd); a task that does not end
/// within `limit` aborts the test program.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    application();
    return runToEnd(std::move(task), limit);
}

} // namespace qv::test
