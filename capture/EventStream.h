#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace qv {

// An unbounded, single-consumer stream of values handed from a producer thread to a consumer thread.
// The producer yields without ever waiting; the consumer takes values in order with `next`, which blocks
// until a value arrives or the stream ends.
//
// The stream terminates once: when the producer calls `finish` (the consumer still receives what was
// buffered, then none) or when the consumer calls `cancel` (buffered values are dropped and `next` gives
// none at once). The termination handler runs exactly once, on the thread that terminated the stream,
// outside the stream's lock, so it may take other locks. Values yielded after termination are dropped.
// Every member may be called from any thread.
template <class T> class EventStream {
public:
    // Producer side. Never blocks on the consumer.
    void yield(T value) {
        {
            std::lock_guard guard(m_lock);
            if (m_terminated) {
                return;
            }
            m_buffer.push_back(std::move(value));
        }
        m_wake.notify_one();
    }
    void finish() { terminate(false); }

    // Consumer side: the next value, or none once the stream has ended and its buffer is empty.
    std::optional<T> next() {
        std::unique_lock guard(m_lock);
        m_wake.wait(guard, [this] { return !m_buffer.empty() || m_terminated; });
        if (m_buffer.empty()) {
            return std::nullopt;
        }
        T value = std::move(m_buffer.front());
        m_buffer.pop_front();
        return value;
    }
    void cancel() { terminate(true); }

    // Installed by whoever registers the stream; runs at termination. Installing it on a terminated
    // stream runs it at once.
    void setOnTermination(std::function<void()> handler) {
        {
            std::lock_guard guard(m_lock);
            if (!m_terminated) {
                m_onTermination = std::move(handler);
                return;
            }
        }
        if (handler) {
            handler();
        }
    }

    bool isTerminated() const {
        std::lock_guard guard(m_lock);
        return m_terminated;
    }

private:
    void terminate(bool dropBuffered) {
        std::function<void()> handler;
        {
            std::lock_guard guard(m_lock);
            if (dropBuffered) {
                m_buffer.clear();
            }
            if (m_terminated) {
                return;
            }
            m_terminated = true;
            handler = std::move(m_onTermination);
            m_onTermination = nullptr;
        }
        m_wake.notify_all();
        if (handler) {
            handler();
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<T> m_buffer;
    bool m_terminated = false;
    std::function<void()> m_onTermination;
};

} // namespace qv
