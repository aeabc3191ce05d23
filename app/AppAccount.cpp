#include "app/AppAccount.h"

#include "app/ObservedValue.h"
#include "app/StartWhileAlive.h"

#include "web/AppAuthError.h"
#include "web/CancellationToken.h"
#include "web/WebError.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace qv {

namespace {

const QString kSignInIncomplete = QStringLiteral("Quorvane couldn't complete sign-in.");
const QString kAlreadySigningIn = QStringLiteral("Quorvane is already signing in.");
const QString kNoLongerAvailable = QStringLiteral("Quorvane is no longer available.");

// The text a failed sign-in shows: the error's own description when it has one.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const WebError& error) {
        return error.message().isEmpty() ? kSignInIncomplete : error.message();
    } catch (...) {
        return kSignInIncomplete;
    }
}

bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

AppAccount::AppAccount(AppAuthService authService, QObject* parent)
    : QObject(parent)
    , m_authService(std::move(authService)) {}

AppAccount::~AppAccount() = default;

void AppAccount::setAuthSession(const std::optional<qv::AppAuthSession>& value) {
    const bool wasSignedIn = isSignedIn();
    assignIfChanged(this, m_authSession, value, &AppAccount::authSessionChanged);
    if (wasSignedIn != isSignedIn()) {
        emit isSignedInChanged();
    }
}

void AppAccount::setIsAuthenticating(bool value) {
    assignIfChanged(this, m_isAuthenticating, value, &AppAccount::isAuthenticatingChanged);
}

void AppAccount::setAuthError(const std::optional<QString>& value) {
    assignIfChanged(this, m_authError, value, &AppAccount::authErrorChanged);
}

void AppAccount::signIn() {
    if (m_isShareSignInRunning) {
        // The share's sign-in has its listener and browser page open already: this request joins it,
        // and the screen shows its progress and outcome.
        return;
    }
    cancelSignIn();
    setIsAuthenticating(true);
    setAuthError(std::nullopt);
    const quint64 generation = ++m_signInGeneration;
    auto* cancel = new CancellationToken(this);
    m_signInCancel = cancel;
    runSignIn(generation, cancel);
}

void AppAccount::cancelSignIn() {
    // The cancelled task's outcome (which comes later, from the event loop) belongs to an older
    // generation from here on and leaves the flags alone.
    ++m_signInGeneration;
    if (const QPointer<CancellationToken> cancel = std::exchange(m_signInCancel, nullptr)) {
        cancel->cancel();
    }
    if (!m_isShareSignInRunning) {
        setIsAuthenticating(false);
    }
}

QCoro::Task<void> AppAccount::runSignIn(quint64 generation, QPointer<CancellationToken> cancel) {
    const QPointer<AppAccount> self(this);
    const AppAuthService service = m_authService;
    std::optional<AppAuthSession> session;
    std::exception_ptr failure;
    try {
        QCoro::Task<AppAuthSession> attempt = service.signIn(cancel);
        session = co_await attempt;
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancel) {
        cancel->deleteLater();
    }
    if (!self) {
        co_return;
    }
    // Only the newest sign-in owns the flags and the outcome: a restart or cancel made this one old
    // (even before its cancellation reached it), and a late end of it changes nothing.
    const bool current = generation == self->m_signInGeneration;
    if (!current || !cancel || cancel->isCancelled() || (failure && isCancellation(failure))) {
        if (current) {
            self->setIsAuthenticating(false);
            self->m_signInCancel = nullptr;
        }
        co_return;
    }
    if (session) {
        self->setAuthSession(session);
        emit self->signedInThroughBrowser();
    } else {
        self->setAuthError(failureText(failure));
    }
    self->setIsAuthenticating(false);
    self->m_signInCancel = nullptr;
}

QCoro::Task<AppAuthSession> AppAccount::ensureSignedIn() {
    if (m_authSession && QDateTime::currentDateTimeUtc() < m_authSession->expiresAt) {
        co_return *m_authSession;
    }
    if (m_isAuthenticating) {
        throw AppAuthError::authenticationFailed(kAlreadySigningIn);
    }
    const QPointer<AppAccount> self(this);
    const AppAuthService service = m_authService;
    setIsAuthenticating(true);
    setAuthError(std::nullopt);
    m_isShareSignInRunning = true;
    std::optional<AppAuthSession> session;
    std::exception_ptr failure;
    try {
        QCoro::Task<AppAuthSession> attempt = service.signIn();
        session = co_await attempt;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw AppAuthError::authenticationFailed(kNoLongerAvailable);
    }
    self->m_isShareSignInRunning = false;
    if (session) {
        self->setAuthSession(session);
        emit self->signedInThroughBrowser();
        self->setIsAuthenticating(false);
        co_return *session;
    }
    const QString message = failureText(failure);
    self->setAuthError(message);
    self->setIsAuthenticating(false);
    throw AppAuthError::authenticationFailed(message);
}

QCoro::Task<void> AppAccount::signOut() {
    if (m_isSigningOut) {
        co_return; // the running sign-out ends this session
    }
    const QPointer<AppAccount> self(this);
    const AppAuthService service = m_authService;
    const std::optional<AppAuthSession> session = m_authSession;
    m_isSigningOut = true;
    emit isSigningOutChanged();
    try {
        QCoro::Task<void> ending = service.signOut(session);
        co_await ending;
    } catch (const std::exception& error) {
        // The web application was told first, so the session is over there; only the keyring (locked)
        // kept its copy, whose token no longer works. The user asked to sign out: the window follows.
        qWarning("Quorvane: the stored sign-in could not be removed: %s", error.what());
    }
    if (self) {
        self->setAuthSession(std::nullopt);
        self->m_isSigningOut = false;
        emit self->isSigningOutChanged();
    }
}

void AppAccount::startSignOut() {
    startWhileAlive(this, &AppAccount::signOut);
}

void AppAccount::restoreAuthSession() {
    // The keyring answers asynchronously. The program shows its window once it has, so a signed-in user
    // sees the recorder from the first frame; a keyring slower than kStoredSessionWait lets the sign-in
    // screen show meanwhile, and its late answer still signs the user in. A keyring that refuses
    // (locked) leaves the user signed out here, without touching the stored session.
    m_isReadingStoredSession = true;
    emit isReadingStoredSessionChanged();
    QTimer::singleShot(kStoredSessionWait, this, [this] { endReadingStoredSession(); });
    [](QPointer<AppAccount> self, AppAuthService service) -> QCoro::Task<void> {
        std::optional<AppAuthSession> stored;
        try {
            QCoro::Task<std::optional<AppAuthSession>> load = service.loadStoredSession();
            stored = co_await load;
        } catch (const std::exception& error) {
            qWarning("Quorvane: the stored sign-in could not be read: %s", error.what());
        }
        if (!self) {
            co_return;
        }
        // After the wait the user may have signed in meanwhile: that session stands.
        if (self->m_isReadingStoredSession || (!self->isSignedIn() && !self->isAuthenticating())) {
            self->setAuthSession(stored);
        }
        self->endReadingStoredSession();
    }(QPointer<AppAccount>(this), m_authService);
}

void AppAccount::endReadingStoredSession() {
    if (m_isReadingStoredSession) {
        m_isReadingStoredSession = false;
        emit isReadingStoredSessionChanged();
    }
}

} // namespace qv
