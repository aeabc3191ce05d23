#include "platform/RepeatingTimer.h"

#include <pthread.h>

namespace qv {

RepeatingTimer::RepeatingTimer(std::string threadName, std::chrono::nanoseconds interval,
                               std::function<void()> handler)
    : m_threadName(std::move(threadName))
    , m_interval(interval.count() > 0 ? interval : std::chrono::nanoseconds(1))
    , m_handler(std::move(handler)) {
    m_thread = std::thread([this] { run(); });
}

RepeatingTimer::~RepeatingTimer() {
    cancel();
}

void RepeatingTimer::cancel() {
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void RepeatingTimer::run() {
    pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    std::unique_lock guard(m_lock);
    for (;;) {
        if (m_wake.wait_until(guard, next, [this] { return m_cancelled; })) {
            return;
        }
        guard.unlock();
        try {
            m_handler();
        } catch (...) {
            // Nobody on this thread can receive it.
        }
        guard.lock();
        next += m_interval;
        const Clock::time_point now = Clock::now();
        if (next <= now) {
            // Late: skip the missed ticks and fire at the next grid point.
            const auto missed = (now - next) / m_interval + 1;
            next += missed * m_interval;
        }
    }
}

} // namespace qv
