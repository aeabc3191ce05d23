#pragma once
// A sign-in session store in memory for the web and application tests.

#include "web/AuthSessionStore.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>

namespace qv::test {

/// A session store in memory that counts what is done to it and refuses what it is told to refuse, as
/// a locked keyring does.
class MemorySessionStore : public AuthSessionStore {
public:
    std::optional<QByteArray> value;
    int writes = 0;
    int removals = 0;
    bool refuseReads = false;
    bool refuseWrites = false;
    bool refuseRemovals = false;
    /// How long a read takes, as a keyring's answer may.
    std::chrono::milliseconds readTakes{0};
    /// How long a write takes, as a keyring may; `writing` holds meanwhile.
    std::chrono::milliseconds writeTakes{0};
    bool writing = false;

    QCoro::Task<std::optional<QByteArray>> read() override {
        if (readTakes.count() > 0) {
            co_await QCoro::sleepFor(readTakes);
        }
        if (refuseReads) {
            throw SessionStoreError("the store refused to read");
        }
        // A copy: returning the member itself lets the task move it out, and a second read finds nothing.
        co_return std::optional<QByteArray>(value);
    }
    QCoro::Task<void> write(QByteArray data) override {
        ++writes;
        if (refuseWrites) {
            throw SessionStoreError("the store refused to write");
        }
        if (writeTakes.count() > 0) {
            writing = true;
            co_await QCoro::sleepFor(writeTakes);
            writing = false;
        }
        value = data;
        co_return;
    }
    QCoro::Task<void> remove() override {
        ++removals;
        if (refuseRemovals) {
            throw SessionStoreError("the store refused to remove");
        }
        value.reset();
        co_return;
    }
};

} // namespace qv::test
