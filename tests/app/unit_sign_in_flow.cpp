// Signing in and out through AppState against the stand-in web application, with a browser that
// follows the authorisation page's redirect (or, where a test says so, never comes back).

#include "AppTestSupport.h"
#include "tests/web/BrowserAnswer.h"

#include "tools/webapp/FakeWebApp.h"
#include "web/AppAuthError.h"
#include "web/RunToEnd.h"

#include <QProcess>
#include <QSignalSpy>

namespace qv {
namespace {

using dev::FakeWebApp;

class SignIn : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        m_oldBase = qgetenv("QUORVANE_WEB_BASE_URL");
        qputenv("QUORVANE_WEB_BASE_URL", QByteArray::fromStdString(app.baseUrl()));
        AppAuthService::Services services;
        services.sessionStore = m_sessions;
        services.openBrowser = [this](QUrl url) {
            opened.push_back(url);
            if (browserThrows) {
                throw std::runtime_error("no browser here");
            }
            if (browserFollows) {
                follow(url);
            }
            return test::browserAnswer(true);
        };
        state = std::make_unique<AppState>(std::make_shared<PreferenceStore>(storePath()),
                                           AppAuthService(services), true);
    }
    void TearDown() override {
        state.reset();
        for (auto& process : browsers) {
            process->waitForFinished(30000);
        }
        qputenv("QUORVANE_WEB_BASE_URL", m_oldBase);
        StateFixture::TearDown();
    }

    // What a browser does with the page: follows its redirect back to the listener.
    void follow(const QUrl& url) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("curl"),
                       {QStringLiteral("--silent"), QStringLiteral("--location"),
                        QStringLiteral("--max-time"), QStringLiteral("30"), QStringLiteral("--noproxy"),
                        QStringLiteral("*"), QStringLiteral("--output"), QStringLiteral("/dev/null"),
                        url.toString()});
        browsers.push_back(std::move(process));
    }

    std::size_t starts() const { return app.requests("POST", "/api/auth/native/start").size(); }

    FakeWebApp app;
    std::unique_ptr<AppState> state;
    std::vector<QUrl> opened;
    std::vector<std::unique_ptr<QProcess>> browsers;
    bool browserFollows = true;
    bool browserThrows = false;
    QByteArray m_oldBase;
};

TEST_F(SignIn, ASuccessfulSignInKeepsTheSessionAndResetsTheFlags) {
    QSignalSpy authenticating(state->account(), &AppAccount::isAuthenticatingChanged);
    state->account()->setAuthError(QStringLiteral("an earlier failure"));
    state->account()->signIn();
    EXPECT_TRUE(state->account()->isAuthenticating());
    EXPECT_FALSE(state->account()->authError());
    ASSERT_TRUE(test::processUntil([&] { return state->account()->isSignedIn(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(state->account()->isAuthenticating());
    EXPECT_FALSE(state->account()->authError());
    EXPECT_EQ(state->account()->authSession()->user.email, QStringLiteral("dev@quorvane.test"));
    EXPECT_EQ(authenticating.count(), 2);
    EXPECT_TRUE(m_sessions->value.has_value());
}

TEST_F(SignIn, PressingAgainRestartsAndTheFirstAttemptLeavesNoTraceOrFlags) {
    browserFollows = false;
    state->account()->signIn();
    ASSERT_TRUE(test::processUntil([&] { return opened.size() == 1; }));
    state->account()->signIn();
    ASSERT_TRUE(test::processUntil([&] { return opened.size() == 2; }));
    // The first attempt's cancellation arrives after the second began: it must not clear its flags.
    test::processUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(state->account()->isAuthenticating());
    EXPECT_FALSE(state->account()->authError());
    EXPECT_EQ(starts(), 2u);
    // The second page is followed; the first one's listener is closed.
    follow(opened[1]);
    ASSERT_TRUE(test::processUntil([&] { return state->account()->isSignedIn(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(state->account()->isAuthenticating());
    EXPECT_FALSE(state->account()->authError());
}

TEST_F(SignIn, FailuresShowTheirOwnTextOrTheGeneralOne) {
    app.setAuthorizeBehaviour({std::nullopt, std::string("access_denied"), std::string("You said no.")});
    state->account()->signIn();
    ASSERT_TRUE(
        test::processUntil([&] { return !state->account()->isAuthenticating(); }, std::chrono::seconds(30)));
    EXPECT_EQ(state->account()->authError(), QStringLiteral("You said no."));
    EXPECT_FALSE(state->account()->isSignedIn());

    // An error without a description of its own.
    browserThrows = true;
    state->account()->signIn();
    ASSERT_TRUE(
        test::processUntil([&] { return !state->account()->isAuthenticating(); }, std::chrono::seconds(30)));
    EXPECT_EQ(state->account()->authError(), QStringLiteral("Quorvane couldn't complete sign-in."));
}

TEST_F(SignIn, TheShareIsRefusedWhileASignInRunsAndASignInJoinsTheSharesOwn) {
    browserFollows = false;
    state->account()->signIn();
    try {
        runToEnd(state->account()->ensureSignedIn(), std::chrono::seconds(10));
        ADD_FAILURE() << "the share got a session while a sign-in ran";
    } catch (const AppAuthError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Quorvane is already signing in."));
    }
    state->account()->cancelSignIn();
    EXPECT_FALSE(state->account()->isAuthenticating());

    // The share's own sign-in: pressing "Sign In" meanwhile opens no second listener or page.
    browserFollows = true;
    const std::size_t before = starts();
    std::optional<AppAuthSession> shared;
    [](AppState* s, std::optional<AppAuthSession>* out) -> QCoro::Task<void> {
        QCoro::Task<AppAuthSession> ensure = s->account()->ensureSignedIn();
        *out = co_await ensure;
    }(state.get(), &shared);
    EXPECT_TRUE(state->account()->isAuthenticating());
    state->account()->signIn();
    ASSERT_TRUE(test::processUntil([&] { return shared.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(starts(), before + 1);
    EXPECT_EQ(state->account()->authSession(), shared);
    EXPECT_FALSE(state->account()->isAuthenticating());

    // With an unexpired session the share gets it at once, without a request.
    EXPECT_EQ(runToEnd(state->account()->ensureSignedIn(), std::chrono::seconds(5)), *shared);
    EXPECT_EQ(starts(), before + 1);
}

TEST_F(SignIn, AnExpiredSessionMakesTheShareSignInAgain) {
    AppAuthSession old = test::sampleSession();
    old.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-5);
    state->account()->setAuthSession(old);
    const AppAuthSession renewed = runToEnd(state->account()->ensureSignedIn(), std::chrono::seconds(30));
    EXPECT_NE(renewed.token, old.token);
    EXPECT_EQ(state->account()->authSession(), renewed);
}

TEST_F(SignIn, SignOutClearsTheSessionEvenWhenTheWebAppIsGone) {
    state->account()->signIn();
    ASSERT_TRUE(test::processUntil([&] { return state->account()->isSignedIn(); }, std::chrono::seconds(30)));
    app.stop();
    runToEnd(state->account()->signOut(), std::chrono::seconds(90));
    EXPECT_FALSE(state->account()->isSignedIn());
    EXPECT_FALSE(state->account()->authError());
    EXPECT_FALSE(m_sessions->value.has_value());
}

// A web application that holds the logout request: the sign-out shows that it runs, waits no longer than
// its limit, and then ends the local session all the same; asking again meanwhile starts nothing new.
TEST_F(SignIn, ASignOutThatTheWebAppHoldsShowsAndStillEnds) {
    AppAuthService::Services services;
    services.sessionStore = m_sessions;
    services.requestTimeout = std::chrono::seconds(2);
    AppState signingOut(std::make_shared<PreferenceStore>(storePath()), AppAuthService(services), true);
    signingOut.account()->setAuthSession(test::sampleSession());
    m_sessions->value = encodeStoredSession(test::sampleSession());
    dev::Injection held;
    held.method = "POST";
    held.pathPrefix = "/api/auth/native/logout";
    held.kind = dev::Injection::Kind::stall;
    held.stall = std::chrono::seconds(60);
    app.inject(held);
    QSignalSpy shown(signingOut.account(), &AppAccount::isSigningOutChanged);
    signingOut.account()->startSignOut();
    EXPECT_TRUE(signingOut.account()->isSigningOut());
    signingOut.account()->startSignOut();
    ASSERT_TRUE(
        test::processUntil([&] { return !signingOut.account()->isSignedIn(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(signingOut.account()->isSigningOut());
    EXPECT_EQ(shown.count(), 2);
    EXPECT_FALSE(m_sessions->value.has_value());
    EXPECT_EQ(app.requests("POST", "/api/auth/native/logout").size(), 1u);
    app.clearInjections();
}

// Cancelling while the start request is on its way ends the attempt quietly (this crashed when the
// cancellation unwound the sign-in through the cancelling call).
TEST_F(SignIn, CancellingWhileTheStartRequestRunsEndsQuietly) {
    browserFollows = false;
    state->account()->signIn();
    state->account()->cancelSignIn();
    EXPECT_FALSE(state->account()->isAuthenticating());
    test::processUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(state->account()->isAuthenticating());
    EXPECT_FALSE(state->account()->authError());
    EXPECT_TRUE(opened.empty());
}

// Cancelling straight away while the web application holds the start request, and while the browser
// has the page: each attempt ends quietly and once (its late end changes no flag), and a new attempt
// after them signs in.
TEST_F(SignIn, CancellingWhileTheWebAppOrTheBrowserHasTheAttemptEndsQuietly) {
    browserFollows = false;
    QSignalSpy authenticating(state->account(), &AppAccount::isAuthenticatingChanged);
    QSignalSpy errors(state->account(), &AppAccount::authErrorChanged);
    dev::Injection held;
    held.method = "POST";
    held.pathPrefix = "/api/auth/native/start";
    held.kind = dev::Injection::Kind::stall;
    held.stall = std::chrono::seconds(5);
    app.inject(held);
    state->account()->signIn();
    ASSERT_TRUE(test::processUntil([&] { return starts() == 1; }));
    state->account()->cancelSignIn();
    EXPECT_FALSE(state->account()->isAuthenticating());

    state->account()->signIn();
    ASSERT_TRUE(test::processUntil([&] { return opened.size() == 1; }));
    state->account()->cancelSignIn();
    EXPECT_FALSE(state->account()->isAuthenticating());
    test::processUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(authenticating.count(), 4); // on and off, twice
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(state->account()->isSignedIn());

    browserFollows = true;
    state->account()->signIn();
    ASSERT_TRUE(test::processUntil([&] { return state->account()->isSignedIn(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(state->account()->isAuthenticating());
    EXPECT_FALSE(state->account()->authError());
}

} // namespace
} // namespace qv
