#pragma once

#include "web/WebError.h"

#include <QObject>

namespace qv {

/// Lets the owner of a running sign-in or share end it early. Lives on the thread of the operation it
/// cancels; `cancel()` must be called on that thread. Cancelling twice is harmless.
///
/// `cancel()` only asks: the operation ends later, from the event loop, never on the caller's stack, so
/// an owner may cancel from anywhere (its own handlers included) and may delete the token right after.
/// Whatever waits on `cancelled` must keep to that: note the request and act from the event loop.
class CancellationToken : public QObject {
    Q_OBJECT
public:
    explicit CancellationToken(QObject* parent = nullptr)
        : QObject(parent) {}

    bool isCancelled() const noexcept { return m_cancelled; }

    void cancel() {
        if (m_cancelled) {
            return;
        }
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

/// Thrown by a wait that ended because its task was cancelled.
class CancellationError : public WebError {
public:
    CancellationError()
        : WebError(QStringLiteral("The operation was cancelled.")) {}
};

} // namespace qv
