#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>

namespace qv {

/// The end of a wait that one coroutine awaits once (`co_await end.wait()`), ended by `finish()` from
/// whatever reports it. The coroutine resumes from the event loop, never inside the call to `finish()`:
/// that call usually comes from an object's signal (a socket, a process, a timer), and what the
/// coroutine does next may delete that very object. The resume is dropped when `context` is gone (give
/// it an object of the awaiting frame). Finishing before the wait begins makes the wait end at once; a
/// second finish does nothing.
class LoopResume {
public:
    explicit LoopResume(QObject* context)
        : m_context(context) {}
    LoopResume(const LoopResume&) = delete;
    LoopResume& operator=(const LoopResume&) = delete;

    void finish() {
        if (m_finished) {
            return;
        }
        m_finished = true;
        if (m_awaiting) {
            QMetaObject::invokeMethod(
                m_context, [awaiting = m_awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        }
    }
    bool finished() const noexcept { return m_finished; }

    /// What the coroutine awaits. It only refers to this object, so the compiler may copy it freely.
    class Awaiter {
    public:
        explicit Awaiter(LoopResume& end)
            : m_end(&end) {}
        bool await_ready() const noexcept { return m_end->m_finished; }
        void await_suspend(std::coroutine_handle<> awaiting) { m_end->m_awaiting = awaiting; }
        void await_resume() const noexcept {}

    private:
        LoopResume* m_end;
    };
    Awaiter wait() { return Awaiter(*this); }

private:
    QObject* m_context;
    std::coroutine_handle<> m_awaiting;
    bool m_finished = false;
};

} // namespace qv
