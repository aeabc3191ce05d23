#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace qv {

// A labelled serial queue: one worker thread that runs submitted work in submission order. The OS thread
// name is a short form of the label (Linux allows 15 characters): the label without the product prefix
// "com.pelmora.quorvane.", cut to 15.
//
// Work must not throw: an exception escaping an `async` task is caught and dropped (there is nobody to
// receive it); `sync` hands its task's exception back to the caller. Destruction runs every task already
// submitted, then joins the thread; submitting after destruction has begun is a programming error.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }
    // True when called from this queue's own thread.
    bool isCurrent() const;

    void async(std::function<void()> task);

    // Runs `task` on the queue and waits for it; returns its result or rethrows its exception. Called
    // from the queue's own thread it runs the task inline (waiting on itself would never return).
    template <class F> auto sync(F&& task) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (isCurrent()) {
            return task();
        }
        std::packaged_task<R()> packaged(std::forward<F>(task));
        auto future = packaged.get_future();
        enqueue([&packaged] { packaged(); });
        return future.get();
    }

    // Waits until everything submitted so far has run.
    void drain();

    static std::string threadNameFor(const std::string& label);

private:
    void enqueue(std::function<void()> task);
    void run();

    std::string m_label;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace qv
