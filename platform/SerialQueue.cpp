#include "platform/SerialQueue.h"

#include <pthread.h>

namespace qv {

namespace {
constexpr std::string_view kProductPrefix = "com.pelmora.quorvane.";
}

std::string SerialQueue::threadNameFor(const std::string& label) {
    std::string_view name = label;
    if (name.starts_with(kProductPrefix)) {
        name.remove_prefix(kProductPrefix.size());
    }
    return std::string(name.substr(0, 15));
}

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label)) {
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), threadNameFor(m_label).c_str());
        run();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach(); // destroyed from its own last task: it ends when that task returns
        } else {
            m_thread.join();
        }
    }
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::async(std::function<void()> task) {
    enqueue([task = std::move(task)] {
        try {
            task();
        } catch (...) {
            // Nothing can receive it on this thread; the task's owner reports failures through its own state.
        }
    });
}

void SerialQueue::enqueue(std::function<void()> task) {
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialQueue::drain() {
    sync([] {});
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) {
                return; // stopping, and everything submitted has run
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace qv
