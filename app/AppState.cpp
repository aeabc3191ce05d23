#include "app/AppState.h"

namespace qv {

AppState::AppState(std::shared_ptr<PreferenceStore> store, AppAuthService authService, bool underTestHarness,
                   QObject* parent)
    : QObject(parent)
    , m_recording(new AppRecording(this))
    , m_account(new AppAccount(std::move(authService), this))
    , m_sources(new AppSources(this))
    , m_store(std::move(store))
    , m_settings(new AppSettings(m_store, m_sources, this))
    , m_permissions(new AppPermissions(m_store, m_sources, this)) {
    connect(m_account, &AppAccount::signedInThroughBrowser, this, &AppState::showMainWindow);
    connect(m_account, &AppAccount::isSignedInChanged, this, [this] {
        if (!m_account->isSignedIn()) {
            // A question asked for the user who left is not theirs to answer.
            m_permissions->closeInputConsentQuestion();
        }
    });
    m_settings->load();
    if (underTestHarness) {
        return;
    }
    m_account->restoreAuthSession();
    registerGlobalShortcuts();
    observeAppActivation();
    startPermissionRefresh();
    // The first refresh of sources joins here with the part of the application that provides them.
}

AppState::~AppState() = default;

bool AppState::testHarnessPresent() {
    return qEnvironmentVariableIsSet("QUORVANE_TEST_HARNESS");
}

void AppState::setLastBlockingError(const std::optional<QString>& value) {
    assignIfChanged(m_lastBlockingError, value, &AppState::lastBlockingErrorChanged);
}

void AppState::setLastBlockingErrorAnchor(const std::optional<qv::MainPaletteControl>& value) {
    assignIfChanged(m_lastBlockingErrorAnchor, value, &AppState::lastBlockingErrorAnchorChanged);
}

void AppState::setBlockingError(const std::optional<QString>& message, MainPaletteControl anchor) {
    if (message) {
        setLastBlockingError(message);
        setLastBlockingErrorAnchor(anchor);
    } else {
        setLastBlockingError(std::nullopt);
        setLastBlockingErrorAnchor(std::nullopt);
    }
}

void AppState::showMainWindow() {
    m_windowPlacement->showMainWindow();
    syncCameraPreview();
}

} // namespace qv
