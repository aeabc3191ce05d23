#include "platform/BackgroundExecutor.h"

#include <pthread.h>

namespace qv {

BackgroundExecutor& BackgroundExecutor::shared() {
    static BackgroundExecutor executor(std::max(2u, std::thread::hardware_concurrency()));
    return executor;
}

BackgroundExecutor::BackgroundExecutor(unsigned threads) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        m_threads.emplace_back([this] {
            pthread_setname_np(pthread_self(), "qv-background");
            run();
        });
    }
}

BackgroundExecutor::~BackgroundExecutor() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        thread.join();
    }
}

void BackgroundExecutor::post(std::function<void()> task) {
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void BackgroundExecutor::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            task();
        } catch (...) {
        }
    }
}

} // namespace qv
