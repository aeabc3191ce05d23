#pragma once

#include "web/WebError.h"

namespace qv {

/// The error of sign-in; `message()` is the text shown to the user.
class AppAuthError : public WebError {
public:
    enum class Kind {
        authenticationFailed,
        invalidConfiguration,
        invalidResponse,
        stateMismatch,
        missingCallbackCode,
        browserLaunchFailed,
    };

    /// Any kind but `authenticationFailed`, whose message is its payload.
    explicit AppAuthError(Kind kind);
    static AppAuthError authenticationFailed(const QString& text);
    /// A sign-in its owner cancelled outside a request: `authenticationFailed` with "Quorvane sign-in was
    /// cancelled.".
    static AppAuthError cancelled();

    Kind kind() const noexcept { return m_kind; }

    static QString messageFor(Kind kind);

private:
    AppAuthError(Kind kind, const QString& message);

    Kind m_kind;
};

} // namespace qv
