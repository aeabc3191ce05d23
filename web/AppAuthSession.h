#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace qv {

/// The signed-in user as the web application describes it.
struct AppAuthUser {
    QString id;
    QString email;
    QString displayName;

    bool operator==(const AppAuthUser&) const = default;
};

/// A signed-in session. `token` is a secret: it goes only into the Authorization header of the requests
/// that need it and into the session store, never into logs.
struct AppAuthSession {
    QString token;
    QDateTime expiresAt; // UTC
    AppAuthUser user;

    bool operator==(const AppAuthSession& other) const {
        return token == other.token && expiresAt == other.expiresAt && user == other.user;
    }
};

/// The stored form: one compact JSON object {"token", "expiresAt", "user": {"id", "email",
/// "displayName"}} in UTF-8, with "expiresAt" as seconds since 2001-01-01T00:00:00Z (a number).
QByteArray encodeStoredSession(const AppAuthSession& session);

/// Reads the stored form; none when it is not valid JSON, a key is missing, or a value has another type.
std::optional<AppAuthSession> decodeStoredSession(const QByteArray& data);

/// Seconds since 2001-01-01T00:00:00Z, the reference date of the stored form.
double secondsSinceReferenceDate(const QDateTime& time);
QDateTime dateFromReferenceSeconds(double seconds);

/// A token is sent in an HTTP header: it must be non-empty and free of control characters.
bool isUsableToken(const QString& token);

} // namespace qv
