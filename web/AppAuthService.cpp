#include "web/AppAuthService.h"

#include "web/AppAuthError.h"
#include "web/BrowserLauncher.h"
#include "web/HttpExchange.h"
#include "web/Iso8601Date.h"
#include "web/JsonStringField.h"
#include "web/LoopbackAuthListener.h"
#include "web/SecretSessionStore.h"
#include "web/WebAddress.h"

#include <QFile>
#include <QSysInfo>
#include <QtDebug>

namespace qv {

namespace {

struct NativeAuthStartResponse {
    QString authorizationUrl;
    QString state;
};

NativeAuthStartResponse decodeStartResponse(const nlohmann::json& json) {
    const auto authorizationUrl = stringField(json, "authorizationUrl");
    const auto state = stringField(json, "state");
    if (!authorizationUrl || !state) {
        throw AppAuthError(AppAuthError::Kind::invalidResponse);
    }
    return {*authorizationUrl, *state};
}

AppAuthSession decodeCompleteResponse(const nlohmann::json& json) {
    const auto token = stringField(json, "token");
    const auto expiresAt = stringField(json, "expiresAt");
    const auto user = json.find("user");
    if (!token || !expiresAt || user == json.end() || !user->is_object() || !isUsableToken(*token)) {
        throw AppAuthError(AppAuthError::Kind::invalidResponse);
    }
    const auto id = stringField(*user, "id");
    const auto email = stringField(*user, "email");
    const auto displayName = stringField(*user, "displayName");
    if (!id || !email || !displayName) {
        throw AppAuthError(AppAuthError::Kind::invalidResponse);
    }
    try {
        return AppAuthSession{*token, decodeISO8601Date(*expiresAt), AppAuthUser{*id, *email, *displayName}};
    } catch (const DateDecodingError&) {
        throw AppAuthError(AppAuthError::Kind::invalidResponse);
    }
}

} // namespace

AppAuthService::AppAuthService()
    : AppAuthService(Services{}) {}

AppAuthService::AppAuthService(Services services)
    : m_services(std::move(services)) {
    if (!m_services.sessionStore) {
        m_services.sessionStore = std::make_shared<SecretSessionStore>();
    }
    if (!m_services.openBrowser) {
        m_services.openBrowser = [](QUrl url) { return openInDefaultBrowser(std::move(url)); };
    }
    if (!m_services.deviceName) {
        m_services.deviceName = localDeviceName;
    }
    if (!m_services.now) {
        m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
}

std::optional<QUrl> AppAuthService::webBaseURL() const {
    return webAppAddressFromEnvironment();
}

QCoro::Task<std::optional<AppAuthSession>> AppAuthService::loadStoredSession() const {
    const AppAuthService self = *this; // the caller's object may be gone when this resumes
    const std::optional<QByteArray> data = co_await self.m_services.sessionStore->read();
    if (!data) {
        co_return std::nullopt;
    }
    const std::optional<AppAuthSession> session = decodeStoredSession(*data);
    if (!session || !(self.m_services.now() < session->expiresAt)) {
        try {
            co_await self.m_services.sessionStore->remove();
        } catch (const SessionStoreError& error) {
            // Still unusable, and read again (and rejected again) next time.
            qWarning("Quorvane: %s", error.what());
        }
        co_return std::nullopt;
    }
    co_return session;
}

QCoro::Task<void> AppAuthService::storeSession(AppAuthSession session) const {
    const AppAuthService self = *this;
    co_await self.m_services.sessionStore->write(encodeStoredSession(session));
}

QCoro::Task<void> AppAuthService::clearStoredSession() const {
    const AppAuthService self = *this;
    co_await self.m_services.sessionStore->remove();
}

QCoro::Task<nlohmann::json> AppAuthService::postJSON(nlohmann::json body, QUrl url,
                                                     QPointer<CancellationToken> cancel) const {
    const AppAuthService self = *this; // the caller's object may be gone when this resumes
    // No redirect is followed: the code and state of the sign-in go to the web application only.
    HttpRequest request{
        "POST", url, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
    const HttpTimeouts timeouts{self.m_services.requestTimeout, self.m_services.requestTimeout};
    const HttpResponse response = co_await sendHttpRequest(std::move(request), timeouts, cancel);
    if (!response.status) {
        throw AppAuthError(AppAuthError::Kind::invalidResponse);
    }
    if (*response.status < 200 || *response.status > 299) {
        if (*response.status == 404) {
            throw AppAuthError::authenticationFailed(
                QStringLiteral("Quorvane sign-in isn't available on the configured web app yet."));
        }
        const nlohmann::json error =
            nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
        if (error.is_object()) {
            if (const auto text = stringField(error, "error")) {
                throw AppAuthError::authenticationFailed(*text);
            }
        }
        throw AppAuthError::authenticationFailed(QStringLiteral("Quorvane sign-in failed."));
    }
    nlohmann::json json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!json.is_object()) {
        throw AppAuthError(AppAuthError::Kind::invalidResponse);
    }
    co_return json;
}

QCoro::Task<AppAuthSession> AppAuthService::signIn(QPointer<CancellationToken> cancel) const {
    const AppAuthService self = *this; // the caller's object may be gone when this resumes
    const std::optional<QUrl> base = self.webBaseURL();
    if (!base) {
        throw AppAuthError(AppAuthError::Kind::invalidConfiguration);
    }

    const auto listener = std::make_unique<LoopbackAuthListener>();
    const QUrl callbackURL = listener->start();
    // The sign-in's own token follows the owner's, which the owner may delete as soon as it has
    // cancelled: every step below asks this one.
    CancellationToken ownCancel;
    if (cancel) {
        if (cancel->isCancelled()) {
            ownCancel.cancel();
        }
        QObject::connect(cancel.data(), &CancellationToken::cancelled, &ownCancel,
                         &CancellationToken::cancel);
    }
    QObject::connect(&ownCancel, &CancellationToken::cancelled, listener.get(),
                     &LoopbackAuthListener::cancel);

    nlohmann::json startBody = {{"redirectUri", callbackURL.toString(QUrl::FullyEncoded).toStdString()}};
    if (const std::optional<QString> device = self.m_services.deviceName(); device && !device->isEmpty()) {
        startBody["deviceName"] = device->toStdString();
    }
    std::exception_ptr failure;
    NativeAuthStartResponse start;
    QUrl authorizationURL;
    try {
        const QUrl startURL = appendingPath(*base, QStringLiteral("/api/auth/native/start"));
        const nlohmann::json response = co_await self.postJSON(startBody, startURL, &ownCancel);
        start = decodeStartResponse(response);
        authorizationURL = QUrl(start.authorizationUrl, QUrl::StrictMode);
        if (!isHttpAddress(authorizationURL)) {
            throw AppAuthError(AppAuthError::Kind::invalidResponse);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        listener->cancel();
        std::rethrow_exception(failure);
    }

    // Only a callback carrying this state ends the wait.
    listener->expectState(start.state);
    // The browser may come back before its launcher has shown that it worked (a launcher that runs as
    // long as the browser does): the wait begins at once, and a launcher that fails ends it.
    [](QCoro::Task<bool> opening, QPointer<LoopbackAuthListener> waiting) -> QCoro::Task<void> {
        std::exception_ptr notOpened;
        try {
            if (!co_await opening) {
                notOpened = std::make_exception_ptr(AppAuthError(AppAuthError::Kind::browserLaunchFailed));
            }
        } catch (...) {
            notOpened = std::current_exception();
        }
        if (notOpened && waiting) {
            waiting->abandon(notOpened);
        }
    }(self.m_services.openBrowser(authorizationURL), QPointer<LoopbackAuthListener>(listener.get()));
    if (ownCancel.isCancelled()) {
        listener->cancel();
    }
    const AppAuthCallback callback = co_await listener->waitForCallback();
    if (callback.state != start.state) {
        throw AppAuthError(AppAuthError::Kind::stateMismatch);
    }

    const nlohmann::json completeBody = {{"code", callback.code.toStdString()},
                                         {"state", callback.state.toStdString()}};
    const QUrl completeURL = appendingPath(*base, QStringLiteral("/api/auth/native/complete"));
    const nlohmann::json completed = co_await self.postJSON(completeBody, completeURL, &ownCancel);
    const AppAuthSession session = decodeCompleteResponse(completed);
    try {
        co_await self.storeSession(session);
    } catch (const SessionStoreError&) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nobody holds the new session now: end it on the web application rather than leave it open.
        co_await self.endOnWebApp(session);
        std::rethrow_exception(failure);
    }
    if (ownCancel.isCancelled()) {
        // Cancelled while the session was being stored: nobody wants it, so it is neither kept here
        // (a later launch would find it signed in) nor left open on the web application.
        try {
            co_await self.clearStoredSession();
        } catch (const SessionStoreError& error) {
            qWarning("Quorvane: %s", error.what());
        }
        co_await self.endOnWebApp(session);
        throw AppAuthError::cancelled();
    }
    co_return session;
}

QCoro::Task<void> AppAuthService::signOut(std::optional<AppAuthSession> session) const {
    const AppAuthService self = *this;
    if (session) {
        co_await self.endOnWebApp(*session);
    }
    co_await self.clearStoredSession();
}

QCoro::Task<void> AppAuthService::endOnWebApp(AppAuthSession session) const {
    const AppAuthService self = *this;
    const std::optional<QUrl> base = self.webBaseURL();
    if (base && isUsableToken(session.token)) {
        HttpRequest request{
            "POST",
            appendingPath(*base, QStringLiteral("/api/auth/native/logout")),
            {{"Authorization", "Bearer " + session.token.toUtf8()}, {"Content-Type", "application/json"}},
            QByteArray()};
        const HttpTimeouts timeouts{self.m_services.requestTimeout, self.m_services.requestTimeout};
        try {
            co_await sendHttpRequest(std::move(request), timeouts, {}, ResponseBody::ignored);
        } catch (...) {
            // The session ends here whatever the web application answered.
        }
    }
}

std::optional<QString> AppAuthService::localDeviceName() {
    QFile machineInfo(QStringLiteral("/etc/machine-info"));
    if (machineInfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& rawLine : machineInfo.readAll().split('\n')) {
            const QString line = QString::fromUtf8(rawLine).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
                continue;
            }
            QString value = line.mid(16).trimmed();
            if (value.size() >= 2 &&
                (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
                value.back() == value.front()) {
                value = value.mid(1, value.size() - 2);
            }
            if (!value.isEmpty()) {
                return value;
            }
        }
    }
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return host;
}

} // namespace qv
