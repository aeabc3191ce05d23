// The recording and account operations that the menus and the title strip call, in their plainest
// form: the recording flow and the sign-in flow give them their full behaviour.

#include "app/AppState.h"

#include <QPointer>

namespace qv {

void AppState::signIn() {
    if (m_isAuthenticating) {
        return;
    }
    setIsAuthenticating(true);
    setAuthError(std::nullopt);
    [](QPointer<AppState> self, AppAuthService service) -> QCoro::Task<void> {
        std::optional<AppAuthSession> session;
        std::optional<QString> failure;
        try {
            session = co_await service.signIn();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self) {
            co_return;
        }
        self->setIsAuthenticating(false);
        if (session) {
            self->setAuthSession(session);
            self->showMainWindow();
        } else {
            self->setAuthError(failure);
        }
    }(QPointer<AppState>(this), m_authService);
}

QCoro::Task<void> AppState::signOut() {
    const std::optional<AppAuthSession> session = m_authSession;
    // Signed out here at once, whatever the web application or the keyring answer.
    setAuthSession(std::nullopt);
    // The service is copied into this task: the state may be gone when the web application answers.
    const AppAuthService service = m_authService;
    try {
        co_await service.signOut(session);
    } catch (const std::exception& error) {
        qWarning("Quorvane: signing out was not completed: %s", error.what());
    }
}

void AppState::performPermissionAction(AppPermission permission) {
    setBlockingError(std::nullopt, MainPaletteControl{});
    // The permission probes and their recovery steps join here with the permissions part.
    Q_UNUSED(permission)
}

} // namespace qv
