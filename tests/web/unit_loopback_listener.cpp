// The one-shot loopback listener that receives the browser's return from the sign-in page, driven by
// real TCP clients on their own threads.

#include "RawHttpClient.h"
#include "WebTestSupport.h"

#include "web/AppAuthError.h"
#include "web/LoopbackAuthListener.h"

#include <QNetworkInterface>

namespace qv {
namespace {

using test::bodyOf;
using test::headerOf;
using test::processUntil;
using test::RawHttpClient;
using test::runTask;
using test::statusLine;

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// The state the tests' sign-in attempts were issued.
const QString kState = QStringLiteral("xyz");

// Starts a listener for the attempt "xyz", sends one request, and returns the outcome and the raw reply.
// A request that does not settle the outcome leaves the listener waiting: a good callback that follows
// then settles it (`keptListening`).
struct Exchange {
    std::optional<AppAuthCallback> callback;
    std::optional<AppAuthError> failure;
    std::string reply;
    bool keptListening = false;
};

Exchange exchange(const std::vector<std::string>& pieces, std::chrono::milliseconds pause = {}) {
    test::application();
    LoopbackAuthListener listener;
    const QUrl url = listener.start();
    listener.expectState(kState);
    EXPECT_EQ(url.toString(), QStringLiteral("http://127.0.0.1:%1/auth/callback").arg(listener.port()));
    RawHttpClient client(listener.port(), pieces, pause);
    EXPECT_TRUE(processUntil([&] { return client.done(); }));
    Exchange result;
    result.reply = client.reply();
    processUntil([] { return false; }, std::chrono::milliseconds(50));
    std::optional<RawHttpClient> good;
    if (!listener.isSettled()) {
        result.keptListening = true;
        good.emplace(listener.port(), std::vector<std::string>{get("/auth/callback?code=good&state=xyz")});
    }
    try {
        result.callback = runTask(listener.waitForCallback());
    } catch (const AppAuthError& error) {
        result.failure = error;
    }
    if (good) {
        EXPECT_TRUE(processUntil([&] { return good->done(); }));
    }
    return result;
}

void expectPage(const std::string& reply, const std::string& status, const std::string& heading,
                const std::string& message) {
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 " + status);
    EXPECT_EQ(headerOf(reply, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(headerOf(reply, "Connection"), "close");
    const std::string body = bodyOf(reply);
    EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(body.size()));
    EXPECT_NE(body.find("<title>Quorvane — " + heading + "</title>"), std::string::npos) << body;
    EXPECT_NE(body.find("<h1>" + heading + "</h1>"), std::string::npos);
    EXPECT_NE(body.find("<p>" + message + "</p>"), std::string::npos) << body;
    EXPECT_NE(body.find("<html lang=\"en\">"), std::string::npos);
}

TEST(LoopbackAuthListener, GetCallbackCompletes) {
    const Exchange result = exchange({get("/auth/callback?code=abc&state=xyz")});
    ASSERT_TRUE(result.callback);
    EXPECT_FALSE(result.keptListening);
    EXPECT_EQ(*result.callback, (AppAuthCallback{"abc", "xyz"}));
    expectPage(result.reply, "200 OK", "Signed in", "Quorvane sign-in complete. You can close this window.");
}

TEST(LoopbackAuthListener, MethodIsNotExamined) {
    const Exchange result =
        exchange({"POST /auth/callback?code=abc&state=xyz HTTP/1.1\r\nContent-Length: 0\r\n\r\n"});
    ASSERT_TRUE(result.callback);
    EXPECT_EQ(*result.callback, (AppAuthCallback{"abc", "xyz"}));
}

TEST(LoopbackAuthListener, PercentEscapesAreDecodedAndPlusStays) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    listener.expectState(QStringLiteral("✓"));
    RawHttpClient client(listener.port(), {get("/auth/callback?code=a%2Fb+c&state=%E2%9C%93&other=1")});
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"a/b+c", "✓"}));
    ASSERT_TRUE(processUntil([&] { return client.done(); }));
}

TEST(LoopbackAuthListener, EmptyErrorIsIgnored) {
    const Exchange result = exchange({get("/auth/callback?error=&code=abc&state=xyz")});
    ASSERT_TRUE(result.callback);
    EXPECT_EQ(*result.callback, (AppAuthCallback{"abc", "xyz"}));
}

struct RequestCase {
    std::string target;
    bool settles;                           // else answered, and the listener keeps waiting
    std::optional<AppAuthError::Kind> kind; // the settled failure
    std::string message;                    // the sign-in's failure text
    std::string pageMessage;                // the text in the page (HTML)
};

// Only a callback that carries the attempt's state settles it. Everything else another program on this
// machine (or a stray browser tab) may send is answered with an error page, and the real callback still
// gets through after it.
TEST(LoopbackAuthListener, OnlyTheAttemptsOwnCallbackSettlesIt) {
    using K = AppAuthError::Kind;
    const std::string unreadable = "Quorvane couldn't read the sign-in callback.";
    const std::string unverified = "Quorvane couldn&#39;t verify the sign-in response. Please try again.";
    const RequestCase cases[] = {
        // Settled: the web application's own answer for this attempt.
        {"/auth/callback?error=access_denied&state=xyz", true, K::authenticationFailed, "access_denied",
         "access_denied"},
        {"/auth/callback?error=access_denied&error_description=Denied&state=xyz", true,
         K::authenticationFailed, "Denied", "Denied"},
        {"/auth/callback?error=x&error_description=&state=xyz", true, K::authenticationFailed, "",
         "Quorvane sign-in failed."},
        {"/auth/callback?state=xyz", true, K::missingCallbackCode,
         "Quorvane didn't receive an authorization code from the browser.",
         "Quorvane didn&#39;t receive an authorization code from the browser."},
        {"/auth/callback?state=xyz&code=", true, K::missingCallbackCode,
         "Quorvane didn't receive an authorization code from the browser.",
         "Quorvane didn&#39;t receive an authorization code from the browser."},
        {"/auth/callback?code=a&code=b&state=xyz", true, K::invalidResponse,
         "Quorvane received an invalid authentication response.",
         "Quorvane received an invalid authentication response."},
        // Answered, not settled.
        {"/favicon.ico", false, std::nullopt, "", unreadable},
        {"/", false, std::nullopt, "", unreadable},
        {"/auth/callback", false, std::nullopt, "", unverified},
        {"/auth/callback?code=abc", false, std::nullopt, "", unverified},
        {"/auth/callback?code=abc&state=", false, std::nullopt, "", unverified},
        {"/auth/callback?code=abc&state=other", false, std::nullopt, "", unverified},
        {"/auth/callback?code=abc&state=xyz&state=xyz", false, std::nullopt, "", unverified},
        {"/auth/callback?error=access_denied", false, std::nullopt, "", unverified},
        {"/auth/callback?error=access_denied&state=XYZ", false, std::nullopt, "", unverified},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.target);
        const Exchange result = exchange({get(c.target)});
        EXPECT_EQ(result.keptListening, !c.settles);
        if (c.settles) {
            ASSERT_TRUE(result.failure);
            EXPECT_EQ(result.failure->kind(), *c.kind);
            EXPECT_EQ(result.failure->message().toStdString(), c.message);
        } else {
            ASSERT_TRUE(result.callback) << "the real callback did not get through after it";
            EXPECT_EQ(*result.callback, (AppAuthCallback{"good", "xyz"}));
        }
        // QString::toHtmlEscaped leaves the apostrophe alone; accept either spelling of it.
        std::string page = bodyOf(result.reply);
        std::string expected = c.pageMessage;
        for (std::string* text : {&page, &expected}) {
            for (std::size_t at; (at = text->find("&#39;")) != std::string::npos;) {
                text->replace(at, 5, "'");
            }
        }
        EXPECT_EQ(statusLine(result.reply), "HTTP/1.1 400 Bad Request");
        EXPECT_NE(page.find("<h1>Sign-in failed</h1>"), std::string::npos);
        EXPECT_NE(page.find("<p>" + expected + "</p>"), std::string::npos) << page;
    }
}

TEST(LoopbackAuthListener, NothingSettlesBeforeTheStateIsKnown) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    RawHttpClient early(listener.port(), {get("/auth/callback?code=abc&state=xyz")});
    ASSERT_TRUE(processUntil([&] { return early.done(); }));
    EXPECT_EQ(statusLine(early.reply()), "HTTP/1.1 400 Bad Request");
    EXPECT_FALSE(listener.isSettled());
    listener.expectState(kState);
    RawHttpClient client(listener.port(), {get("/auth/callback?code=abc&state=xyz")});
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"abc", "xyz"}));
    ASSERT_TRUE(processUntil([&] { return client.done(); }));
}

TEST(LoopbackAuthListener, ScriptInTheDescriptionComesBackEscaped) {
    const Exchange result = exchange({get(
        "/auth/callback?state=xyz&error=x&error_description=%3Cscript%3Ealert(%22hi%22)%3C%2Fscript%3E%26")});
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->message(), "<script>alert(\"hi\")</script>&");
    const std::string page = bodyOf(result.reply);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("<p>&lt;script&gt;alert(&quot;hi&quot;)&lt;/script&gt;&amp;</p>"), std::string::npos)
        << page;
}

TEST(LoopbackAuthListener, ContentLengthCountsUtf8Bytes) {
    const Exchange result = exchange({get("/auth/callback?state=xyz&error=x&error_description=Zugriff%20"
                                          "verweigert%20%E2%80%94%20%C3%BCberpr%C3%BCfen")});
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->message(), "Zugriff verweigert — überprüfen");
    const std::string body = bodyOf(result.reply);
    EXPECT_EQ(headerOf(result.reply, "Content-Length"), std::to_string(body.size()));
    EXPECT_GT(body.size(), static_cast<std::size_t>(QString::fromStdString(body).size()));
}

TEST(LoopbackAuthListener, RequestSplitAcrossPacketsIsReadWhole) {
    const Exchange result =
        exchange({"GET /auth/cal", "lback?code=abc&state=xyz HTTP/1.1\r\n", "Host: x\r\n\r\n"},
                 std::chrono::milliseconds(150));
    ASSERT_TRUE(result.callback);
    EXPECT_EQ(*result.callback, (AppAuthCallback{"abc", "xyz"}));
}

TEST(LoopbackAuthListener, OversizedRequestIsJudgedByItsBeginning) {
    const std::string target = "/auth/callback?code=abc&state=xyz&pad=" + std::string(40000, 'a');
    const Exchange result = exchange({"GET " + target + " HTTP/1.1\r\n\r\n"});
    ASSERT_TRUE(result.callback);
    EXPECT_EQ(*result.callback, (AppAuthCallback{"abc", "xyz"}));
}

TEST(LoopbackAuthListener, InvalidUtf8IsUnreadable) {
    const Exchange result = exchange({"GET /auth/callback?code=\xff\xfe&state=xyz HTTP/1.1\r\n\r\n"});
    EXPECT_TRUE(result.keptListening);
    EXPECT_EQ(statusLine(result.reply), "HTTP/1.1 400 Bad Request");
}

TEST(LoopbackAuthListener, SilentConnectionsChangeNothing) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    listener.expectState(kState);
    // Browsers open spare connections and close them unused.
    for (int i = 0; i < 3; ++i) {
        const int fd = test::connectTo(listener.port());
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    processUntil([&] { return listener.openConnections() == 0; }, std::chrono::milliseconds(500));
    processUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(listener.isSettled());
    RawHttpClient client(listener.port(), {get("/auth/callback?code=abc&state=xyz")});
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"abc", "xyz"}));
    ASSERT_TRUE(processUntil([&] { return client.done(); }));
}

TEST(LoopbackAuthListener, LaterConnectionsGetTheirOwnAnswerAndChangeNothing) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    listener.expectState(kState);
    // Connect first, send later: accepted before the callback settles the outcome.
    const int late = test::connectTo(listener.port());
    ASSERT_GE(late, 0);
    ASSERT_TRUE(processUntil([&] { return listener.openConnections() == 1; }));
    RawHttpClient first(listener.port(), {get("/auth/callback?code=abc&state=xyz")});
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"abc", "xyz"}));

    std::string lateReply;
    std::atomic<bool> lateDone = false;
    std::thread lateClient([&] {
        test::sendAll(late, get("/auth/callback?error=access_denied"));
        lateReply = test::readToEnd(late);
        ::close(late);
        lateDone = true;
    });
    EXPECT_TRUE(processUntil([&] { return lateDone.load() && first.done(); }));
    lateClient.join();
    EXPECT_EQ(statusLine(lateReply), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"abc", "xyz"}));
    // The listener no longer accepts new connections.
    const int after = test::connectTo(listener.port());
    EXPECT_LT(after, 0);
    if (after >= 0) {
        ::close(after);
    }
}

TEST(LoopbackAuthListener, OutcomeBeforeTheWaitIsHandedOver) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    listener.expectState(kState);
    RawHttpClient client(listener.port(), {get("/auth/callback?code=abc&state=xyz")});
    ASSERT_TRUE(processUntil([&] { return client.done(); }));
    EXPECT_TRUE(listener.isSettled());
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"abc", "xyz"}));
}

TEST(LoopbackAuthListener, CancelEndsTheWait) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    QTimer::singleShot(100, &listener, &LoopbackAuthListener::cancel);
    try {
        runTask(listener.waitForCallback());
        ADD_FAILURE() << "the wait did not fail";
    } catch (const AppAuthError& error) {
        EXPECT_EQ(error.kind(), AppAuthError::Kind::authenticationFailed);
        EXPECT_EQ(error.message(), "Quorvane sign-in was cancelled.");
    }
    EXPECT_LT(test::connectTo(listener.port()), 0);
}

TEST(LoopbackAuthListener, CancelAfterTheCallbackChangesNothing) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    listener.expectState(kState);
    RawHttpClient client(listener.port(), {get("/auth/callback?code=abc&state=xyz")});
    ASSERT_TRUE(processUntil([&] { return client.done(); }));
    listener.cancel();
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"abc", "xyz"}));
}

TEST(LoopbackAuthListener, ListensOnLoopbackOnly) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    EXPECT_EQ(listener.address(), QHostAddress(QHostAddress::LocalHost));
    bool triedOne = false;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) {
            continue;
        }
        triedOne = true;
        const int fd = test::connectTo(listener.port(), address.toString().toLatin1().constData());
        EXPECT_LT(fd, 0) << "reachable on " << address.toString().toStdString();
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (!triedOne) {
        GTEST_SKIP() << "this machine has no non-loopback IPv4 address to try";
    }
}

// Connections that never send anything cannot keep the browser out: at the limit, the one that has
// waited longest gives way, and each one's time is limited anyway.
TEST(LoopbackAuthListener, SilentConnectionsCannotBlockTheCallback) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    listener.expectState(kState);
    std::vector<int> silent;
    for (int i = 0; i < LoopbackAuthListener::maxConnections * 2; ++i) {
        silent.push_back(test::connectTo(listener.port()));
        ASSERT_GE(silent.back(), 0);
    }
    ASSERT_TRUE(
        processUntil([&] { return listener.openConnections() >= LoopbackAuthListener::maxConnections; }));
    RawHttpClient browser(listener.port(), {get("/auth/callback?code=abc&state=xyz")});
    EXPECT_EQ(runTask(listener.waitForCallback()), (AppAuthCallback{"abc", "xyz"}));
    ASSERT_TRUE(processUntil([&] { return browser.done(); }));
    EXPECT_EQ(statusLine(browser.reply()), "HTTP/1.1 200 OK");
    // The answered connection no longer waits; the ones pushed out do not count, deleted or not.
    EXPECT_LE(listener.openConnections(), LoopbackAuthListener::maxConnections);
    for (int fd : silent) {
        ::close(fd);
    }
}

TEST(LoopbackAuthListener, ASilentConnectionIsClosedAtItsDeadline) {
    test::application();
    LoopbackAuthListener listener;
    listener.start();
    const int silent = test::connectTo(listener.port());
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(processUntil([&] { return listener.openConnections() == 1; }));
    // Closed by the listener, without an answer, once its time is up.
    std::string received = "not read";
    std::atomic<bool> closed = false;
    std::thread reader([&] {
        received = test::readToEnd(silent);
        closed = true;
    });
    EXPECT_TRUE(processUntil([&] { return closed.load(); }, std::chrono::seconds(60)));
    reader.join();
    ::close(silent);
    EXPECT_EQ(received, "");
    EXPECT_TRUE(processUntil([&] { return listener.openConnections() == 0; }));
    EXPECT_FALSE(listener.isSettled());
}

TEST(CallbackURL, ReadsTheRequestTarget) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"GET /auth/callback?code=a HTTP/1.1\r\nHost: x\r\n\r\n", "http://127.0.0.1/auth/callback?code=a"},
        {"\r\n\r\nGET /auth/callback HTTP/1.1\r\n", "http://127.0.0.1/auth/callback"},
        {"GET   /auth/callbackXYZ?code=a   HTTP/1.1", "http://127.0.0.1/auth/callbackXYZ?code=a"},
        {"GET /auth/callback", "http://127.0.0.1/auth/callback"},
        {"GET", std::nullopt},
        {"GET /favicon.ico HTTP/1.1", std::nullopt},
        {"GET http://evil.example/auth/callback HTTP/1.1", std::nullopt},
        {"GET /auth/callback?<bad> HTTP/1.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [request, expected] : cases) {
        const auto url = callbackURL(request);
        ASSERT_EQ(url.has_value(), expected.has_value()) << request.toStdString();
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *expected);
        }
    }
}

} // namespace
} // namespace qv
