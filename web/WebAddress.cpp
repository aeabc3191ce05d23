#include "web/WebAddress.h"

#include <QHostAddress>

#ifndef QV_WEB_BASE_URL
#error "QV_WEB_BASE_URL must be defined by the build"
#endif

namespace qv {

QUrl builtInWebAppAddress() {
    return QUrl(QStringLiteral(QV_WEB_BASE_URL), QUrl::StrictMode);
}

std::optional<QUrl> webAppAddressFromEnvironment() {
    if (qEnvironmentVariableIsSet("QUORVANE_WEB_BASE_URL")) {
        const QString text = qEnvironmentVariable("QUORVANE_WEB_BASE_URL").trimmed();
        if (!text.isEmpty()) {
            return parseWebAppAddress(text);
        }
    }
    return parseWebAppAddress(QStringLiteral(QV_WEB_BASE_URL));
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isHttpAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

std::optional<QUrl> parseWebAppAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!isHttpAddress(url)) {
        return std::nullopt;
    }
    if (url.scheme().toLower() == QLatin1String("http") && !isLoopbackHost(url.host())) {
        return std::nullopt;
    }
    return url;
}

QUrl appendingPath(const QUrl& base, const QString& encodedPath) {
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    QUrl url = base;
    url.setPath(path + encodedPath, QUrl::TolerantMode);
    return url;
}

bool isUsablePathSegment(const QString& segment) {
    for (const QChar c : segment) {
        if (c != QLatin1Char('.')) {
            return true;
        }
    }
    return false;
}

QString encodedPathSegment(const QString& segment) {
    QByteArray encoded = QUrl::toPercentEncoding(segment);
    if (!encoded.isEmpty() && encoded.count('.') == encoded.size()) {
        encoded.replace(".", "%2E");
    }
    return QString::fromLatin1(encoded);
}

} // namespace qv
