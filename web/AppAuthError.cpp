#include "web/AppAuthError.h"

namespace qv {

AppAuthError::AppAuthError(Kind kind)
    : AppAuthError(kind, messageFor(kind)) {}

AppAuthError::AppAuthError(Kind kind, const QString& message)
    : WebError(message)
    , m_kind(kind) {}

AppAuthError AppAuthError::authenticationFailed(const QString& text) {
    return AppAuthError(Kind::authenticationFailed, text);
}

AppAuthError AppAuthError::cancelled() {
    return authenticationFailed(QStringLiteral("Quorvane sign-in was cancelled."));
}

QString AppAuthError::messageFor(Kind kind) {
    switch (kind) {
    case Kind::authenticationFailed:
        return QStringLiteral("Quorvane sign-in failed.");
    case Kind::invalidConfiguration:
        return QStringLiteral("Quorvane auth is missing a valid web app URL.");
    case Kind::invalidResponse:
        return QStringLiteral("Quorvane received an invalid authentication response.");
    case Kind::stateMismatch:
        return QStringLiteral("Quorvane couldn't verify the sign-in response. Please try again.");
    case Kind::missingCallbackCode:
        return QStringLiteral("Quorvane didn't receive an authorization code from the browser.");
    case Kind::browserLaunchFailed:
        return QStringLiteral("Quorvane couldn't open the browser to start sign-in.");
    }
    return QStringLiteral("Quorvane sign-in failed.");
}

} // namespace qv
