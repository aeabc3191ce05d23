#include "app/QuorvaneApp.h"

#include "app/AppDelegate.h"
#include "app/CrashReporter.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QQmlEngine>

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

int QuorvaneApp::main(int argc, char** argv, const QUrl& recorderPage) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    // Closing the window keeps Quorvane running.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList addresses = QApplication::arguments();
    addresses.removeFirst();
    SingleInstance instance;
    switch (instance.handOverOrListen(addresses)) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::notAnswering:
        std::fprintf(stderr, "quorvane: Quorvane is already running but did not answer.\n");
        return 1;
    case SingleInstance::Role::first:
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

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // A stopped recording opens in the editor, which the program links as a QML module of its own.
    delegate.appState().setPreviewWindowOpener(AppState::findPreviewWindowOpener(engine));
    // The window chooser, region selector and overlays come from the recorder's module the same way.
    if (CaptureTargetPickersFactory* pickers = AppState::findCaptureTargetPickersFactory(engine)) {
        delegate.appState().setCaptureTargetPickers(
            pickers->makePickers(delegate.appState().sharedPreferenceStore()));
    }
    MainWindow window(&engine);
    if (!underTestHarness) {
        window.setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&delegate.appState())},
                                     {QStringLiteral("app"), QVariant::fromValue(&app)},
                                     {QStringLiteral("delegate"), QVariant::fromValue(&delegate)},
                                     {QStringLiteral("recorderPage"), recorderPage}});
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/App/RootView.qml")));
        if (window.status() == QQuickView::Error) {
            return 1;
        }
    }
    window.show();
    delegate.applicationDidFinishLaunching();

    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &AppDelegate::openURLs);
    if (!addresses.isEmpty()) {
        delegate.openURLs(addresses);
    }
    return QApplication::exec();
}

} // namespace qv
