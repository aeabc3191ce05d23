#pragma once

#include "web/AppAuthSession.h"
#include "web/AuthSessionStore.h"
#include "web/CancellationToken.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

/// Sign-in to the web application through the system browser, sign-out, and the stored session.
///
/// Holds no state of its own beyond the services it talks to (the session store, the browser, the
/// clock); every operation reads the web application's address and the stored session afresh. Copies
/// share those services. Use it on one thread with a Qt event loop (the
/// one that created it); sign-in and sign-out are coroutines on that loop.
class AppAuthService {
public:
    /// The services the sign-in uses; each has a working default.
    struct Services {
        /// Where the session is kept (default: the keyring with the owner-only file as fallback).
        std::shared_ptr<AuthSessionStore> sessionStore;
        /// Opens the authorisation page; yields false when no browser opened it (a launcher that exits
        /// with a failure counts as not opened).
        std::function<QCoro::Task<bool>(QUrl)> openBrowser;
        /// The computer's user-visible name, or none.
        std::function<std::optional<QString>()> deviceName;
        /// The current time (UTC).
        std::function<QDateTime()> now;
        /// How long each request may take: without bytes moving, and from start to end (a web
        /// application that drips its answer must not hold a sign-in or a sign-out for ever).
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    };

    AppAuthService();
    explicit AppAuthService(Services services);

    /// The web application's address (QUORVANE_WEB_BASE_URL or the built-in one), or none.
    std::optional<QUrl> webBaseURL() const;

    /// The stored session when one is stored, readable and not expired (now strictly before its
    /// expiry); else none. A stored value it rejects is removed (a failed removal is only logged).
    /// Fails with SessionStoreError only when the store refused to answer (a locked keyring): that is
    /// not the same as being signed out, since a session may be stored all the same.
    QCoro::Task<std::optional<AppAuthSession>> loadStoredSession() const;

    /// Stores `session` under "QVAuthSession", replacing any earlier one. Fails with SessionStoreError.
    QCoro::Task<void> storeSession(AppAuthSession session) const;

    /// Removes the stored session. Fails with SessionStoreError when a stored session may remain.
    QCoro::Task<void> clearStoredSession() const;

    /// Signs in: opens the loopback listener, asks the web application to start a native sign-in for
    /// it, opens the returned page in the browser, awaits the browser's callback, checks its state,
    /// exchanges the code for a session and stores it. Fails with AppAuthError, NetworkError (transport
    /// failures, unchanged; and the listener's own failures) or SessionStoreError (the session could not
    /// be stored; it is then logged out on the web application, so that no session stays open there that
    /// nobody holds). Cancelling `cancel`
    /// ends a running sign-in: while it waits for the browser with "Quorvane sign-in was cancelled.",
    /// during a request with a cancelled NetworkError, while the session is being stored with the same
    /// text after removing it again and ending it on the web application. It ends from the event loop,
    /// never inside `cancel()`; a cancel after the end changes nothing.
    QCoro::Task<AppAuthSession> signIn(QPointer<CancellationToken> cancel = {}) const;

    /// Tells the web application that `session` ends (when there is one and an address) and then removes
    /// the stored session, whatever the web application answered and however long it takes to (the wait
    /// is bounded by `requestTimeout`; its answer's body is not received). Fails only with SessionStoreError,
    /// when the stored session could not be removed (a locked keyring): it never reports a sign-out that left
    /// a stored session behind.
    QCoro::Task<void> signOut(std::optional<AppAuthSession> session) const;

    /// POSTs `body` as JSON to `url`, once (never sent again after a lost connection; no redirect is
    /// followed), and returns the decoded 2xx body. Fails with NetworkError for transport failures,
    /// AppAuthError for an answer that is not HTTP or over its size limit (`invalidResponse`), a failed
    /// status (the texts of `authenticationFailed`) or a body that is not JSON (`invalidResponse`).
    QCoro::Task<nlohmann::json> postJSON(nlohmann::json body, QUrl url,
                                         QPointer<CancellationToken> cancel = {}) const;

    /// The computer's user-visible name: PRETTY_HOSTNAME of /etc/machine-info, else the host name.
    static std::optional<QString> localDeviceName();

private:
    /// The logout request for `session`; its outcome is ignored.
    QCoro::Task<void> endOnWebApp(AppAuthSession session) const;

    Services m_services;
};

} // namespace qv
