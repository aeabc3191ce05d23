// The update check against feeds served on 127.0.0.1, and the strict reading of feeds and versions.

#include "AppTestSupport.h"
#include "tests/support/HostileServer.h"
#include "tests/support/LoopbackFeedServer.h"

#include "app/UpdateController.h"
#include "tests/support/ScopedEnv.h"

#include <QSignalSpy>

namespace qv {
namespace {

using test::application;
using test::LoopbackFeedServer;

TEST(ReleaseVersion, ReadsOnlyThreePlainNumbers) {
    const struct {
        const char* text;
        bool reads;
    } cases[] = {
        {"0.1.0", true},    {"1.20.300", true}, {"999999999.0.1", true},   {"1.2", false},
        {"1.2.3.4", false}, {"01.2.3", false},  {"1.2.3 ", false},         {" 1.2.3", false},
        {"-1.2.3", false},  {"+1.2.3", false},  {"1.2.3-beta", false},     {"v1.2.3", false},
        {"1..3", false},    {"", false},        {"1000000000.0.0", false}, {"１.2.3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReleaseVersion::parse(QString::fromUtf8(c.text)).has_value(), c.reads) << c.text;
    }
    EXPECT_LT(*ReleaseVersion::parse(QStringLiteral("0.9.10")),
              *ReleaseVersion::parse(QStringLiteral("0.10.0")));
    EXPECT_LT(*ReleaseVersion::parse(QStringLiteral("1.2.3")),
              *ReleaseVersion::parse(QStringLiteral("1.2.10")));
    EXPECT_EQ(ReleaseVersion::parse(QStringLiteral("4.0.12"))->toString(), QStringLiteral("4.0.12"));
}

TEST(UpdateFeedEntry, ReadsOnlyAWellFormedFeed) {
    const struct {
        const char* document;
        bool reads;
    } cases[] = {
        {R"({"version":"1.2.3","page":"https://quorvane.app/releases/1.2.3"})", true},
        {R"({"version":"1.2.3","page":"https://quorvane.app/r","notes":"more"})", true},
        {R"({"version":"1.2.3"})", false},
        {R"({"page":"https://quorvane.app/r"})", false},
        {R"({"version":1.2,"page":"https://quorvane.app/r"})", false},
        {R"({"version":"1.2","page":"https://quorvane.app/r"})", false},
        {R"({"version":"1.2.3","page":"http://quorvane.app/r"})", false},
        {R"({"version":"1.2.3","page":"file:///etc/passwd"})", false},
        {R"({"version":"1.2.3","page":"/releases/1.2.3"})", false},
        {R"({"version":"1.2.3","page":"https://"})", false},
        {R"([{"version":"1.2.3","page":"https://quorvane.app/r"}])", false},
        {R"({"version":"1.2.3","page":"https://quorvane.app/r"} trailing)", false},
        {"<html>Not Found</html>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateFeedEntry::parse(QByteArray(c.document)).has_value(), c.reads) << c.document;
    }
}

class UpdateFeedTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp(); // the application object first: the server's sockets need its event loop
        m_server = std::make_unique<LoopbackFeedServer>();
        ASSERT_TRUE(m_server->isListening());
        m_store = std::make_unique<PreferenceStore>(storePath());
    }

    // Runs one check and returns its result.
    UpdateCheckResult check(UpdateController& controller, bool userInitiated = true) {
        QSignalSpy finished(&controller, &UpdateController::checkFinished);
        controller.checkForUpdates(userInitiated);
        // A refused address answers at once, before any wait.
        EXPECT_TRUE(!finished.isEmpty() || finished.wait(10000));
        EXPECT_EQ(finished.size(), 1);
        if (finished.isEmpty()) {
            return {};
        }
        EXPECT_EQ(finished.front().at(1).toBool(), userInitiated);
        return finished.front().at(0).value<UpdateCheckResult>();
    }

    void serveProduction(int status, QByteArray body) {
        m_server->answer(QStringLiteral("/production/feed.json"), {status, std::move(body)});
    }

    std::unique_ptr<LoopbackFeedServer> m_server;
    std::unique_ptr<PreferenceStore> m_store;
};

TEST_F(UpdateFeedTest, NewerSameAndOlderVersions) {
    UpdateController controller(*m_store, QStringLiteral("1.4.2"), m_server->base());
    const struct {
        const char* feedVersion;
        UpdateCheckResult::Kind kind;
    } cases[] = {
        {"1.4.3", UpdateCheckResult::Kind::updateAvailable},
        {"1.10.0", UpdateCheckResult::Kind::updateAvailable},
        {"2.0.0", UpdateCheckResult::Kind::updateAvailable},
        {"1.4.2", UpdateCheckResult::Kind::upToDate},
        {"1.4.1", UpdateCheckResult::Kind::upToDate},
        {"0.9.9", UpdateCheckResult::Kind::upToDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feedVersion);
        serveProduction(200, QByteArray(R"({"version":")") + c.feedVersion +
                                 R"(","page":"https://quorvane.app/releases"})");
        const UpdateCheckResult result = check(controller);
        EXPECT_EQ(result.kind, c.kind) << result.failure.toStdString();
        ASSERT_TRUE(result.entry.has_value());
        EXPECT_EQ(result.entry->version.toString(), QString::fromLatin1(c.feedVersion));
        EXPECT_EQ(result.entry->page, QUrl(QStringLiteral("https://quorvane.app/releases")));
    }
}

// A feed that answers an error or does not read is a quiet failure, never an update.
TEST_F(UpdateFeedTest, BrokenFeedsFailWithoutAnUpdate) {
    UpdateController controller(*m_store, QStringLiteral("1.0.0"), m_server->base());
    const struct {
        const char* name;
        int status;
        QByteArray body;
    } cases[] = {
        {"server error with a feed body", 500, R"({"version":"9.0.0","page":"https://quorvane.app/r"})"},
        {"not found", 404, "not found"},
        {"redirect status without a target", 302, ""},
        {"not JSON", 200, "<html>9.0.0</html>"},
        {"cut short", 200, R"({"version":"9.0.0","page":"https://quo)"},
        {"version of another form", 200, R"({"version":"9.0","page":"https://quorvane.app/r"})"},
        {"page that is not https", 200, R"({"version":"9.0.0","page":"http://quorvane.app/r"})"},
        {"empty", 200, ""},
        {"too large", 200,
         QByteArray(R"({"version":"9.0.0","page":"https://quorvane.app/r","pad":")") +
             QByteArray(100 * 1024, 'x') + R"("})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveProduction(c.status, c.body);
        const UpdateCheckResult result = check(controller, false);
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
        EXPECT_FALSE(result.entry.has_value());
        EXPECT_FALSE(result.failure.isEmpty());
    }
    // Nothing listening at all.
    UpdateController unreachable(*m_store, QStringLiteral("1.0.0"),
                                 QUrl(QStringLiteral("http://127.0.0.1:1/")));
    EXPECT_EQ(check(unreachable).kind, UpdateCheckResult::Kind::failed);
}

// A feed server that misbehaves: every check ends, within its one time limit, as a failure, and takes
// in no more of an answer than a feed may hold (plus what the sockets' buffers keep).
TEST_F(UpdateFeedTest, AMisbehavingFeedServerEndsTheCheckWithinItsLimits) {
    using test::HostileConnection;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const auto endless = [](HostileConnection& c, const std::string& start) {
        c.send(start);
        const std::string piece(64 * 1024, ' ');
        while (c.send(piece)) {
        }
    };
    const struct {
        const char* name;
        test::HostileServer::Behaviour behaviour;
    } cases[] = {
        {"100 MB with its length",
         [&](HostileConnection& c) {
             c.readRequest();
             endless(c, head + "Content-Length: 104857600\r\n\r\n");
         }},
        {"a body without a length that never ends",
         [&](HostileConnection& c) {
             c.readRequest();
             endless(c, head + "\r\n");
         }},
        {"a feed that drips",
         [&](HostileConnection& c) {
             c.readRequest();
             c.send(head + "Content-Length: 60\r\n\r\n");
             while (c.send(" ") && c.pause(std::chrono::milliseconds(200))) {
             }
         }},
        {"headers that drip",
         [&](HostileConnection& c) {
             c.readRequest();
             c.send("HTTP/1.1 200 OK\r\n");
             while (c.send("X: y\r\n") && c.pause(std::chrono::milliseconds(200))) {
             }
         }},
        {"no answer at all",
         [](HostileConnection& c) {
             c.readRequest();
             c.waitForPeerToClose();
         }},
        {"an answer that is not HTTP",
         [](HostileConnection& c) {
             c.readRequest();
             c.send("SSH-2.0-OpenSSH_9.6\r\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::HostileServer server(c.behaviour);
        UpdateController controller(*m_store, QStringLiteral("1.0.0"),
                                    QUrl(QString::fromStdString(server.baseUrl() + "/")));
        controller.setCheckTimeLimit(std::chrono::seconds(2));
        const UpdateCheckResult result = check(controller);
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
        EXPECT_FALSE(result.failure.isEmpty());
        server.stop();
        EXPECT_LT(server.bytesSent(), 24u << 20) << "the answer was taken in beyond the feed's limit";
    }
}

TEST_F(UpdateFeedTest, PlainHttpIsRefusedOffThisMachine) {
    UpdateController controller(*m_store, QStringLiteral("1.0.0"),
                                QUrl(QStringLiteral("http://example.invalid/")));
    const UpdateCheckResult result = check(controller);
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
    EXPECT_TRUE(m_server->requests().isEmpty());
    UpdateController shipped(*m_store, QStringLiteral("1.0.0"));
    EXPECT_EQ(shipped.feedURL().scheme(), QStringLiteral("https"));
}

// A fresh install reads the production feed; "Beta Updates" flips the stored flag and checks the beta
// feed at once; choosing it again goes back to production and checks again.
TEST_F(UpdateFeedTest, BetaChannelChoosesTheFeedAndChecksAtOnce) {
    serveProduction(200, R"({"version":"1.0.0","page":"https://quorvane.app/p"})");
    m_server->answer(QStringLiteral("/beta/feed.json"),
                     {200, R"({"version":"1.1.0","page":"https://quorvane.app/b"})"});
    QUrl base = m_server->base();
    base.setPath(QStringLiteral("/")); // the feed folders go after the host's own path
    UpdateController controller(*m_store, QStringLiteral("1.0.0"), base);
    EXPECT_FALSE(controller.betaChannel());
    EXPECT_EQ(check(controller).kind, UpdateCheckResult::Kind::upToDate);
    EXPECT_EQ(m_server->requests(), QStringList{QStringLiteral("/production/feed.json")});

    QSignalSpy finished(&controller, &UpdateController::checkFinished);
    controller.toggleBetaChannel();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(PreferenceStore(storePath()).boolean(QStringLiteral("QVBetaChannel")).value_or(false));
    EXPECT_EQ(finished.front().at(0).value<UpdateCheckResult>().kind,
              UpdateCheckResult::Kind::updateAvailable);
    EXPECT_TRUE(finished.front().at(1).toBool());
    EXPECT_EQ(m_server->requests().back(), QStringLiteral("/beta/feed.json"));

    controller.toggleBetaChannel();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(controller.betaChannel());
    EXPECT_EQ(m_server->requests().back(), QStringLiteral("/production/feed.json"));
    EXPECT_EQ(m_server->requests().size(), 3);
}

// The feeds' host is built in and can be given at run time, like the web application's address.
TEST_F(UpdateFeedTest, FeedHostFromTheEnvironment) {
    const QUrl builtIn(QStringLiteral(QV_UPDATE_FEED_URL));
    ASSERT_EQ(builtIn.scheme(), QStringLiteral("https"));
    const struct {
        std::optional<std::string> value;
        QUrl host;
    } cases[] = {
        {std::nullopt, builtIn},
        {"", builtIn},
        {" \t\n", builtIn},
        {"https://feeds.example/quorvane/", QUrl(QStringLiteral("https://feeds.example/quorvane/"))},
        {"  http://127.0.0.1:8123/ \n", QUrl(QStringLiteral("http://127.0.0.1:8123/"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        const test::ScopedEnv env("QUORVANE_UPDATE_FEED_URL", c.value);
        EXPECT_EQ(UpdateController::defaultFeedHost(), c.host);
    }

    // A check reads the host given at run time; an address of another kind is refused without a request.
    serveProduction(200, R"({"version":"9.0.0","page":"https://quorvane.app/r"})");
    {
        const test::ScopedEnv env("QUORVANE_UPDATE_FEED_URL", m_server->base().toString().toStdString());
        UpdateController controller(*m_store, QStringLiteral("1.0.0"));
        EXPECT_EQ(check(controller).kind, UpdateCheckResult::Kind::updateAvailable);
        EXPECT_EQ(m_server->requests(), QStringList{QStringLiteral("/production/feed.json")});
    }
    for (const char* refused : {"http://feeds.example/", "ftp://127.0.0.1/", "not an address", "/feeds/"}) {
        SCOPED_TRACE(refused);
        const test::ScopedEnv env("QUORVANE_UPDATE_FEED_URL", refused);
        UpdateController controller(*m_store, QStringLiteral("1.0.0"));
        const UpdateCheckResult result = check(controller);
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
        EXPECT_FALSE(result.failure.isEmpty());
    }
    EXPECT_EQ(m_server->requests().size(), 1);
}

TEST_F(UpdateFeedTest, FeedAddressKeepsTheHostsPath) {
    UpdateController controller(*m_store, QStringLiteral("1.0.0"),
                                QUrl(QStringLiteral("https://updates.example/quorvane")));
    EXPECT_EQ(controller.feedURL(),
              QUrl(QStringLiteral("https://updates.example/quorvane/production/feed.json")));
    m_store->setBoolean(QStringLiteral("QVBetaChannel"), true);
    EXPECT_EQ(controller.feedURL(), QUrl(QStringLiteral("https://updates.example/quorvane/beta/feed.json")));
}

} // namespace
} // namespace qv
