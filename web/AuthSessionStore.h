#pragma once

#include "web/WebError.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qv {

/// A stored session could not be read, written or removed: the store refused or failed.
class SessionStoreError : public WebError {
public:
    using WebError::WebError;
};

/// Where the signed-in session ("QVAuthSession") is kept between launches. The value is a secret, so
/// implementations keep it out of world-readable files and out of logs.
///
/// Calls are coroutines on the calling thread's Qt event loop: a keyring may take a while to answer (it
/// may ask the user to unlock it), and neither blocks that loop nor spins a nested one meanwhile. The
/// store must outlive the calls made on it.
class AuthSessionStore {
public:
    virtual ~AuthSessionStore() = default;

    /// The stored bytes; none when nothing is stored. Throws SessionStoreError when the store refused to
    /// answer (a locked keyring, access denied, no answer in time): a value may be stored all the same.
    virtual QCoro::Task<std::optional<QByteArray>> read() = 0;

    /// Replaces any stored value. Throws SessionStoreError when the value could not be stored; the
    /// earlier value is then left as it was.
    virtual QCoro::Task<void> write(QByteArray data) = 0;

    /// Removes the stored value, if any. Throws SessionStoreError when a stored value may remain.
    virtual QCoro::Task<void> remove() = 0;
};

} // namespace qv
