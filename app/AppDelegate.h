#pragma once

#include "app/AppState.h"
#include "app/MainWindow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace qv {

/// The application's delegate: creates the one AppState, does the launch work, adopts the main window
/// (fixes its size, makes a close request keep the application running) and answers the links of the
/// "quorvane" scheme. GUI thread only; lives for the whole process.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(std::shared_ptr<PreferenceStore> store, AppAuthService authService, bool underTestHarness,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    AppState& appState() const { return *m_appState; }

    /// The application's delegate while one exists (the program makes one); none otherwise.
    static AppDelegate* current();

    /// The launch work, once the main window exists: nothing under the test harness; otherwise the
    /// main window is adopted after the current pass of the event loop.
    void applicationDidFinishLaunching();

    /// Makes `window` the main window: applies the fixed configuration and becomes its close handler.
    /// May run again on the same window.
    void adoptMainWindow(MainWindow* window);
    /// The fixed configuration: identifier "main", no frame, content size fixed at 290 x 430.
    static void configureMainWindow(MainWindow& window);

    /// Brings the main window back (adopting it again first).
    void openMainWindow();

    /// The addresses the application was opened with: each of the "quorvane" scheme (any case) goes to
    /// handleOpenedURL(), others are ignored. An empty list (a plain second launch) opens the main window.
    void openURLs(const QStringList& urls);
    void handleOpenedURL(const QUrl& url);

    /// The link's key: host and path joined, trimmed of "/" at both ends and lower-cased.
    static QString deepLinkKey(const QUrl& url);

    /// A close request of `window`: the main window is hidden (while a tray icon can bring it back) or
    /// minimised (so the application is never stranded), and stays open; other windows close.
    bool windowShouldClose(QWindow& window);

    /// Whether a tray icon exists through which a hidden main window comes back.
    bool hasStatusItem() const { return m_hasStatusItem; }

private:
    std::unique_ptr<AppState> m_appState;
    QPointer<MainWindow> m_mainWindow;
    bool m_underTestHarness = false;
    bool m_hasStatusItem = false; // the tray icon joins with the status menu
};

} // namespace qv
