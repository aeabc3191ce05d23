#include "app/AppDelegate.h"

#include "app/TerminationSignals.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <system_error>

namespace qv {

AppDelegate::AppDelegate(std::shared_ptr<PreferenceStore> store, AppAuthService authService,
                         bool underTestHarness, QObject* parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>(std::move(store), std::move(authService), underTestHarness))
    , m_underTestHarness(underTestHarness) {
    m_appState->setWindowPlacement(&m_windowPlacement);
    if (!underTestHarness) {
        m_appState->preferenceStore().setWriteFailureHandler(
            [this](const QString& reason) { sayCannotSaveSettings(reason); });
    }
    // Whether the tray's menu can stop a recording while the main window is out of sight.
    m_appState->setTrayIconCheck([this] { return hasTrayIcon(); });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::startUp() {
    if (m_underTestHarness) {
        return;
    }
    // A request to end the process quits as the Quit item does.
    try {
        auto* terminations = new TerminationSignals(this);
        connect(terminations, &TerminationSignals::requested, this, &AppDelegate::quitApp);
    } catch (const std::system_error& error) {
        qWarning("Quorvane: a termination signal will end Quorvane at once: %s", error.what());
    }
    // The main menu's keys, the tray icon and the first update check. The window system keeps no frame
    // of ours between runs, so there is no stored frame to forget.
    QTimer::singleShot(0, this, [this] {
        if (m_mainWindow) {
            installMainMenu(*m_mainWindow);
        }
        installTrayIcon();
        updateController().checkForUpdates(false);
        // Found before the user gives answers that would not be kept (the onboarding, the consent).
        if (const std::optional<QString> problem = m_appState->preferenceStore().writeProblem()) {
            sayCannotSaveSettings(*problem);
        }
    });
}

void AppDelegate::sayCannotSaveSettings(const QString& reason) {
    if (m_saidCannotSaveSettings) {
        return;
    }
    m_saidCannotSaveSettings = true;
    auto* message = new QMessageBox();
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowTitle(QStringLiteral("Settings Cannot Be Saved"));
    message->setIcon(QMessageBox::Warning);
    // The reason names a path: plain text, whatever it holds.
    message->setTextFormat(Qt::PlainText);
    message->setText(QStringLiteral("Quorvane cannot save its settings. ") + reason);
    message->setInformativeText(QStringLiteral("What you choose lasts until Quorvane quits; the onboarding "
                                               "and its questions come back at the next start."));
    message->addButton(QMessageBox::Ok);
    m_settingsMessage = message;
    message->open();
}

void AppDelegate::adoptMainWindow(MainWindow* window) {
    if (!window) {
        return;
    }
    configureMainWindow(*window);
    window->setShouldClose([this](MainWindow& closing) { return handleCloseRequest(closing); });
    m_mainWindow = window;
    m_windowPlacement.setMainWindow(window);
}

void AppDelegate::configureMainWindow(MainWindow& window) {
    window.setObjectName(QStringLiteral("main"));
    window.setFlags(Qt::Window | Qt::FramelessWindowHint |
                    (window.flags() & Qt::WindowStaysOnTopHint)); // keep the level a recording set
    const QSize size(MainWindow::kWidth, MainWindow::kHeight);
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.resize(size);
}

void AppDelegate::openMainWindow() {
    m_appState->showMainWindow();
}

void AppDelegate::openURLs(const QStringList& urls) {
    if (urls.isEmpty()) {
        // A plain launch while Quorvane runs asks for the running instance.
        openMainWindow();
        return;
    }
    for (const QString& text : urls) {
        const QUrl url(text);
        if (url.isValid() && url.scheme().toLower() == QLatin1String("quorvane")) {
            handleOpenedURL(url);
        } else if (!url.isValid() &&
                   text.section(QLatin1Char(':'), 0, 0).trimmed().toLower() == QLatin1String("quorvane")) {
            // A link of the scheme that does not parse ("quorvane://%00%0a", an overlong host) has no
            // key to act on; like any other key it shows the main window.
            openMainWindow();
        }
    }
}

QString AppDelegate::deepLinkKey(const QUrl& url) {
    QString key = url.host() + url.path();
    qsizetype start = 0;
    qsizetype end = key.size();
    while (start < end && key.at(start) == QLatin1Char('/')) {
        ++start;
    }
    while (end > start && key.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    return key.mid(start, end - start).toLower();
}

void AppDelegate::handleOpenedURL(const QUrl& url) {
    // Only the host and the path are read; no link starts a recording. "new-recording" and the empty key
    // bring an open editor window forward instead of the main window.
    const QString key = deepLinkKey(url);
    if (key.isEmpty() || key == QStringLiteral("new-recording")) {
        if (QWindow* editor = m_appState->editorWindow()) {
            if (editor->windowStates() & Qt::WindowMinimized) {
                editor->showNormal();
            }
            editor->raise();
            editor->requestActivate();
            return;
        }
    }
    openMainWindow();
}

bool AppDelegate::handleCloseRequest(QWindow& window) {
    if (m_mainWindow.data() != &window) {
        return true;
    }
    if (hasTrayIcon()) {
        m_appState->hideMainWindow();
    } else {
        window.showMinimized();
    }
    return false;
}

} // namespace qv
