// The sign-in screen, the onboarding pages and the consent question inside this process, drawn by the
// real root view over an AppState whose sign-in talks to the stand-in web application.

#include "AppTestSupport.h"
#include "tests/support/DesktopTools.h"
#include "tests/web/BrowserAnswer.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/QuorvaneApp.h"
#include "tests/support/HostileServer.h"
#include "tests/web/FakeWebAppSupport.h"
#include "tools/webapp/FakeWebApp.h"
#include "web/RunToEnd.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QThreadPool>

#include <nlohmann/json.hpp>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::processUntil;

class SignInScreen : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        m_oldBase = qgetenv("QUORVANE_WEB_BASE_URL");
        qputenv("QUORVANE_WEB_BASE_URL", QByteArray::fromStdString(m_webApp.baseUrl()));
        AppAuthService::Services services;
        services.sessionStore = m_sessions;
        // A browser that is never finished: the sign-in stays running until the test ends it.
        services.openBrowser = [this](QUrl) {
            ++m_pagesOpened;
            return test::browserAnswer(true);
        };
        m_store = std::make_shared<PreferenceStore>(storePath());
        m_delegate = std::make_unique<AppDelegate>(m_store, AppAuthService(services), true);
        state().setPermissionProbes(
            {[this] { return m_screen; }, [this] { return m_camera; }, [this] { return m_microphone; }});
        m_screen.serverAnswered = true;
        m_screen.monitorCount = 1;
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<MainWindow>(m_engine.get());
        m_app = std::make_unique<QuorvaneApp>(m_store);
        m_window->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state())},
                                        {QStringLiteral("app"), QVariant::fromValue(m_app.get())}});
        m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/App/RootView.qml")));
        ASSERT_EQ(m_window->status(), QQuickView::Ready)
            << m_window->errors().value(0).toString().toStdString();
        m_delegate->adoptMainWindow(m_window.get());
        m_window->show();
        ASSERT_TRUE(processUntil([&] { return m_window->isExposed(); }, 30s));
    }

    void TearDown() override {
        // A refresh still in flight runs its probes on the pool, and they read this fixture.
        QThreadPool::globalInstance()->waitForDone();
        m_window.reset();
        m_engine.reset();
        m_app.reset();
        m_delegate.reset();
        qputenv("QUORVANE_WEB_BASE_URL", m_oldBase);
    }

    AppState& state() { return m_delegate->appState(); }
    QObject* item(const char* name) {
        return m_window->rootObject()->findChild<QObject*>(QLatin1String(name));
    }
    QString screen() { return m_window->rootObject()->property("screen").toString(); }
    // A real click in the middle of the item.
    void click(QObject* object) {
        auto* quickItem = qobject_cast<QQuickItem*>(object);
        ASSERT_TRUE(quickItem);
        const QPointF centre =
            quickItem->mapToScene(QPointF(quickItem->width() / 2, quickItem->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void settle() {
        processUntil([] { return false; }, 900ms);
    }
    QImage shot(const QString& name) {
        settle();
        QImage image = m_window->grabWindow();
        image.save(test::screenshotPath(name));
        return image;
    }

    dev::FakeWebApp m_webApp;
    QByteArray m_oldBase;
    int m_pagesOpened = 0;
    ScreenCaptureSupport m_screen;
    CameraAccess m_camera;
    SoundServerAccess m_microphone{SoundServerAccess::Status::answers, {}};
    std::shared_ptr<PreferenceStore> m_store;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QuorvaneApp> m_app;
};

TEST_F(SignInScreen, ShowsReadyFailedAndSigningInFromAppState) {
    ASSERT_EQ(screen(), QStringLiteral("signIn"));
    QObject* button = item("signInButton");
    QObject* message = item("signInMessage");
    QObject* restart = item("restartSignIn");
    ASSERT_TRUE(button && message && restart);

    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Sign In"));
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Required to record and share clips."));
    EXPECT_FALSE(restart->property("visible").toBool());
    shot(QStringLiteral("signin-screen-ready"));

    // An empty error is no error.
    state().account()->setAuthError(QString());
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Required to record and share clips."));

    // A long failure wraps in orange inside the side paddings.
    const QString failure = QStringLiteral("Quorvane couldn't verify the sign-in response. Please try again. "
                                           "The web application answered with something unexpected.");
    state().account()->setAuthError(failure);
    EXPECT_EQ(message->property("text").toString(), failure);
    const QColor orange = message->property("color").value<QColor>();
    EXPECT_GT(orange.red(), 240);
    EXPECT_LT(orange.blue(), 10);
    EXPECT_GT(message->property("lineCount").toInt(), 2);
    shot(QStringLiteral("signin-screen-failed"));

    // "Sign In" starts the sign-in: progress, a disabled button and the restart link.
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(processUntil([&] { return m_pagesOpened == 1; }, 30s));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Signing in…"));
    EXPECT_FALSE(button->property("enabled").toBool());
    EXPECT_TRUE(restart->property("visible").toBool());
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Required to record and share clips."));
    shot(QStringLiteral("signin-screen-signing-in"));

    // The link restarts: a fresh page, still signing in, no error.
    click(restart);
    ASSERT_TRUE(processUntil([&] { return m_pagesOpened == 2; }, 30s));
    processUntil([] { return false; }, 300ms);
    EXPECT_TRUE(state().account()->isAuthenticating());
    EXPECT_FALSE(state().account()->authError());
    state().account()->cancelSignIn();
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Sign In"));
}

// The web application's refusal is its text, shown as text: markup in it is neither laid out nor
// fetched (an image address in it is never asked for, a font size never applied).
TEST_F(SignInScreen, ARefusalInMarkupIsShownAsItsText) {
    test::HostileServer images([](test::HostileConnection& c) { c.readRequest(); });
    const QString markup = QStringLiteral("<font size=7>Big</font><img src=\"%1/pixel.png\"><b>bold</b>")
                               .arg(QString::fromStdString(images.baseUrl()));
    m_webApp.inject(test::failWith("POST", "/api/auth/native/start", 500,
                                   nlohmann::json{{"error", markup.toStdString()}}.dump()));
    QObject* message = item("signInMessage");
    ASSERT_TRUE(message);
    QMetaObject::invokeMethod(item("signInButton"), "clicked");
    ASSERT_TRUE(processUntil([&] { return state().account()->authError().has_value(); }, 30s));
    EXPECT_EQ(state().account()->authErrorText(), markup);
    EXPECT_EQ(message->property("text").toString(), markup);
    EXPECT_EQ(message->property("textFormat").toInt(), Qt::PlainText);
    // Its letters, markup included, take more than one line; laid out as markup, one would do.
    EXPECT_GE(message->property("lineCount").toInt(), 2);
    shot(QStringLiteral("signin-screen-refusal-in-markup"));
    images.stop();
    EXPECT_EQ(images.connections(), 0) << "an address in the text was fetched";
}

TEST_F(SignInScreen, OnboardingPagesAndTheConsentQuestion) {
    m_camera.refusedNodes = {"/dev/video0"};
    state().account()->setAuthSession(test::sampleSession());
    ASSERT_EQ(screen(), QStringLiteral("onboarding"));
    QObject* title = item("onboardingTitle");
    QObject* button = item("onboardingButton");
    QObject* skip = item("skipPermission");
    ASSERT_TRUE(title && button && skip);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Quorvane"));
    shot(QStringLiteral("onboarding-screen-welcome"));

    ASSERT_TRUE(processUntil([&] { return state().permissions()->permissionSummaries().size() == 4; }, 30s));
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(processUntil(
        [&] { return title->property("text").toString() == QStringLiteral("Enable Accessibility"); }, 10s));
    shot(QStringLiteral("onboarding-screen-accessibility"));

    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(processUntil([&] { return state().permissions()->isAskingInputConsent(); }, 10s));
    shot(QStringLiteral("onboarding-screen-consent-question"));
    QMetaObject::invokeMethod(item("allowInputRecording"), "clicked");

    ASSERT_TRUE(processUntil(
        [&] { return title->property("text").toString() == QStringLiteral("Enable Camera"); }, 10s));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Retry"));
    EXPECT_TRUE(skip->property("visible").toBool());
    shot(QStringLiteral("onboarding-screen-camera-denied"));

    click(skip);
    ASSERT_TRUE(processUntil([&] { return screen() == QStringLiteral("recorder"); }, 10s));
    shot(QStringLiteral("onboarding-screen-done"));
    EXPECT_TRUE(m_app->hasCompletedOnboarding());

    // Signing out returns to the sign-in screen.
    runToEnd(state().account()->signOut(), std::chrono::seconds(60));
    EXPECT_EQ(screen(), QStringLiteral("signIn"));
    shot(QStringLiteral("signin-screen-after-sign-out"));
}

TEST_F(SignInScreen, ScreenRecordingAndMicrophonePagesSayWhatIsMissing) {
    m_screen.missingExtensions = {"DAMAGE"};
    m_microphone = {SoundServerAccess::Status::notAnswering, "Connection refused"};
    m_store->setBoolean(QStringLiteral("inputRecordingConsent"), true);
    state().account()->setAuthSession(test::sampleSession());
    ASSERT_EQ(screen(), QStringLiteral("onboarding"));
    QObject* title = item("onboardingTitle");
    QObject* text = item("onboardingText");
    QObject* button = item("onboardingButton");
    QObject* skip = item("skipPermission");
    ASSERT_TRUE(title && text && button && skip);
    ASSERT_TRUE(processUntil([&] { return state().permissions()->permissionSummaries().size() == 4; }, 30s));

    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(processUntil(
        [&] { return title->property("text").toString() == QStringLiteral("Enable Screen Recording"); },
        10s));
    EXPECT_TRUE(text->property("text").toString().contains(QStringLiteral("DAMAGE")));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Retry"));
    EXPECT_FALSE(skip->property("visible").toBool()) << "screen recording cannot be skipped";
    shot(QStringLiteral("onboarding-screen-screen-recording"));

    // The X server gains the extension: "Retry" finds it and the microphone page follows.
    m_screen.missingExtensions.clear();
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(processUntil(
        [&] { return title->property("text").toString() == QStringLiteral("Enable Microphone"); }, 10s));
    EXPECT_TRUE(text->property("text").toString().contains(QStringLiteral("sound server")));
    EXPECT_TRUE(skip->property("visible").toBool());
    shot(QStringLiteral("onboarding-screen-microphone"));

    // The sound server comes up: "Retry" ends the onboarding.
    m_microphone = {SoundServerAccess::Status::answers, {}};
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(processUntil([&] { return screen() == QStringLiteral("recorder"); }, 10s));
}

} // namespace
} // namespace qv
