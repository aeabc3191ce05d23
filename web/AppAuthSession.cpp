#include "web/AppAuthSession.h"

#include "web/JsonStringField.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace qv {

namespace {

constexpr qint64 referenceDateUnixSeconds = 978307200; // 2001-01-01T00:00:00Z
// Far enough for any real expiry, small enough that milliseconds stay exact in a double.
constexpr double maxReferenceSeconds = 1.0e11;

} // namespace

double secondsSinceReferenceDate(const QDateTime& time) {
    return static_cast<double>(time.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxReferenceSeconds) {
        return {};
    }
    const auto msecs = static_cast<qint64>(std::llround(seconds * 1000.0)) + referenceDateUnixSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

bool isUsableToken(const QString& token) {
    if (token.isEmpty()) {
        return false;
    }
    for (const QChar c : token) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

QByteArray encodeStoredSession(const AppAuthSession& session) {
    const nlohmann::json json = {
        {"token", session.token.toStdString()},
        {"expiresAt", secondsSinceReferenceDate(session.expiresAt)},
        {"user",
         {{"id", session.user.id.toStdString()},
          {"email", session.user.email.toStdString()},
          {"displayName", session.user.displayName.toStdString()}}},
    };
    return QByteArray::fromStdString(json.dump());
}

std::optional<AppAuthSession> decodeStoredSession(const QByteArray& data) {
    const nlohmann::json json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto token = stringField(json, "token");
    const auto expires = json.find("expiresAt");
    const auto user = json.find("user");
    if (!token || expires == json.end() || !expires->is_number() || user == json.end() ||
        !user->is_object()) {
        return std::nullopt;
    }
    const auto id = stringField(*user, "id");
    const auto email = stringField(*user, "email");
    const auto displayName = stringField(*user, "displayName");
    if (!id || !email || !displayName) {
        return std::nullopt;
    }
    const QDateTime expiresAt = dateFromReferenceSeconds(expires->get<double>());
    if (!expiresAt.isValid() || !isUsableToken(*token)) {
        return std::nullopt;
    }
    return AppAuthSession{*token, expiresAt, AppAuthUser{*id, *email, *displayName}};
}

} // namespace qv
