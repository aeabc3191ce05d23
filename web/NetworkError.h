#pragma once

#include "web/WebError.h"

#include <QNetworkReply>

namespace qv {

/// A transport failure of a request to the web application (no HTTP answer arrived), or a failure of the
/// sign-in listener's socket. Callers pass it on unchanged; `code()` tells the upload retry which
/// failures are worth another attempt.
class NetworkError : public WebError {
public:
    enum class Code {
        networkConnectionLost,
        timedOut,
        notConnectedToInternet,
        dnsLookupFailed,
        cannotConnectToHost,
        resourceUnavailable,
        cancelled,
        other,
    };

    explicit NetworkError(Code code, const QString& detail = {},
                          QNetworkReply::NetworkError qtError = QNetworkReply::UnknownNetworkError);

    /// Classifies a finished reply that failed at the transport level.
    static NetworkError fromReply(const QNetworkReply& reply);

    /// The code of a Qt transport failure.
    static Code codeFor(QNetworkReply::NetworkError error);

    Code code() const noexcept { return m_code; }
    QNetworkReply::NetworkError qtError() const noexcept { return m_qtError; }

    /// The standard text of a code ("The request timed out." …).
    static QString describe(Code code);

private:
    Code m_code;
    QNetworkReply::NetworkError m_qtError;
};

} // namespace qv
