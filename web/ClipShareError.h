#pragma once

#include "web/WebError.h"

namespace qv {

/// The error of sharing; `message()` is the text shown to the user.
class ClipShareError : public WebError {
public:
    enum class Kind { uploadFailed, invalidConfiguration, invalidResponse };

    /// `invalidConfiguration` or `invalidResponse`.
    explicit ClipShareError(Kind kind);
    /// `uploadFailed`, whose message is its payload.
    static ClipShareError uploadFailed(const QString& text);

    Kind kind() const noexcept { return m_kind; }

private:
    ClipShareError(Kind kind, const QString& message);

    Kind m_kind;
};

} // namespace qv
