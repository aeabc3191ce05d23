// The delegate's menus: the tray icon and its menu (native: it opens from the desktop's tray, not in one
// of our windows), the main menu's keys, the rows of the title strip's settings menu and its buttons'
// actions, and the update check's messages.

#include "app/AppDelegate.h"

#include "app/RawText.h"
#include "web/BrowserLauncher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#ifndef QV_VERSION
#define QV_VERSION "0.0.0"
#endif

namespace qv {

namespace {

// The tray icon: a ring (idle) or a ring around a red dot (recording), drawn at a few sizes so the
// tray picks a sharp one. Trays show no text, so the time is in the tooltip and the menu.
QIcon statusIcon(bool recording) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal stroke = std::max<qreal>(1.5, size / 11.0);
        const QRectF ring = QRectF(0, 0, size, size).adjusted(stroke, stroke, -stroke, -stroke);
        if (recording) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xff, 0x3b, 0x30));
            painter.drawEllipse(ring.adjusted(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2));
            painter.setBrush(Qt::white);
            const qreal inset = size * 0.3;
            painter.drawEllipse(QRectF(0, 0, size, size).adjusted(inset, inset, -inset, -inset));
        } else {
            painter.setPen(QPen(QColor(0xe6, 0xe6, 0xe6), stroke));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(ring);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xe6, 0xe6, 0xe6));
            const qreal inset = size * 0.32;
            painter.drawEllipse(QRectF(0, 0, size, size).adjusted(inset, inset, -inset, -inset));
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The main menu's keys on a window: a key press that matches one runs its row's action and goes no
// further.
class MainMenuKeys : public QObject {
public:
    MainMenuKeys(std::vector<std::pair<QKeySequence, MenuAction>> keys, AppDelegate& delegate,
                 QObject* parent)
        : QObject(parent)
        , m_keys(std::move(keys))
        , m_delegate(&delegate) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !m_delegate) {
            return QObject::eventFilter(watched, event);
        }
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const auto& [sequence, action] : m_keys) {
            if (sequence == pressed) {
                m_delegate->perform(action, {});
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<std::pair<QKeySequence, MenuAction>> m_keys;
    QPointer<AppDelegate> m_delegate;
};

} // namespace

bool AppDelegate::hasTrayIcon() const {
    return m_trayIcon && m_trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void AppDelegate::installMainMenu(MainWindow& window) {
    if (m_mainMenuWindow == &window) {
        return;
    }
    m_mainMenuWindow = &window;
    // No menu bar of ours is shown on this desktop, so the main menu's own keys are read on the main
    // window, before its content sees them (as a menu bar's keys would be). The editing keys stay with
    // the focused text field, which handles them itself.
    std::vector<std::pair<QKeySequence, MenuAction>> keys;
    for (const MenuRow& menu : mainMenuRows(QStringLiteral("Quorvane"))) {
        for (const MenuRow& row : menu.submenu) {
            if (!row.shortcut.isEmpty() &&
                (row.action == MenuAction::quitApp || row.action == MenuAction::hideApplication)) {
                keys.emplace_back(row.shortcut, row.action);
            }
        }
    }
    window.installEventFilter(new MainMenuKeys(std::move(keys), *this, &window));
}

bool AppDelegate::installTrayIcon() {
    if (!m_trayIcon) {
        m_statusMenu = std::make_unique<QMenu>();
        m_trayIcon = std::make_unique<QSystemTrayIcon>();
        m_trayIcon->setContextMenu(m_statusMenu.get());
        // A click opens the same menu as the context click (some trays send only one of the two).
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger && m_statusMenu && !m_statusMenu->isVisible()) {
                        updateTrayIcon();
                        m_statusMenu->popup(QCursor::pos());
                    }
                });
        observeState();
        updateTrayIcon();
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon->show();
        return true;
    }
    // Qt does not show an icon that had no tray when asked; a tray that starts later (a panel
    // restarting, a session still coming up) gets it from here.
    if (findChild<QTimer*>(QStringLiteral("trayWatch"), Qt::FindDirectChildrenOnly)) {
        return false;
    }
    auto* watch = new QTimer(this);
    watch->setObjectName(QStringLiteral("trayWatch"));
    connect(watch, &QTimer::timeout, this, [this, watch] {
        if (m_trayIcon && QSystemTrayIcon::isSystemTrayAvailable()) {
            m_trayIcon->show();
            watch->deleteLater();
        }
    });
    watch->start(1000);
    return false;
}

void AppDelegate::observeState() {
    if (m_observing) {
        return;
    }
    m_observing = true;
    // Each change redraws at once: some trays never say that they are about to show the menu, so
    // the menu is kept current rather than built when it opens. One connection per signal, however
    // often the recording pauses and resumes.
    AppState& state = *m_appState;
    for (auto signal : {&AppRecording::isRecordingChanged, &AppRecording::isPausedChanged,
                        &AppRecording::timerStringChanged}) {
        connect(state.recording(), signal, this, &AppDelegate::updateTrayIcon);
    }
    for (auto signal : {&AppAccount::isAuthenticatingChanged, &AppAccount::isSigningOutChanged,
                        &AppAccount::authSessionChanged}) {
        connect(state.account(), signal, this, &AppDelegate::updateTrayIcon);
    }
}

StatusMenuState AppDelegate::statusMenuState() {
    StatusMenuState menu;
    menu.isRecording = m_appState->recording()->isRecording();
    menu.isPaused = m_appState->recording()->isPaused();
    menu.timerString = m_appState->recording()->timerString();
    menu.isAuthenticating = m_appState->account()->isAuthenticating();
    menu.isSigningOut = m_appState->account()->isSigningOut();
    if (const auto& session = m_appState->account()->authSession()) {
        menu.signedInEmail = session->user.email;
    }
    menu.betaChannel = updateController().betaChannel();
    return menu;
}

void AppDelegate::updateTrayIcon() {
    if (!m_trayIcon) {
        return;
    }
    const StatusMenuState menu = statusMenuState();
    m_trayIcon->setIcon(statusIcon(menu.isRecording));
    m_trayIcon->setToolTip(menu.isRecording ? QStringLiteral("Recording ") + menu.timerString
                                            : QStringLiteral("Quorvane"));
    renderMenu(*m_statusMenu, statusMenuRows(menu),
               [this](MenuAction action, const QString& argument) { perform(action, argument); });
}

SettingsMenuState AppDelegate::settingsMenuState() {
    SettingsMenuState menu;
    menu.isAuthenticating = m_appState->account()->isAuthenticating();
    menu.isSigningOut = m_appState->account()->isSigningOut();
    if (const auto& session = m_appState->account()->authSession()) {
        menu.signedInEmail = session->user.email;
    }
    menu.quality = m_appState->settings()->selectedQuality();
    menu.frameRate = m_appState->settings()->selectedFrameRate();
    for (const PermissionSummary& summary : m_appState->permissions()->permissionSummaries()) {
        if (summary.permission == AppPermission::accessibility) {
            menu.accessibility = summary.status;
            break;
        }
    }
    menu.betaChannel = updateController().betaChannel();
    return menu;
}

QVariantList AppDelegate::settingsMenu() {
    // Drawn anew for each opening; the menu is not kept current while it is open.
    return menuRowsToVariant(settingsMenuRows(settingsMenuState()));
}

void AppDelegate::chooseMenuRow(int action, const QString& argument) {
    if (action < static_cast<int>(MenuAction::none) || action > static_cast<int>(MenuAction::addZoom)) {
        return;
    }
    perform(static_cast<MenuAction>(action), argument);
}

void AppDelegate::perform(MenuAction action, const QString& argument) {
    switch (action) {
    case MenuAction::togglePause:
        togglePause();
        break;
    case MenuAction::stopRecording:
        stopRecording();
        break;
    case MenuAction::openMainWindow:
        openMainWindow();
        break;
    case MenuAction::signIn:
        signIn();
        break;
    case MenuAction::signOut:
        signOut();
        break;
    case MenuAction::checkForUpdates:
        checkForUpdates();
        break;
    case MenuAction::toggleBetaChannel:
        toggleBetaChannel();
        break;
    case MenuAction::hideApplication:
        // As closing does: hidden only while a tray icon can bring the window back, else minimised,
        // so the window is never out of reach.
        if (hasTrayIcon()) {
            m_appState->hideMainWindow();
        } else if (QWindow* window = m_appState->mainWindow()) {
            window->showMinimized();
        }
        break;
    case MenuAction::quitApp:
        quitApp();
        break;
    case MenuAction::selectQuality:
        selectQuality(argument);
        break;
    case MenuAction::selectFrameRate:
        selectFrameRate(argument);
        break;
    case MenuAction::openAccessibilityAccess:
        openAccessibilityAccess();
        break;
    case MenuAction::none:
    case MenuAction::undo:
    case MenuAction::redo:
    case MenuAction::cut:
    case MenuAction::copy:
    case MenuAction::paste:
    case MenuAction::deleteSelection:
    case MenuAction::selectAll:
        // The editing rows belong to the focused text field.
        break;
    case MenuAction::splitSegment:
    case MenuAction::deleteSegment:
    case MenuAction::editZoom:
    case MenuAction::deleteZoom:
    case MenuAction::removeAllZooms:
    case MenuAction::addZoom:
        // The editor's timeline rows: its own menus carry them back to the timeline.
        break;
    }
}

void AppDelegate::togglePause() {
    m_appState->recording()->togglePause();
}

void AppDelegate::stopRecording() {
    // Started here and left to run; the menu or button returns at once.
    [](QPointer<AppState> state) -> QCoro::Task<void> {
        if (state) {
            co_await state->stopRecording();
        }
    }(QPointer<AppState>(m_appState.get()));
}

void AppDelegate::signIn() {
    m_appState->account()->signIn();
}

void AppDelegate::signOut() {
    [](QPointer<AppState> state) -> QCoro::Task<void> {
        if (state) {
            co_await state->account()->signOut();
        }
    }(QPointer<AppState>(m_appState.get()));
}

void AppDelegate::selectQuality(const QString& rawValue) {
    if (const auto quality = fromRawValue<QualityPreset>(rawValue.toStdString())) {
        // Stored with the other settings the next time they are saved.
        m_appState->settings()->setSelectedQuality(*quality);
    }
}

void AppDelegate::selectFrameRate(const QString& rawValue) {
    if (const auto rate = fromRawValue<FrameRate>(rawValue.toStdString())) {
        m_appState->settings()->setSelectedFrameRate(*rate);
    }
}

void AppDelegate::openAccessibilityAccess() {
    const std::string_view name = rawValue(AppPermission::accessibility);
    m_appState->startPermissionAction(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void AppDelegate::quitApp() {
    if (m_isQuitting) {
        return; // the first request is being carried out
    }
    m_isQuitting = true;
    // A running recording is stopped and its files finished first; the editor is not opened for it.
    [](QPointer<AppState> state) -> QCoro::Task<void> {
        if (state) {
            QCoro::Task<void> finishing = state->finishForQuit();
            co_await finishing;
        }
        QCoreApplication::quit();
    }(QPointer<AppState>(m_appState.get()));
}

UpdateController& AppDelegate::updateController() {
    if (!m_updateController) {
        m_updateController = std::make_unique<UpdateController>(m_appState->preferenceStore(),
                                                                QStringLiteral(QV_VERSION), m_updateFeedHost);
        connect(m_updateController.get(), &UpdateController::checkFinished, this,
                &AppDelegate::showUpdateResult);
    }
    return *m_updateController;
}

void AppDelegate::checkForUpdates() {
    // The check asked for shows at once that it runs (a slow or stalled feed answers only at its
    // deadline); its answer replaces this, and Cancel leaves the answer unsaid.
    if (m_updateMessage) {
        m_updateMessage->close();
    }
    if (!m_checkingMessage) {
        auto* checking =
            new QProgressDialog(QStringLiteral("Checking for updates…"), QStringLiteral("Cancel"), 0, 0);
        checking->setAttribute(Qt::WA_DeleteOnClose);
        checking->setWindowTitle(QStringLiteral("Software Update"));
        checking->setMinimumDuration(0);
        checking->setAutoClose(false);
        checking->setAutoReset(false);
        connect(checking, &QProgressDialog::canceled, this, [this] {
            m_updateCheckCancelled = true;
            if (m_checkingMessage) {
                // Gone from the user's view now; the dialog itself is deleted later.
                m_checkingMessage->close();
                m_checkingMessage.clear();
            }
        });
        m_checkingMessage = checking;
    }
    m_updateCheckCancelled = false;
    m_checkingMessage->open();
    updateController().checkForUpdates(true);
}

void AppDelegate::toggleBetaChannel() {
    updateController().toggleBetaChannel();
    updateTrayIcon();
}

void AppDelegate::showUpdateResult(const UpdateCheckResult& result, bool userInitiated) {
    if (userInitiated) {
        const bool cancelled = m_updateCheckCancelled;
        m_updateCheckCancelled = false;
        if (m_checkingMessage) {
            // Closing a progress dialog counts as its Cancel: this one is closed by the answer.
            disconnect(m_checkingMessage, nullptr, this, nullptr);
            m_checkingMessage->close();
        }
        if (cancelled) {
            return;
        }
    }
    if (result.kind == UpdateCheckResult::Kind::failed) {
        // Quietly: a feed that cannot be read is never taken for an update, and a check nobody asked
        // for leaves only a line in the log.
        qInfo("Quorvane: the update check did not complete: %s", qPrintable(result.failure));
        if (!userInitiated) {
            return;
        }
    } else if (result.kind == UpdateCheckResult::Kind::upToDate && !userInitiated) {
        return;
    }
    if (m_updateMessage) {
        m_updateMessage->close();
    }
    auto* message = new QMessageBox();
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowTitle(QStringLiteral("Software Update"));
    message->setIcon(QMessageBox::Information);
    switch (result.kind) {
    case UpdateCheckResult::Kind::updateAvailable: {
        message->setText(QStringLiteral("Quorvane %1 is available.").arg(result.entry->version.toString()));
        message->setInformativeText(QStringLiteral("You have Quorvane %1.").arg(QStringLiteral(QV_VERSION)));
        QPushButton* open = message->addButton(QStringLiteral("Open Page"), QMessageBox::AcceptRole);
        message->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        const QUrl page = result.entry->page;
        connect(open, &QPushButton::clicked, this, [page] { openInDefaultBrowser(page); });
        break;
    }
    case UpdateCheckResult::Kind::upToDate:
        message->setText(QStringLiteral("Quorvane is up to date."));
        message->setInformativeText(
            QStringLiteral("You have the newest version, %1.").arg(QStringLiteral(QV_VERSION)));
        message->addButton(QMessageBox::Ok);
        break;
    case UpdateCheckResult::Kind::failed:
        message->setText(QStringLiteral("Quorvane couldn't check for updates."));
        message->setInformativeText(QStringLiteral("Try again later."));
        message->addButton(QMessageBox::Ok);
        break;
    }
    m_updateMessage = message;
    message->open();
}

} // namespace qv
