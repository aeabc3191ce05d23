#pragma once

#include "web/AppAuthService.h"
#include "web/AppAuthSession.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace qv {

class CancellationToken;

/// Who is signed in to the web application, and the sign-in through the browser, the editor's share
/// asking for a session, the sign-out and the restore of the stored session at launch. The application
/// state (`AppState::account`) owns the one instance; used on the GUI thread only.
class AppAccount : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state owns the account.")

    Q_PROPERTY(std::optional<qv::AppAuthSession> authSession READ authSession NOTIFY authSessionChanged FINAL)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged FINAL)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged FINAL)
    Q_PROPERTY(std::optional<QString> authError READ authError NOTIFY authErrorChanged FINAL)
    /// The last sign-in failure as text for QML; empty when there is none.
    Q_PROPERTY(QString authErrorText READ authErrorText NOTIFY authErrorChanged FINAL)
    /// Whether someone is signed in (`authSession` is present); what the root view chooses by.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged FINAL)
    /// True from the start until the stored sign-in session has been read (the keyring answers a moment
    /// after launch), or kStoredSessionWait has passed; the program shows its window only then, so the
    /// sign-in screen does not flash by before the recorder of a signed-in user.
    Q_PROPERTY(
        bool isReadingStoredSession READ isReadingStoredSession NOTIFY isReadingStoredSessionChanged FINAL)

public:
    explicit AppAccount(AppAuthService authService, QObject* parent = nullptr);
    ~AppAccount() override;

    const std::optional<qv::AppAuthSession>& authSession() const { return m_authSession; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    /// A sign-out is telling the web application (a bounded wait); the menus show it.
    bool isSigningOut() const { return m_isSigningOut; }
    const std::optional<QString>& authError() const { return m_authError; }
    QString authErrorText() const { return m_authError.value_or(QString()); }
    bool isSignedIn() const { return m_authSession.has_value(); }
    bool isReadingStoredSession() const { return m_isReadingStoredSession; }

    // Set by the flows below (and by tests); each notifies only on a change.
    void setAuthSession(const std::optional<qv::AppAuthSession>& value);
    void setIsAuthenticating(bool value);
    void setAuthError(const std::optional<QString>& value);

    /// Starts a sign-in through the browser, cancelling a running one first (a restart). While the
    /// editor's share runs its own sign-in (ensureSignedIn()), it joins that one instead: no second
    /// listener and browser page.
    Q_INVOKABLE void signIn();
    /// Cancels the sign-in started by signIn(); its late outcome changes nothing.
    Q_INVOKABLE void cancelSignIn();
    /// The current session when it has not expired; else a sign-in of its own. Fails with
    /// AppAuthError: "Quorvane is already signing in." while another sign-in runs, or the failure text.
    QCoro::Task<AppAuthSession> ensureSignedIn();
    /// Ends the session on the web application and forgets it, whether or not the web application was
    /// reached, once the bounded wait for it is over; `isSigningOut` holds meanwhile. A sign-out asked
    /// for while one runs starts nothing and returns at once: the running one ends the session. Never fails.
    QCoro::Task<void> signOut();
    /// Starts signOut() and returns at once (menus).
    Q_INVOKABLE void startSignOut();

    /// How long the launch waits for the keyring before the sign-in screen may show.
    static constexpr std::chrono::milliseconds kStoredSessionWait{1000};
    /// Assigns the stored, readable, unexpired sign-in session (or none) to `authSession` once the
    /// keyring has answered (asynchronously). An answer after kStoredSessionWait still signs the user
    /// in, unless someone signed in or is signing in meanwhile.
    void restoreAuthSession();
    void endReadingStoredSession();

signals:
    void authSessionChanged();
    void isAuthenticatingChanged();
    void isSigningOutChanged();
    void authErrorChanged();
    void isSignedInChanged();
    void isReadingStoredSessionChanged();
    /// A sign-in through the browser succeeded (the main window comes to the front).
    void signedInThroughBrowser();

private:
    QCoro::Task<void> runSignIn(quint64 generation, QPointer<CancellationToken> cancel);

    AppAuthService m_authService;                      // stateless sign-in service; not observed
    std::optional<qv::AppAuthSession> m_authSession{}; // the signed-in web-application session
    bool m_isReadingStoredSession{false};              // the restore at launch is waiting for the keyring
    bool m_isAuthenticating{false};                    // a sign-in is running
    bool m_isSigningOut{false};                        // a sign-out is running
    std::optional<QString> m_authError{};              // the last sign-in failure
    quint64 m_signInGeneration{0};                     // bumped by every start and cancel of signIn()
    QPointer<CancellationToken> m_signInCancel{};      // the running signIn()'s task, none when none runs
    bool m_isShareSignInRunning{false};                // ensureSignedIn() runs its own sign-in
};

} // namespace qv
