#pragma once

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MenuModel.h"
#include "app/RecordingWindowPlacement.h"
#include "app/UpdateController.h"

#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace qv {

/// The application's delegate: creates the one AppState, does the launch work, adopts the main window
/// (fixes its size, makes a close request keep the application running) and answers the links of the
/// "quorvane" scheme. GUI thread only; lives for the whole process.
class AppDelegate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates its one delegate.")
public:
    AppDelegate(std::shared_ptr<PreferenceStore> store, AppAuthService authService, bool underTestHarness,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    AppState& appState() const { return *m_appState; }
    /// Where our windows are; lent to the state, which shows, hides and moves them through it.
    RecordingWindowPlacement& windowPlacement() { return m_windowPlacement; }

    /// The launch work, called by the program once it has handed over its main window: SIGTERM and
    /// SIGINT quit as quitApp() does; after the current pass of the event loop the main window gets the
    /// main menu's keys, and the tray icon and the first update check follow.
    void startUp();

    /// Makes `window` the main window, the one the program made and hands over once: applies the fixed
    /// configuration, becomes its close handler and gives it to the window placement. May run again on
    /// the same window.
    void adoptMainWindow(MainWindow* window);
    /// The fixed configuration: identifier "main", no frame, content size fixed at 290 x 430.
    static void configureMainWindow(MainWindow& window);

    /// Brings the main window back.
    void openMainWindow();

    /// The addresses the application was opened with: each of the "quorvane" scheme (any case) goes to
    /// handleOpenedURL(), and one of that scheme that does not parse shows the main window; others are
    /// ignored. An empty list (a plain second launch) opens the main window.
    void openURLs(const QStringList& urls);
    void handleOpenedURL(const QUrl& url);

    /// The link's key: host and path joined, trimmed of "/" at both ends and lower-cased.
    static QString deepLinkKey(const QUrl& url);

    /// A close request of `window`: the main window is hidden (while a tray icon can bring it back) or
    /// minimised (so the application is never stranded), and stays open; other windows close.
    bool handleCloseRequest(QWindow& window);

    /// Whether a tray icon exists through which a hidden main window comes back.
    bool hasTrayIcon() const;

    // Menus, tray icon, title-strip controls and update check.
    /// The main menu's keys on `window` (the desktop shows no menu bar of ours): Ctrl+Q quits, Ctrl+H
    /// hides the main window. Installed once per window.
    void installMainMenu(MainWindow& window);
    /// Creates the tray icon with its menu; false while the desktop has no tray (the icon then joins a
    /// tray that starts later).
    bool installTrayIcon();
    /// Redraws the tray icon and its menu from the state.
    void updateTrayIcon();
    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    QMenu* statusMenu() const { return m_statusMenu.get(); }
    StatusMenuState statusMenuState();
    SettingsMenuState settingsMenuState();
    /// The title strip's settings menu, drawn from the current state in the form QML menus read
    /// (menuRowsToVariant()); the strip asks for it each time the menu opens.
    Q_INVOKABLE QVariantList settingsMenu();
    /// What a row of any menu does.
    void perform(MenuAction action, const QString& argument);
    /// A row chosen in a QML menu: its action (a MenuAction's number) and argument as the rows gave them.
    /// A number that names no action does nothing.
    Q_INVOKABLE void chooseMenuRow(int action, const QString& argument);
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stopRecording();
    void signIn();
    void signOut();
    void selectQuality(const QString& rawValue);
    void selectFrameRate(const QString& rawValue);
    void openAccessibilityAccess();
    /// Quits the application once a running recording is stopped and its files are finished (no editor
    /// opens for it); a start under way ends first (AppState::finishForQuit()). Further requests while
    /// that runs change nothing.
    void quitApp();
    /// The update check: created on first use.
    UpdateController& updateController();
    /// Where the update feeds are looked for (before the first use of the update controller).
    void setUpdateFeedHost(const QUrl& host) { m_updateFeedHost = host; }
    void checkForUpdates();
    void toggleBetaChannel();
    /// The message of the last update check shown to the user, while it is open.
    QMessageBox* updateMessage() const { return m_updateMessage; }
    /// "Checking for updates…" while a check the user asked for runs.
    QProgressDialog* checkingMessage() const { return m_checkingMessage; }
    /// Says, once per run, that the settings cannot be saved and why (the preference store reports a
    /// failed write, or the launch finds its file cannot be written).
    void sayCannotSaveSettings(const QString& reason);
    /// The message of sayCannotSaveSettings(), while it is open.
    QMessageBox* settingsMessage() const { return m_settingsMessage; }

private:
    void showUpdateResult(const UpdateCheckResult& result, bool userInitiated);
    void observeState();

    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<UpdateController> m_updateController;
    QUrl m_updateFeedHost = UpdateController::defaultFeedHost();
    QPointer<QMessageBox> m_updateMessage;
    QPointer<QMessageBox> m_settingsMessage;
    QPointer<QProgressDialog> m_checkingMessage;
    bool m_updateCheckCancelled = false;
    bool m_saidCannotSaveSettings = false;
    QPointer<MainWindow> m_mainMenuWindow;
    bool m_observing = false;
    bool m_isQuitting = false;

private:
    RecordingWindowPlacement m_windowPlacement; // outlives the state, which is lent it
    std::unique_ptr<AppState> m_appState;
    QPointer<MainWindow> m_mainWindow;
    bool m_underTestHarness = false;
};

} // namespace qv
