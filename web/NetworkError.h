#pragma once

#include "web/WebError.h"

namespace qv {

/// A transport failure of a request to the web application (no complete HTTP answer arrived), or a
/// failure of the sign-in listener's socket. Callers pass it on unchanged; `code()` tells the upload retry
/// which failures are worth another attempt. Its message is the standard text of its code, never a
/// library's own wording; only `other` may carry a text of this program's own.
class NetworkError : public WebError {
public:
    enum class Code {
        networkConnectionLost,
        timedOut,
        notConnectedToInternet,
        dnsLookupFailed,
        cannotConnectToHost,
        resourceUnavailable,
        secureConnectionFailed,
        cancelled,
        other,
    };

    explicit NetworkError(Code code, const QString& detail = {});

    Code code() const noexcept { return m_code; }

    /// The standard text of a code ("The request timed out." …).
    static QString describe(Code code);

private:
    Code m_code;
};

} // namespace qv
