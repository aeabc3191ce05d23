#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// The process-wide pool for one-off background work (stopping a camera, decoding cursor samples,
// pre-computing a zoom path). Tasks run in no particular order on up to hardware_concurrency threads.
// Like `SerialQueue::async`, a task's exception is caught and dropped. Thread-safe.
class BackgroundExecutor {
public:
    static BackgroundExecutor& shared();

    explicit BackgroundExecutor(unsigned threads);
    ~BackgroundExecutor(); // runs what was submitted, then joins
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace qv
