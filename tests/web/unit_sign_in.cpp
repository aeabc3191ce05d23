// Native sign-in and sign-out against the stand-in web application, with a fake browser (a script that
// follows the authorisation page's redirect with curl) started through $BROWSER.

#include "BrowserAnswer.h"
#include "FakeWebAppSupport.h"
#include "RawHttpClient.h"
#include "WebTestSupport.h"

#include "tools/webapp/FakeWebApp.h"
#include "web/AppAuthError.h"
#include "web/AppAuthService.h"
#include "web/AuthSessionStore.h"
#include "web/BrowserLauncher.h"
#include "web/NetworkError.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace qv {
namespace {

using dev::FakeWebApp;
using test::MemorySessionStore;
using test::runTask;
using test::ScopedEnv;

struct SignInFixture : ::testing::Test {
    QTemporaryDir folder;
    FakeWebApp app;
    std::shared_ptr<MemorySessionStore> store = std::make_shared<MemorySessionStore>();
    std::optional<ScopedEnv> base;
    std::optional<ScopedEnv> browser;
    std::optional<QString> deviceName = QStringLiteral("Test Machine");
    std::function<QCoro::Task<bool>(QUrl)> openBrowser = [](QUrl url) { return openInDefaultBrowser(url); };
    QString browserLog;

    void SetUp() override {
        test::application();
        ASSERT_TRUE(folder.isValid());
        base.emplace("QUORVANE_WEB_BASE_URL", app.baseUrl());
        // The fake browser: follows the redirect from the authorisation page to our listener, like a
        // browser would, and notes the address it was given.
        browserLog = folder.filePath("browser.log");
        const QString script = folder.filePath("browser.sh");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(
                       "#!/bin/sh\n"
                       "echo \"$1\" >> '%1'\n"
                       "curl --silent --location --max-time 30 --noproxy '*' --output /dev/null --write-out "
                       "'%{http_code}\\n' \"$1\" >> '%1.status'\n")
                       .arg(browserLog)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        browser.emplace("BROWSER", script.toStdString());
    }

    AppAuthService service() {
        AppAuthService::Services services;
        services.sessionStore = store;
        services.deviceName = [this] { return deviceName; };
        services.openBrowser = [this](QUrl url) { return openBrowser(std::move(url)); };
        return AppAuthService(services);
    }

    AppAuthError signInFailure() {
        try {
            runTask(service().signIn());
        } catch (const AppAuthError& error) {
            return error;
        }
        ADD_FAILURE() << "sign-in did not fail with AppAuthError";
        return AppAuthError(AppAuthError::Kind::invalidResponse);
    }

    nlohmann::json startBody() {
        const auto starts = app.requests("POST", "/api/auth/native/start");
        EXPECT_EQ(starts.size(), 1u);
        return starts.empty() ? nlohmann::json() : nlohmann::json::parse(starts.front().body);
    }
};

TEST_F(SignInFixture, SignsInThroughTheBrowser) {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const AppAuthSession session = runTask(service().signIn());
    EXPECT_EQ(session.user, (AppAuthUser{"user-1", "dev@quorvane.test", "Quorvane Developer"}));
    EXPECT_EQ(app.activeTokens(), std::vector<std::string>{session.token.toStdString()});
    EXPECT_GT(session.expiresAt, before.addDays(29));
    EXPECT_LT(session.expiresAt, before.addDays(31));
    ASSERT_TRUE(store->value);
    EXPECT_EQ(decodeStoredSession(*store->value), session);
    EXPECT_EQ(runTask(service().loadStoredSession()), session);

    // Start: JSON with the listener's address and the device name, no authorisation.
    const auto start = app.requests("POST", "/api/auth/native/start").at(0);
    EXPECT_EQ(start.header("content-type"), "application/json");
    EXPECT_FALSE(start.hasHeader("authorization"));
    const nlohmann::json body = nlohmann::json::parse(start.body);
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body["deviceName"], "Test Machine");
    const std::string redirect = body["redirectUri"];
    EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
    EXPECT_EQ(redirect.substr(redirect.size() - 14), "/auth/callback");

    // The browser was given the authorisation page.
    QFile log(browserLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().startsWith(QByteArray::fromStdString(app.baseUrl() + "/authorize?state=")));

    // Complete: code and state of the callback.
    const auto complete = app.requests("POST", "/api/auth/native/complete").at(0);
    EXPECT_EQ(complete.header("content-type"), "application/json");
    EXPECT_FALSE(complete.hasHeader("authorization"));
    const nlohmann::json completeBody = nlohmann::json::parse(complete.body);
    EXPECT_EQ(completeBody.size(), 2u);
    EXPECT_TRUE(completeBody["code"].is_string());
    EXPECT_TRUE(completeBody["state"].is_string());
}

TEST_F(SignInFixture, UnknownDeviceNameIsLeftOut) {
    deviceName.reset();
    runTask(service().signIn());
    const nlohmann::json body = startBody();
    EXPECT_FALSE(body.contains("deviceName"));
    EXPECT_TRUE(body.contains("redirectUri"));
}

// What a sign-in that was cancelled at some moment came to.
struct CancelledRun {
    int ends = 0;
    bool endedInsideCancel = false;
    std::optional<AppAuthSession> session;
    std::exception_ptr failure;
};

// Awaits a sign-in as its owner would, and then lets go of what the owner kept for it (`ended`).
QCoro::Task<void> observeSignIn(QCoro::Task<AppAuthSession> signIn, CancelledRun& run,
                                const bool& insideCancel, std::function<void()> ended) {
    try {
        run.session = co_await signIn;
    } catch (...) {
        run.failure = std::current_exception();
    }
    ++run.ends;
    run.endedInsideCancel = insideCancel;
    ended();
}

// A callback whose state is not the attempt's is refused in the browser and changes nothing: the sign-in
// goes on waiting for its own callback (here until it is cancelled), and no code is exchanged.
TEST_F(SignInFixture, StateMismatchSendsNoCompleteRequest) {
    dev::AuthorizeBehaviour forged;
    forged.stateOverride = "forged";
    app.setAuthorizeBehaviour(forged);
    CancellationToken cancel;
    CancelledRun run;
    bool insideCancel = false;
    const QCoro::Task<void> observing = observeSignIn(service().signIn(&cancel), run, insideCancel, [] {});
    QFile answers(browserLog + ".status");
    ASSERT_TRUE(test::processUntil([&] { return answers.exists() && answers.size() > 0; }));
    ASSERT_TRUE(answers.open(QIODevice::ReadOnly));
    EXPECT_EQ(answers.readAll().trimmed(), "400") << "the browser was not told";
    // The listener answers a forged callback without settling anything, so nothing can be pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(run.ends, 0) << "the forged callback ended the sign-in";
    cancel.cancel();
    ASSERT_TRUE(test::processUntil([&] { return run.ends > 0; }));
    EXPECT_TRUE(app.requests("POST", "/api/auth/native/complete").empty());
    EXPECT_FALSE(store->value);
}

TEST_F(SignInFixture, CallbackErrorsReachTheUser) {
    dev::AuthorizeBehaviour denied;
    denied.error = "access_denied";
    app.setAuthorizeBehaviour(denied);
    EXPECT_EQ(signInFailure().message(), "access_denied");
    denied.errorDescription = "You declined the sign-in.";
    app.setAuthorizeBehaviour(denied);
    EXPECT_EQ(signInFailure().message(), "You declined the sign-in.");
    EXPECT_TRUE(app.requests("POST", "/api/auth/native/complete").empty());
}

struct StatusCase {
    const char* path;
    int status;
    std::string body;
    QString message;
};

TEST_F(SignInFixture, FailedStatusesGiveTheirTexts) {
    const StatusCase cases[] = {
        {"/api/auth/native/start", 404, R"({"error":"nope"})",
         "Quorvane sign-in isn't available on the configured web app yet."},
        {"/api/auth/native/start", 500, R"({"error":"Down for maintenance"})", "Down for maintenance"},
        {"/api/auth/native/start", 503, "<html>busy</html>", "Quorvane sign-in failed."},
        {"/api/auth/native/start", 400, R"({"message":"x"})", "Quorvane sign-in failed."},
        {"/api/auth/native/start", 400, R"({"error":42})", "Quorvane sign-in failed."},
        {"/api/auth/native/start", 400, R"({"error":""})", ""},
        {"/api/auth/native/complete", 500, R"({"error":"  Code expired  "})", "  Code expired  "},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.body);
        app.inject(test::failWith("POST", c.path, c.status, c.body));
        const AppAuthError error = signInFailure();
        EXPECT_EQ(error.kind(), AppAuthError::Kind::authenticationFailed);
        EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_FALSE(store->value);
}

TEST_F(SignInFixture, ExpiryFormsOfTheCompleteResponse) {
    app.setExpiresAtJson(R"("2031-05-06T07:08:09Z")");
    EXPECT_EQ(runTask(service().signIn()).expiresAt, QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC));
    app.setExpiresAtJson(R"("2031-05-06T09:08:09.123456789+02:00")");
    EXPECT_EQ(runTask(service().signIn()).expiresAt,
              QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9, 123), Qt::UTC));

    store->value.reset();
    for (const char* bad : {"1999999999", R"("2031-05-06")", R"("tomorrow")"}) {
        SCOPED_TRACE(bad);
        app.setExpiresAtJson(std::string(bad));
        EXPECT_EQ(signInFailure().kind(), AppAuthError::Kind::invalidResponse);
    }
    EXPECT_FALSE(store->value);
}

TEST_F(SignInFixture, UnreadableStartResponses) {
    const std::string bodies[] = {
        R"js({"authorizationUrl":"javascript:alert(1)","state":"s"})js",
        R"({"authorizationUrl":"file:///etc/passwd","state":"s"})",
        R"({"authorizationUrl":"http://127.0.0.1/authorize"})",
        R"({"authorizationUrl":5,"state":"s"})",
        "not json",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        int opened = 0;
        openBrowser = [&](QUrl) { return test::browserAnswer(++opened > 0); };
        app.inject(test::failWith("POST", "/api/auth/native/start", 200, body));
        EXPECT_EQ(signInFailure().kind(), AppAuthError::Kind::invalidResponse);
        EXPECT_EQ(opened, 0);
    }
}

TEST_F(SignInFixture, BrowserThatDoesNotOpenEndsTheListener) {
    QUrl given;
    openBrowser = [&](QUrl url) {
        given = url;
        return test::browserAnswer(false);
    };
    EXPECT_EQ(signInFailure().kind(), AppAuthError::Kind::browserLaunchFailed);
    const std::string redirect = startBody()["redirectUri"];
    const int port = std::stoi(redirect.substr(17, redirect.find('/', 17) - 17));
    EXPECT_LT(test::connectTo(port), 0) << "the listener still accepts connections";
}

TEST_F(SignInFixture, CancellingWhileWaitingForTheBrowser) {
    CancellationToken cancel;
    // A browser that never comes back; the sign-in is cancelled while it waits.
    openBrowser = [&cancel](QUrl) {
        QTimer::singleShot(100, &cancel, &CancellationToken::cancel);
        return test::browserAnswer(true);
    };
    try {
        runTask(service().signIn(&cancel));
        ADD_FAILURE() << "sign-in did not fail";
    } catch (const AppAuthError& error) {
        EXPECT_EQ(error.kind(), AppAuthError::Kind::authenticationFailed);
        EXPECT_EQ(error.message(), "Quorvane sign-in was cancelled.");
    }
}

// The moments at which the owner of a sign-in may cancel it, each by a plain call from its own code.
enum class CancelMoment {
    beforeItStarts,
    whileTheStartRequestIsQueued, // right after the call that began the sign-in
    whileTheStartRequestIsOnItsWay,
    whileWaitingForTheBrowser,
    whileTheCompleteRequestIsOnItsWay,
    whileTheSessionIsStored,
    afterItEnded,
};

struct CancelCase {
    CancelMoment moment;
    bool tokenDeletedAtOnce; // the owner drops its token right after cancelling
};

TEST_F(SignInFixture, CancellingDirectlyAtAnyMomentEndsTheSignInOnce) {
    // A cancellation may unwind nothing through the cancelling call: the owner's own state (its token,
    // the objects it is handling) must still be there when cancel() returns. The sign-in then ends
    // once, with the cancelled outcome of its moment, and leaves no request, listener or session.
    const CancelCase cases[] = {
        {CancelMoment::beforeItStarts, false},
        {CancelMoment::whileTheStartRequestIsQueued, false},
        {CancelMoment::whileTheStartRequestIsOnItsWay, false},
        {CancelMoment::whileTheStartRequestIsOnItsWay, true},
        {CancelMoment::whileWaitingForTheBrowser, false},
        {CancelMoment::whileWaitingForTheBrowser, true},
        {CancelMoment::whileTheSessionIsStored, false},
        {CancelMoment::whileTheSessionIsStored, true},
        // Last but one: the web application still answers the held request later and opens a session
        // for it, which nobody holds (the answer goes nowhere).
        {CancelMoment::whileTheCompleteRequestIsOnItsWay, false},
        {CancelMoment::afterItEnded, false},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.moment) * 2 + (c.tokenDeletedAtOnce ? 1 : 0));
        app.clearRequests();
        store->value.reset();
        const CancelMoment moment = c.moment;
        store->writeTakes = moment == CancelMoment::whileTheSessionIsStored ? std::chrono::milliseconds(500)
                                                                            : std::chrono::milliseconds(0);
        bool browserOpened = false;
        openBrowser = [&](QUrl url) {
            browserOpened = true;
            // While waiting for the browser, it never comes back.
            return moment == CancelMoment::whileWaitingForTheBrowser ? test::browserAnswer(true)
                                                                     : openInDefaultBrowser(url);
        };
        if (moment == CancelMoment::whileTheStartRequestIsOnItsWay) {
            app.inject(test::stall("POST", "/api/auth/native/start", std::chrono::seconds(5)));
        }
        if (moment == CancelMoment::whileTheCompleteRequestIsOnItsWay) {
            app.inject(test::stall("POST", "/api/auth/native/complete", std::chrono::seconds(5)));
        }
        const auto arrived = [this](const char* path) {
            return [this, path] { return !app.requests("POST", path).empty(); };
        };

        // The owner's token: deleted right after cancelling, or else when the sign-in has ended (once
        // it ended, the owner that cancels later keeps it until then).
        auto* token = new CancellationToken;
        const QPointer<CancellationToken> guard(token);
        const auto endOfSignIn = [&] {
            if (moment != CancelMoment::afterItEnded) {
                delete guard.data();
            }
        };
        bool insideCancel = false;
        const auto cancel = [&] {
            insideCancel = true;
            token->cancel();
            insideCancel = false;
            // The owner's state is as it was: here, the token it still holds.
            ASSERT_TRUE(guard) << "the token was deleted under its own cancel()";
            EXPECT_TRUE(guard->isCancelled());
            if (c.tokenDeletedAtOnce) {
                delete guard.data();
            }
        };
        CancelledRun run;
        if (moment == CancelMoment::beforeItStarts) {
            cancel();
        }
        const auto started = std::chrono::steady_clock::now();
        const QCoro::Task<void> observing =
            observeSignIn(service().signIn(guard), run, insideCancel, endOfSignIn);
        switch (moment) {
        case CancelMoment::beforeItStarts:
            break;
        case CancelMoment::whileTheStartRequestIsQueued:
            cancel();
            break;
        case CancelMoment::whileTheStartRequestIsOnItsWay:
            ASSERT_TRUE(test::processUntil(arrived("/api/auth/native/start")));
            cancel();
            break;
        case CancelMoment::whileWaitingForTheBrowser:
            ASSERT_TRUE(test::processUntil([&] { return browserOpened; }));
            cancel();
            break;
        case CancelMoment::whileTheCompleteRequestIsOnItsWay:
            ASSERT_TRUE(test::processUntil(arrived("/api/auth/native/complete")));
            cancel();
            break;
        case CancelMoment::whileTheSessionIsStored:
            ASSERT_TRUE(test::processUntil([&] { return store->writing; }));
            cancel();
            break;
        case CancelMoment::afterItEnded:
            ASSERT_TRUE(test::processUntil([&] { return run.ends > 0; }));
            cancel();
            break;
        }
        ASSERT_TRUE(test::processUntil([&] { return run.ends > 0; }));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
        // Nothing more comes of it, and nothing of it ran on the cancelling call's stack.
        test::processUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(run.ends, 1);
        EXPECT_FALSE(run.endedInsideCancel);
        delete guard.data();

        if (moment == CancelMoment::afterItEnded) {
            ASSERT_TRUE(run.session) << "a finished sign-in keeps its session";
            EXPECT_FALSE(run.failure);
            EXPECT_TRUE(store->value);
            continue;
        }
        EXPECT_FALSE(run.session);
        EXPECT_FALSE(store->value);
        ASSERT_TRUE(run.failure);
        try {
            std::rethrow_exception(run.failure);
        } catch (const NetworkError& error) {
            EXPECT_NE(moment, CancelMoment::whileWaitingForTheBrowser);
            EXPECT_NE(moment, CancelMoment::whileTheSessionIsStored);
            EXPECT_EQ(error.code(), NetworkError::Code::cancelled);
        } catch (const AppAuthError& error) {
            EXPECT_TRUE(moment == CancelMoment::whileWaitingForTheBrowser ||
                        moment == CancelMoment::whileTheSessionIsStored);
            EXPECT_EQ(error.message(), "Quorvane sign-in was cancelled.");
        } catch (const std::exception& error) {
            ADD_FAILURE() << "ended otherwise: " << error.what();
        }
        if (moment == CancelMoment::whileTheSessionIsStored) {
            // The session it had already got ends on the web application too.
            EXPECT_EQ(app.requests("POST", "/api/auth/native/logout").size(), 1u);
            EXPECT_TRUE(app.activeTokens().empty()) << "a session stays open on the web application";
        } else if (moment != CancelMoment::whileTheCompleteRequestIsOnItsWay) {
            EXPECT_TRUE(app.requests("POST", "/api/auth/native/complete").empty());
        }
        const auto starts = app.requests("POST", "/api/auth/native/start");
        if (!starts.empty()) {
            const std::string redirect = nlohmann::json::parse(starts.front().body)["redirectUri"];
            const int port = std::stoi(redirect.substr(17, redirect.find('/', 17) - 17));
            EXPECT_LT(test::connectTo(port), 0) << "the listener still accepts connections";
        }
    }
}

// Calls `action` after `turns` turns of the event loop.
void afterTurns(int turns, QObject* context, std::function<void()> action) {
    if (turns == 0) {
        action();
        return;
    }
    QMetaObject::invokeMethod(
        context, [=] { afterTurns(turns - 1, context, action); }, Qt::QueuedConnection);
}

// A cancel straight from the owner's code, at whatever point the sign-in has reached: each turn of the
// event loop from before the start request is sent until the sign-in waits for the browser. Every run
// ends once, cancelled (or, for a cancel that comes after the end, with its outcome), and leaves no
// listener open.
TEST_F(SignInFixture, CancellingAfterAnyNumberOfTurnsEndsTheSignInOnce) {
    openBrowser = [](QUrl) { return test::browserAnswer(true); }; // a browser that never comes back
    QObject context;
    int cancelledWhileWaiting = 0;
    for (int turns = 0; turns < 120; turns += (turns < 40 ? 1 : 5)) {
        SCOPED_TRACE(turns);
        for (const bool dropToken : {false, true}) {
            auto* token = new CancellationToken;
            const QPointer<CancellationToken> guard(token);
            CancelledRun run;
            bool insideCancel = false;
            const QCoro::Task<void> observing =
                observeSignIn(service().signIn(guard), run, insideCancel, [] {});
            afterTurns(turns, &context, [&] {
                if (!guard) {
                    return;
                }
                insideCancel = true;
                guard->cancel();
                insideCancel = false;
                if (dropToken) {
                    delete guard.data();
                }
            });
            ASSERT_TRUE(test::processUntil([&] { return run.ends > 0; }));
            test::processUntil([] { return false; }, std::chrono::milliseconds(20));
            EXPECT_EQ(run.ends, 1);
            EXPECT_FALSE(run.endedInsideCancel);
            EXPECT_FALSE(run.session);
            ASSERT_TRUE(run.failure);
            try {
                std::rethrow_exception(run.failure);
            } catch (const NetworkError& error) {
                EXPECT_EQ(error.code(), NetworkError::Code::cancelled);
            } catch (const AppAuthError& error) {
                EXPECT_EQ(error.message(), "Quorvane sign-in was cancelled.");
                ++cancelledWhileWaiting;
            } catch (const std::exception& error) {
                ADD_FAILURE() << "ended otherwise: " << error.what();
            }
            delete guard.data();
        }
    }
    EXPECT_GT(cancelledWhileWaiting, 0) << "no cancel reached the wait for the browser";
    EXPECT_FALSE(store->value);
}

TEST_F(SignInFixture, TransportFailuresArePassedOn) {
    app.inject(test::dropConnection("POST", "/api/auth/native/start"));
    try {
        runTask(service().signIn());
        ADD_FAILURE() << "sign-in did not fail";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), NetworkError::Code::networkConnectionLost);
    }

    const ScopedEnv unreachable("QUORVANE_WEB_BASE_URL", "http://127.0.0.1:1");
    try {
        runTask(service().signIn());
        ADD_FAILURE() << "sign-in did not fail";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.code(), NetworkError::Code::cannotConnectToHost);
    }
}

TEST_F(SignInFixture, NoUsableAddress) {
    for (const char* value : {"http://web.example", "::"}) {
        const ScopedEnv env("QUORVANE_WEB_BASE_URL", value);
        EXPECT_EQ(signInFailure().kind(), AppAuthError::Kind::invalidConfiguration);
    }
    EXPECT_TRUE(app.requests().empty());
}

TEST_F(SignInFixture, AddressPathStaysInFront) {
    const ScopedEnv env("QUORVANE_WEB_BASE_URL", app.baseUrl() + "/prefix/");
    EXPECT_EQ(signInFailure().message(), "Quorvane sign-in isn't available on the configured web app yet.");
    const auto requests = app.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/prefix/api/auth/native/start");
}

TEST_F(SignInFixture, RedirectsAreNotFollowed) {
    // The code and state must not travel anywhere else (here: another port on the same host); a
    // redirect is a refusal like any other failed status.
    FakeWebApp elsewhere;
    for (const char* path : {"/api/auth/native/start", "/api/auth/native/complete"}) {
        SCOPED_TRACE(path);
        dev::Injection redirect = test::failWith("POST", path, 307, "");
        redirect.location = elsewhere.baseUrl() + path;
        app.inject(redirect);
        EXPECT_EQ(signInFailure().message(), "Quorvane sign-in failed.");
        EXPECT_TRUE(elsewhere.requests().empty()) << "the request followed the redirect";
    }
    EXPECT_FALSE(store->value);
}

TEST_F(SignInFixture, OversizedAnswersAreInvalidResponses) {
    const std::string padding(2 << 20, 'a');
    const nlohmann::json start = {
        {"authorizationUrl", app.baseUrl() + "/authorize?state=s"}, {"state", "s"}, {"padding", padding}};
    const nlohmann::json refusal = {{"error", padding}};
    int opened = 0;
    openBrowser = [&](QUrl) {
        ++opened;
        return test::browserAnswer(false);
    };
    for (const bool chunked : {false, true}) {
        for (const auto& [status, body] : {std::pair{200, start}, std::pair{500, refusal}}) {
            SCOPED_TRACE(std::to_string(status) + (chunked ? " without a length" : " with a length"));
            dev::Injection answer = test::failWith("POST", "/api/auth/native/start", status, body.dump());
            answer.chunked = chunked;
            app.inject(answer);
            EXPECT_EQ(signInFailure().kind(), AppAuthError::Kind::invalidResponse);
        }
    }
    EXPECT_EQ(opened, 0);
}

TEST(BrowserLauncher, TheAddressIsOneArgumentNeverShellText) {
    test::application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A browser that writes each of its arguments on a line of its own.
    const QString log = folder.filePath("arguments.log");
    const QString recorder = folder.filePath("recorder.sh");
    {
        QFile file(recorder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                  "mv '%1.part' '%1'\n")
                       .arg(log)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // An address a shell would run a command from.
    const QString planted = folder.filePath("planted");
    const QUrl address(QStringLiteral("http://127.0.0.1:9/authorize?state=$(touch$IFS%1)").arg(planted));
    const QString given = address.toString(QUrl::FullyEncoded);
    ASSERT_TRUE(given.contains(QStringLiteral("$(touch$IFS/"))) << given.toStdString();

    const std::pair<QString, QStringList> cases[] = {
        // A "%s" inside a shell command: not started; the next command of the list is.
        {QStringLiteral("sh -c \"echo %s > /dev/null\":%1"), {given}},
        {QStringLiteral("sh -c \"echo '%s'\":%1 --new-window"), {"--new-window", given}},
        // A "%s" of its own stands for the address; without one the address is appended.
        {QStringLiteral("%1 --new-window %s --later"), {"--new-window", given, "--later"}},
        {QStringLiteral("%1 \"%s\""), {given}},
        {QStringLiteral("%1"), {given}},
    };
    for (const auto& [browser, expected] : cases) {
        const QString command = QString(browser).replace(QStringLiteral("%1"), recorder);
        SCOPED_TRACE(command.toStdString());
        QFile::remove(log);
        const test::ScopedEnv env("BROWSER", command.toStdString());
        ASSERT_TRUE(test::runTask(openInDefaultBrowser(address)));
        ASSERT_TRUE(test::processUntil([&] { return QFile::exists(log) || QFile::exists(planted); },
                                       std::chrono::seconds(10)));
        // Give a shell that was started anyway the time to run.
        test::processUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_FALSE(QFile::exists(planted)) << "a shell ran a command from the address";
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts), expected);
        QFile::remove(planted);
    }
}

// Writes an executable shell script.
void writeScript(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\n" + text + "\n").toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A browser command opens the page when it keeps running or ends well; one that cannot start, ends with
// a failure (xdg-open without a handler) or crashes does not, and the next command is tried.
TEST(BrowserLauncher, OnlyACommandThatWorkedCountsAsOpened) {
    test::application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // xdg-open as on a desktop that has no handler for web addresses.
    writeScript(folder.filePath("xdg-open"), QStringLiteral("exit 3"));
    writeScript(folder.filePath("opens"), QStringLiteral("exit 0"));
    // A browser keeps the standard error it is given (ours); the one that stays lets go of it, or ctest
    // would wait for it to end before it counted this test as done.
    writeScript(folder.filePath("stays"), QStringLiteral("exec sleep 30 2>/dev/null"));
    writeScript(folder.filePath("crashes"), QStringLiteral("kill -SEGV $$"));
    const test::ScopedEnv path("PATH", (folder.path() + ":" + qEnvironmentVariable("PATH")).toStdString());
    const QUrl page(QStringLiteral("http://127.0.0.1:9/authorize"));
    const struct {
        const char* browser; // %1: the scripts' folder
        bool opened;
    } cases[] = {
        {"/bin/false", false}, {"%1/missing-browser", false}, {"%1/crashes", false},
        {"", false},           {"/bin/false:%1/opens", true}, {"%1/stays", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser);
        const test::ScopedEnv browser("BROWSER",
                                      QString::fromLatin1(c.browser).arg(folder.path()).toStdString());
        EXPECT_EQ(test::runTask(openInDefaultBrowser(page, std::chrono::milliseconds(1500))), c.opened);
    }
}

// The sign-in with a browser that cannot open the page ends at once with the message that says so,
// instead of waiting for a callback that cannot come.
TEST_F(SignInFixture, ABrowserThatCannotOpenEndsTheSignIn) {
    writeScript(folder.filePath("xdg-open"), QStringLiteral("exit 4"));
    const ScopedEnv path("PATH", (folder.path() + ":" + qEnvironmentVariable("PATH")).toStdString());
    const ScopedEnv noBrowser("BROWSER", "/bin/false");
    const AppAuthError error = signInFailure();
    EXPECT_EQ(error.kind(), AppAuthError::Kind::browserLaunchFailed);
    EXPECT_EQ(error.message(), "Quorvane couldn't open the browser to start sign-in.");
    const std::string redirect = startBody()["redirectUri"];
    const int port = std::stoi(redirect.substr(17, redirect.find('/', 17) - 17));
    EXPECT_LT(test::connectTo(port), 0) << "the listener still accepts connections";
}

TEST_F(SignInFixture, StandInAcceptsOnlyLoopbackCallbackAddresses) {
    QNetworkAccessManager network;
    const auto statusFor = [&](const std::string& redirect) {
        QNetworkRequest request(QUrl(QString::fromStdString(app.baseUrl() + "/api/auth/native/start")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.post(
            request, QByteArray::fromStdString(nlohmann::json{{"redirectUri", redirect}}.dump()));
        test::processUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    const std::pair<std::string, int> cases[] = {
        {"http://127.0.0.1:5000/auth/callback", 200},
        {"http://127.0.0.1:80@elsewhere.example/auth/callback", 400},
        {"http://127.0.0.1:5000@10.0.0.1/auth/callback", 400},
        {"http://127.0.0.1:5000/elsewhere/auth/callback", 400},
        {"http://127.0.0.1:/auth/callback", 400},
        {"http://127.0.0.1:99999/auth/callback", 400},
    };
    for (const auto& [redirect, status] : cases) {
        EXPECT_EQ(statusFor(redirect), status) << redirect;
    }
}

TEST_F(SignInFixture, SignOutTellsTheWebAppAndClears) {
    const AppAuthSession session = runTask(service().signIn());
    runTask(service().signOut(session));
    const auto logouts = app.requests("POST", "/api/auth/native/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].header("authorization"), "Bearer " + session.token.toStdString());
    EXPECT_EQ(logouts[0].header("content-type"), "application/json");
    EXPECT_EQ(logouts[0].bodySize, 0u);
    EXPECT_TRUE(app.activeTokens().empty());
    EXPECT_FALSE(store->value);
}

TEST_F(SignInFixture, SignOutWithoutReachingTheWebApp) {
    const AppAuthSession session = runTask(service().signIn());
    {
        const ScopedEnv unreachable("QUORVANE_WEB_BASE_URL", "http://127.0.0.1:1");
        runTask(service().signOut(session));
    }
    EXPECT_FALSE(store->value);

    store->value = encodeStoredSession(session);
    app.inject(test::failWith("POST", "/api/auth/native/logout", 500, "{}"));
    runTask(service().signOut(session));
    EXPECT_FALSE(store->value);
}

TEST_F(SignInFixture, ASessionThatCannotBeStoredIsLoggedOutOnTheServer) {
    // The browser step succeeded, so the web application opened a session; nobody could hold it.
    store->refuseWrites = true;
    EXPECT_THROW(runTask(service().signIn()), SessionStoreError);
    EXPECT_EQ(store->writes, 1);
    EXPECT_TRUE(app.activeTokens().empty()) << "the web application's session stays open";
    const auto logouts = app.requests("POST", "/api/auth/native/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].header("authorization").rfind("Bearer ", 0), 0u);
}

TEST_F(SignInFixture, SignOutNeverReportsSuccessWhileTheSessionRemains) {
    const AppAuthSession session = runTask(service().signIn());
    store->refuseRemovals = true;
    EXPECT_THROW(runTask(service().signOut(session)), SessionStoreError);
    EXPECT_TRUE(store->value) << "the store kept it";
    // The web application was told all the same: the token is of no use any more.
    EXPECT_EQ(app.requests("POST", "/api/auth/native/logout").size(), 1u);
    EXPECT_TRUE(app.activeTokens().empty());
    EXPECT_THROW(runTask(service().signOut(std::nullopt)), SessionStoreError);
}

TEST_F(SignInFixture, SignOutWithoutSessionSendsNothing) {
    store->value = "anything";
    store->removals = 0;
    runTask(service().signOut(std::nullopt));
    EXPECT_TRUE(app.requests().empty());
    EXPECT_EQ(store->removals, 1);
    EXPECT_FALSE(store->value);
}

} // namespace
} // namespace qv
