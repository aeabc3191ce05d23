// The real program against the stand-in web application (qv-webapp-dev) with a browser script that
// follows the authorisation page's redirect: clicking "Sign In" reaches the onboarding, its pages lead to
// the recorder, a restart goes straight to the recorder, and a refused sign-in shows its text.

#include "ProgramTestSupport.h"

#include <QFile>
#include <QProcess>

namespace qv {
namespace {

using namespace std::chrono_literals;
// The program tests' helpers (ProgramTestSupport.h, DesktopTools.h) by their short names.
using namespace test;

const QString kWebApp = QStringLiteral(QV_WEBAPP_DEV);

// The panels' button plates are lighter than the black panel; text sits in the middle, so the plates
// are looked at near their left end.
bool plateAt(const QImage& image, int y) {
    const QColor c = image.pixelColor(30, y);
    return c.lightness() >= 18 && c.lightness() <= 90;
}

bool hasColour(const QImage& image, const std::function<bool(QColor)>& wanted) {
    for (int y = 40; y < image.height() - 60; y += 1) {
        for (int x = 0; x < image.width(); x += 1) {
            if (wanted(image.pixelColor(x, y))) {
                return true;
            }
        }
    }
    return false;
}

bool isOrange(QColor c) {
    return c.red() > 180 && c.green() > 100 && c.green() < 175 && c.blue() < 70;
}
bool isRecordRed(QColor c) {
    return c.red() > 200 && c.green() < 110 && c.blue() < 100;
}
bool isRecorder(const QImage& image) {
    // The camera area's placeholder of the recorder window.
    return near(image.pixelColor(145, 150), QColor(37, 37, 44), 4);
}
// The sign-in screen at rest: one plate at the bottom, nothing red or orange, the dark panel.
bool isSignInReady(const QImage& image) {
    return near(image.pixelColor(145, 60), QColor(0, 0, 0), 12) && plateAt(image, 398) &&
           !plateAt(image, 350) && !hasColour(image, isRecordRed);
}
// "Signing in…": the button moved up above the restart link.
bool isSigningIn(const QImage& image) {
    return plateAt(image, 368) && !plateAt(image, 410);
}
bool isWelcome(const QImage& image) {
    return hasColour(image, isRecordRed) && plateAt(image, 398);
}
// A permission page without a skip link.
bool isPermissionPage(const QImage& image) {
    return near(image.pixelColor(145, 60), QColor(0, 0, 0), 12) && !hasColour(image, isRecordRed) &&
           plateAt(image, 398) && !plateAt(image, 350);
}
// The consent question: two plates, "Allow" above "Don't Allow".
bool isConsentQuestion(const QImage& image) {
    return plateAt(image, 350) && plateAt(image, 398);
}

class SignInFlow : public test::ProgramFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
        test::nameSoundServer(m_environment);
        // The fake browser: waits a moment (so "Signing in…" can be seen), then follows the redirect
        // from the authorisation page back to Quorvane's listener.
        const QString script = m_home.filePath(QStringLiteral("browser.sh"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nsleep 2\n"
                   "exec curl --silent --location --max-time 30 --noproxy '*' --output /dev/null \"$1\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment.insert(QStringLiteral("BROWSER"), script);
        forgetStoredSession();
    }

    void TearDown() override {
        ProgramFixture::TearDown();
        test::stopProcess(m_webApp);
        forgetStoredSession();
    }

    // The program keeps its session in the desktop's keyring; no test leaves one behind for the next.
    void forgetStoredSession() {
        runTool(QStringLiteral("secret-tool"),
                {QStringLiteral("clear"), QStringLiteral("server"), QStringLiteral("Quorvane"),
                 QStringLiteral("user"), QStringLiteral("QVAuthSession")},
                m_environment);
    }

    void startWebApp(const QStringList& arguments = {}) {
        m_webApp = std::make_unique<QProcess>();
        m_webApp->setProcessChannelMode(QProcess::SeparateChannels);
        m_webApp->start(kWebApp, arguments);
        ASSERT_TRUE(m_webApp->waitForReadyRead(10000)) << "qv-webapp-dev did not start";
        const QString base = QString::fromUtf8(m_webApp->readLine()).trimmed();
        ASSERT_TRUE(base.startsWith(QStringLiteral("http://127.0.0.1:"))) << base.toStdString();
        m_environment.insert(QStringLiteral("QUORVANE_WEB_BASE_URL"), base);
    }

    // Screenshots into `name` until `ready` holds; returns whether it did.
    bool shows(const QString& id, const QString& name, const std::function<bool(const QImage&)>& ready,
               std::chrono::milliseconds limit = 30s) {
        return !test::screenshotWhen(id, screenshotPath(name), ready, limit).isNull() &&
               ready(screenshot(id, screenshotPath(name)));
    }

    // Like shows(), and the picture saved once the window has stopped changing: a screen that comes in
    // with a cross-fade or a slide is looked at when it is done.
    bool showsSettled(const QString& id, const QString& name, const std::function<bool(const QImage&)>& ready,
                      std::chrono::milliseconds limit = 30s) {
        return !test::screenshotSettled(id, screenshotPath(name), ready, limit).isNull();
    }

    // Clicks at (x, y) until the window shows what `reached` looks for (a click can be lost while the
    // window manager still places or focuses the window); `settled` waits for the screen to come to rest
    // before it is saved (not for a screen with a spinner, which never does).
    bool clickUntil(const QString& id, int x, int y, const QString& name,
                    const std::function<bool(const QImage&)>& reached, bool settled = false) {
        return ProgramFixture::clickUntil(
            id, x, y,
            [&] { return settled ? showsSettled(id, name, reached, 3s) : shows(id, name, reached, 3s); },
            40s);
    }

    std::unique_ptr<QProcess> m_webApp;
};

TEST_F(SignInFlow, SignInLeadsThroughTheOnboardingToTheRecorderAndARestartSkipsBoth) {
    startWebApp();
    QString id = startQuorvane();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(shows(id, QStringLiteral("signin-ready"), isSignInReady));

    // "Sign In": the button turns to "Signing in…" with the restart link while the browser works.
    ASSERT_TRUE(clickUntil(id, 145, 398, QStringLiteral("signin-signing-in"), isSigningIn));
    // The browser comes back, the session is kept, and the onboarding's welcome page shows.
    ASSERT_TRUE(showsSettled(id, QStringLiteral("onboarding-welcome"), isWelcome, 60s));

    // On the harness the X server, the sound server and the (absent) cameras all grant; only the
    // consent to record input is still missing, so "Continue" opens its page.
    ASSERT_TRUE(clickUntil(id, 145, 398, QStringLiteral("onboarding-accessibility"), isPermissionPage, true));
    // "Allow" asks the consent question; "Don't Allow" leaves the page with its guidance.
    ASSERT_TRUE(clickUntil(id, 145, 398, QStringLiteral("consent-question"), isConsentQuestion, true));
    ASSERT_TRUE(
        clickUntil(id, 145, 398, QStringLiteral("onboarding-accessibility-denied"), isPermissionPage, true));
    // "Open Settings" asks again; "Allow" grants, and with nothing pending the recorder shows.
    ASSERT_TRUE(clickUntil(id, 145, 398, QStringLiteral("consent-question-again"), isConsentQuestion, true));
    ASSERT_TRUE(clickUntil(id, 145, 350, QStringLiteral("recorder-after-onboarding"), isRecorder));

    // A new start finds the stored session and the finished onboarding: the recorder at once.
    test::stopProcess(m_quorvane);
    id = startQuorvane();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(shows(id, QStringLiteral("recorder-after-restart"), isRecorder, 60s));
}

TEST_F(SignInFlow, ARefusedSignInShowsTheWebApplicationsText) {
    startWebApp({QStringLiteral("--deny-sign-in"), QStringLiteral("The test refused this sign-in.")});
    const QString id = startQuorvane();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(shows(id, QStringLiteral("signin-ready-2"), isSignInReady));
    ASSERT_TRUE(clickUntil(id, 145, 398, QStringLiteral("signin-failed"), [](const QImage& image) {
        return hasColour(image, isOrange) && plateAt(image, 398);
    }));
}

} // namespace
} // namespace qv
