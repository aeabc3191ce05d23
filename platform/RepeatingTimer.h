#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

// Calls a handler every `interval` on a thread of its own, the first call at once. The calls keep to the
// grid start + k × interval on the monotonic clock (no drift); a call that comes late is not repeated to
// catch up, the next one keeps to the grid. No leeway is added.
//
// Threads: construct and `cancel` from the owner's thread, never from the handler. The handler must not
// throw (an exception is dropped).
class RepeatingTimer {
public:
    RepeatingTimer(std::string threadName, std::chrono::nanoseconds interval, std::function<void()> handler);
    ~RepeatingTimer(); // cancels
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // No call starts after this returns; a call in progress is waited for. Idempotent.
    void cancel();

private:
    void run();

    std::string m_threadName;
    std::chrono::nanoseconds m_interval;
    std::function<void()> m_handler;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::thread m_thread;
};

} // namespace qv
