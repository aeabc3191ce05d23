#include "web/ClipShareError.h"

namespace qv {

namespace {

QString messageFor(ClipShareError::Kind kind) {
    switch (kind) {
    case ClipShareError::Kind::invalidConfiguration:
        return QStringLiteral("Quorvane sharing isn't configured with a valid web app URL.");
    case ClipShareError::Kind::invalidResponse:
        return QStringLiteral("Quorvane couldn't understand the upload response from the web app.");
    case ClipShareError::Kind::uploadFailed:
        break;
    }
    return QStringLiteral("Quorvane couldn't upload the recording.");
}

} // namespace

ClipShareError::ClipShareError(Kind kind)
    : ClipShareError(kind, messageFor(kind)) {}

ClipShareError::ClipShareError(Kind kind, const QString& message)
    : WebError(message)
    , m_kind(kind) {}

ClipShareError ClipShareError::uploadFailed(const QString& text) {
    return ClipShareError(Kind::uploadFailed, text);
}

} // namespace qv
