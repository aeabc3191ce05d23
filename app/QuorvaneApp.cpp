#include "app/QuorvaneApp.h"

#include "app/AppDelegate.h"
#include "app/CaptureTargetPickers.h"
#include "app/CrashReporter.h"
#include "app/MainWindow.h"
#include "app/PreviewWindowOpener.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QScopeGuard>

#include <cstdio>

namespace qv {

namespace {

const QString kOnboardingKey = QStringLiteral("hasCompletedOnboarding_v2");

} // namespace

QuorvaneApp::QuorvaneApp(std::shared_ptr<PreferenceStore> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_hasCompletedOnboarding(m_store->boolean(kOnboardingKey).value_or(false)) {}

void QuorvaneApp::setHasCompletedOnboarding(bool completed) {
    if (completed == m_hasCompletedOnboarding) {
        return;
    }
    m_hasCompletedOnboarding = completed;
    m_store->setBoolean(kOnboardingKey, completed);
    m_store->sync();
    emit hasCompletedOnboardingChanged();
}

int QuorvaneApp::main(int argc, char** argv, const ProgramParts& parts) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    // Closing the window keeps Quorvane running.
    QApplication::setQuitOnLastWindowClosed(false);

    // The program joins every part before anything shows: a part it lacks is a fault of the build, said
    // once and at once rather than found out by a user whose recording never opens.
    if (!parts.recorderPage.isValid() || !parts.makePickers || !parts.makeEditorOpener) {
        std::fprintf(stderr, "quorvane: this build of Quorvane lacks the recorder window, the capture-target "
                             "pickers or the editor.\n");
        return 1;
    }

    QStringList addresses = QApplication::arguments();
    addresses.removeFirst();
    SingleInstance instance;
    switch (const SingleInstance::Role role = instance.handOverOrListen(addresses)) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::notAnswering:
    case SingleInstance::Role::unreachable:
    case SingleInstance::Role::refused:
        std::fprintf(stderr, "quorvane: %s\n", qPrintable(instance.roleMessage(role)));
        return 1;
    case SingleInstance::Role::first:
        if (!instance.listenError().isEmpty()) {
            // This instance runs on; a later launch finds its lock and says that it cannot reach it.
            std::fprintf(stderr,
                         "quorvane: Quorvane couldn't listen for later launches and links at %s (%s); a "
                         "later launch will not start while this one runs.\n",
                         qPrintable(instance.socketPath()), qPrintable(instance.listenError()));
        }
        break;
    }

    const bool underTestHarness = AppState::testHarnessPresent();
    QNetworkAccessManager reportNetwork;
    if (!underTestHarness) {
        CrashReporter::install();
        if (const auto endpoint = CrashReporter::configuredEndpoint()) {
            CrashReporter::sendPendingReports(*endpoint, reportNetwork);
        }
    }

    auto store = std::make_shared<PreferenceStore>();
    QuorvaneApp app(store);
    AppDelegate delegate(store, AppAuthService(), underTestHarness);
    AppState& state = delegate.appState();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    state.setCaptureTargetPickers(parts.makePickers(state.sharedPreferenceStore()));
    const std::unique_ptr<PreviewWindowOpener> editorOpener = parts.makeEditorOpener(engine);
    // A stopped recording opens in the editor.
    state.setPreviewWindowOpener(editorOpener.get());
    // The opener goes before the state does: nothing may reach it afterwards.
    const auto forgetOpener = qScopeGuard([&state] { state.setPreviewWindowOpener(nullptr); });

    MainWindow window(&engine);
    if (!underTestHarness) {
        window.setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)},
                                     {QStringLiteral("app"), QVariant::fromValue(&app)},
                                     {QStringLiteral("delegate"), QVariant::fromValue(&delegate)},
                                     {QStringLiteral("recorderPage"), parts.recorderPage}});
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/App/RootView.qml")));
        if (window.status() == QQuickView::Error) {
            return 1;
        }
    }
    window.show();
    delegate.startUp();

    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &AppDelegate::openURLs);
    if (!addresses.isEmpty()) {
        delegate.openURLs(addresses);
    }
    return QApplication::exec();
}

} // namespace qv
