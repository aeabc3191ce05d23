#pragma once

#include <QString>
#include <QUrl>

namespace qv {

/// A clip on the web application: its identifier, its share token, and the address at which others
/// watch it (the web application's address with "/v/" and the token appended).
struct ClipShareResult {
    QString clipId;
    QString shareToken;
    QUrl shareURL;

    bool operator==(const ClipShareResult&) const = default;
};

} // namespace qv
