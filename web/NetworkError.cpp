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

NetworkError::Code NetworkError::codeFor(QNetworkReply::NetworkError error) {
    using C = NetworkError::Code;
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return C::networkConnectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return C::timedOut;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return C::notConnectedToInternet;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return C::dnsLookupFailed;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return C::cannotConnectToHost;
    case QNetworkReply::OperationCanceledError:
        return C::cancelled;
    default:
        return C::other;
    }
}

NetworkError::NetworkError(Code code, const QString& detail, QNetworkReply::NetworkError qtError)
    : WebError(messageFor(code, detail))
    , m_code(code)
    , m_qtError(qtError) {}

NetworkError NetworkError::fromReply(const QNetworkReply& reply) {
    return NetworkError(codeFor(reply.error()), reply.errorString(), reply.error());
}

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
    case Code::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Code::other:
        break;
    }
    return QStringLiteral("A network error occurred.");
}

} // namespace qv
