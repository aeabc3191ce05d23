#include "web/NetworkError.h"

namespace qv {

namespace {

QString messageFor(NetworkError::Code code, const QString& detail) {
    if (code == NetworkError::Code::other && !detail.isEmpty()) {
        return detail;
    }
    return NetworkError::describe(code);
}

} // namespace

NetworkError::NetworkError(Code code, const QString& detail)
    : WebError(messageFor(code, detail))
    , m_code(code) {}

QString NetworkError::describe(Code code) {
    switch (code) {
    case Code::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case Code::timedOut:
        return QStringLiteral("The request timed out.");
    case Code::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case Code::dnsLookupFailed:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case Code::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case Code::resourceUnavailable:
        return QStringLiteral("The requested resource is unavailable.");
    case Code::secureConnectionFailed:
        return QStringLiteral(
            "An SSL error has occurred and a secure connection to the server cannot be made.");
    case Code::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Code::other:
        break;
    }
    return QStringLiteral("A network error occurred.");
}

} // namespace qv
