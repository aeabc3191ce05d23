#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace qv {

/// Starts the coroutine `member` of `object` on a task of its own and returns at once, for views and
/// menus, which do not await; an object that is gone by the time the task runs is left alone.
template <class Object> void startWhileAlive(Object* object, QCoro::Task<void> (Object::*member)()) {
    [](QPointer<Object> self, QCoro::Task<void> (Object::*run)()) -> QCoro::Task<void> {
        if (self) {
            // Awaited from a variable: GCC 12 destroys a temporary of a co_await expression twice.
            QCoro::Task<void> task = (self.data()->*run)();
            co_await task;
        }
    }(QPointer<Object>(object), member);
}

} // namespace qv
