#pragma once

#include "web/WebError.h"

#include <QByteArray>

#include <optional>

namespace qv {

/// A stored session could not be written anywhere.
class SessionStoreError : public WebError {
public:
    using WebError::WebError;
};

/// Where the signed-in session ("QVAuthSession") is kept between launches. The value is a secret, so
/// implementations keep it out of world-readable files and out of logs. Calls are synchronous and made
/// on a thread with a Qt event loop (the keyring store spins a local one while the keyring answers).
class AuthSessionStore {
public:
    virtual ~AuthSessionStore() = default;

    /// The stored bytes; none when nothing is stored or it cannot be read. Never throws.
    virtual std::optional<QByteArray> read() = 0;

    /// Replaces any stored value. Throws SessionStoreError when the value could not be stored; the
    /// earlier value is then left as it was.
    virtual void write(const QByteArray& data) = 0;

    /// Removes the stored value, if any. Never throws.
    virtual void remove() = 0;
};

} // namespace qv
