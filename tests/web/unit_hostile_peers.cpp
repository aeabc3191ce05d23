// Web applications that misbehave, served on 127.0.0.1: every sign-in, sign-out and share against them
// ends, within the requests' own limits, with the message the user is meant to see; none takes in more
// than its limits allow, and none sends a request twice.

#include "BrowserAnswer.h"
#include "MovieFiles.h"
#include "WebTestSupport.h"

#include "tests/support/HostileServer.h"
#include "web/AppAuthError.h"
#include "web/AppAuthService.h"
#include "web/ClipShare.h"
#include "web/ClipShareError.h"
#include "web/NetworkError.h"

#include <QDir>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

namespace qv {
namespace {

using test::HostileConnection;
using test::HostileServer;

// What a server on the loopback may take in from Quorvane's side before Quorvane stops reading: the
// answers' own limits plus what the two kernels' socket buffers hold. A client that read on regardless
// would let an endless answer through, hundreds of megabytes in the time these tests take.
constexpr std::uint64_t kMostSentToQuorvane = 24u << 20;

const std::string kJson = "Content-Type: application/json\r\n";

// Answers a JSON body with a status.
void answer(HostileConnection& c, int status, const std::string& body) {
    c.send("HTTP/1.1 " + std::to_string(status) + " X\r\n" + kJson +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The ways a server misbehaves once it has read a request.
void endlessBody(HostileConnection& c) {
    c.send("HTTP/1.1 200 OK\r\n" + kJson + "\r\n");
    const std::string piece(64 * 1024, ' ');
    while (c.send(piece)) {
    }
}
void drip(HostileConnection& c) {
    c.send("HTTP/1.1 200 OK\r\n" + kJson + "Content-Length: 100000\r\n\r\n");
    while (c.send(" ") && c.pause(std::chrono::milliseconds(200))) {
    }
}
void notHttp(HostileConnection& c) {
    c.send("SSH-2.0-OpenSSH_9.6\r\n");
}
void silentClose(HostileConnection&) {}
void neverAnswer(HostileConnection& c) {
    c.waitForPeerToClose();
}
void redirectToItself(HostileConnection& c) {
    c.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + c.target() + "\r\nContent-Length: 0\r\n\r\n");
}

// A web application on the loopback whose paths each have a behaviour (called after the request's head
// was read); the paths it is not told about answer 404.
class HostileWebApp {
public:
    using Behaviour = std::function<void(HostileConnection&)>;

    explicit HostileWebApp(std::map<std::string, Behaviour> routes)
        : m_routes(std::move(routes))
        , m_server([this](HostileConnection& c) { serve(c); }) {}

    std::string baseUrl() const { return m_server.baseUrl(); }
    QUrl base() const { return QUrl(QString::fromStdString(baseUrl())); }
    HostileServer& server() { return m_server; }
    int requests(const std::string& prefix) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_counts.find(prefix);
        return it == m_counts.end() ? 0 : it->second;
    }

private:
    void serve(HostileConnection& c) {
        if (!c.readHead()) {
            return;
        }
        const std::string target = c.target();
        for (const auto& [prefix, behaviour] : m_routes) {
            if (target.rfind(prefix, 0) == 0) {
                {
                    std::lock_guard lock(m_mutex);
                    ++m_counts[prefix];
                }
                behaviour(c);
                return;
            }
        }
        c.readBody();
        answer(c, 404, R"({"error":"Not found."})");
    }

    std::map<std::string, Behaviour> m_routes;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_counts;
    HostileServer m_server; // last: its threads stop before the routes go
};

// ---- Sign-in and sign-out ----

struct AuthFixture : ::testing::Test {
    std::shared_ptr<test::MemorySessionStore> store = std::make_shared<test::MemorySessionStore>();
    std::optional<test::ScopedEnv> base;

    void SetUp() override { test::application(); }

    AppAuthService service(const HostileWebApp& app) {
        base.emplace("QUORVANE_WEB_BASE_URL", app.baseUrl());
        AppAuthService::Services services;
        services.sessionStore = store;
        services.deviceName = [] { return std::optional<QString>(); };
        services.openBrowser = [](QUrl) { return test::browserAnswer(true); };
        // Short, so that the answers that never end are seen to end at it.
        services.requestTimeout = std::chrono::seconds(2);
        return AppAuthService(services);
    }
};

struct SignInCase {
    const char* name;
    HostileWebApp::Behaviour start;
    QString message; // what the user is told
};

TEST_F(AuthFixture, AMisbehavingWebAppEndsTheSignInWithItsMessage) {
    const QString invalid = QStringLiteral("Quorvane received an invalid authentication response.");
    const SignInCase cases[] = {
        {"an answer that never ends",
         [](HostileConnection& c) {
             c.readBody();
             endlessBody(c);
         },
         invalid},
        {"an answer that drips",
         [](HostileConnection& c) {
             c.readBody();
             drip(c);
         },
         QStringLiteral("The request timed out.")},
        {"no answer at all",
         [](HostileConnection& c) {
             c.readBody();
             neverAnswer(c);
         },
         QStringLiteral("The request timed out.")},
        {"an answer that is not HTTP",
         [](HostileConnection& c) {
             c.readBody();
             notHttp(c);
         },
         invalid},
        {"the connection closed before an answer",
         [](HostileConnection& c) {
             c.readBody();
             silentClose(c);
         },
         QStringLiteral("The network connection was lost.")},
        {"a redirect to itself",
         [](HostileConnection& c) {
             c.readBody();
             redirectToItself(c);
         },
         QStringLiteral("Quorvane sign-in failed.")},
        {"a refusal in markup",
         [](HostileConnection& c) {
             c.readBody();
             answer(c, 500, R"({"error":"<img src=\"http://127.0.0.1:9/x\"><font size=7>Big</font>"})");
         },
         QStringLiteral("<img src=\"http://127.0.0.1:9/x\"><font size=7>Big</font>")},
    };
    for (const SignInCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostileWebApp app({{"/api/auth/native/start", c.start}});
        QString message;
        try {
            test::runTask(service(app).signIn());
            ADD_FAILURE() << "the sign-in did not fail";
        } catch (const WebError& error) {
            message = error.message();
        }
        EXPECT_EQ(message, c.message);
        app.server().stop();
        EXPECT_EQ(app.requests("/api/auth/native/start"), 1) << "the start request was sent again";
        EXPECT_LT(app.server().bytesSent(), kMostSentToQuorvane);
        EXPECT_FALSE(store->value);
    }
}

TEST_F(AuthFixture, SignOutEndsTheLocalSessionHoweverTheWebAppAnswers) {
    const std::pair<const char*, HostileWebApp::Behaviour> cases[] = {
        {"an answer that never ends",
         [](HostileConnection& c) {
             c.readBody();
             endlessBody(c);
         }},
        {"an answer that drips",
         [](HostileConnection& c) {
             c.readBody();
             drip(c);
         }},
        {"headers that drip",
         [](HostileConnection& c) {
             c.readBody();
             c.send("HTTP/1.1 200 OK\r\n");
             while (c.send("X: y\r\n") && c.pause(std::chrono::milliseconds(200))) {
             }
         }},
        {"no answer at all",
         [](HostileConnection& c) {
             c.readBody();
             neverAnswer(c);
         }},
        {"an answer that is not HTTP",
         [](HostileConnection& c) {
             c.readBody();
             notHttp(c);
         }},
        {"the connection closed before an answer",
         [](HostileConnection& c) {
             c.readBody();
             silentClose(c);
         }},
    };
    const AppAuthSession session{QStringLiteral("t0ken"), QDateTime::currentDateTimeUtc().addDays(1),
                                 AppAuthUser{"u", "u@quorvane.test", "U"}};
    for (const auto& [name, logout] : cases) {
        SCOPED_TRACE(name);
        HostileWebApp app({{"/api/auth/native/logout", logout}});
        store->value = encodeStoredSession(session);
        test::runTask(service(app).signOut(session));
        EXPECT_FALSE(store->value) << "the stored session stayed";
        app.server().stop();
        EXPECT_EQ(app.requests("/api/auth/native/logout"), 1);
        EXPECT_LT(app.server().bytesSent(), kMostSentToQuorvane);
    }
}

// ---- Share ----

struct ShareCase {
    const char* name;
    std::map<std::string, HostileWebApp::Behaviour> routes; // beside the well-behaved ones
    QString message;                                        // empty: the share succeeds
    std::map<std::string, int> requests;                    // how often each path was asked
    int waits = 0;                                          // waits between upload attempts
};

// The waits between upload attempts are only noted.
QCoro::Task<void> noWait() {
    co_return;
}

struct HostileShareFixture : ::testing::Test {
    QTemporaryDir folder;
    QString clip;
    std::vector<std::chrono::milliseconds> waits;
    ThumbnailResult thumbnail{{0xff, 0xd8, 0xff, 0xd9}, 64, 36};

    void SetUp() override {
        test::application();
        ASSERT_TRUE(folder.isValid());
        const QString session = folder.filePath("quorvane-2025-03-01-101530");
        QDir().mkpath(session);
        clip = session + "/render.mp4";
        ASSERT_TRUE(test::writeFile(clip, test::movie(test::mvhd(1000, 2000), test::randomBytes(3 << 20))));
    }

    // The share's failure text, or empty when it succeeded.
    QString share(const HostileWebApp& app) {
        UploadSession::Configuration configuration;
        configuration.requestTimeout = std::chrono::seconds(2);
        configuration.resourceTimeout = std::chrono::seconds(4);
        configuration.sleep = [this](std::chrono::milliseconds duration, QPointer<CancellationToken>) {
            waits.push_back(duration);
            return noWait();
        };
        try {
            test::runTask(shareClip(clip, thumbnail, QFileInfo(clip).absolutePath(), QStringLiteral("t"),
                                    QStringLiteral("t0ken"), app.base(),
                                    std::make_shared<UploadSession>(configuration)));
        } catch (const WebError& error) {
            return error.message();
        }
        return {};
    }
};

HostileWebApp::Behaviour announced(std::string uploadUrl) {
    return [uploadUrl](HostileConnection& c) {
        c.readBody();
        answer(c, 200,
               nlohmann::json{{"clipId", "clip-1"}, {"shareToken", "tok"}, {"uploadUrl", uploadUrl}}.dump());
    };
}
void taken(HostileConnection& c) {
    c.readBody();
    answer(c, 200, R"({"ok":true})");
}
// Fails the first `times` requests with `fail`, then takes them.
HostileWebApp::Behaviour failing(int times, HostileWebApp::Behaviour fail) {
    auto count = std::make_shared<std::atomic<int>>(0);
    return [=](HostileConnection& c) {
        if ((*count)++ < times) {
            fail(c);
        } else {
            taken(c);
        }
    };
}

TEST_F(HostileShareFixture, AMisbehavingWebAppEndsTheShareWithItsMessage) {
    const QString invalid =
        QStringLiteral("Quorvane couldn't understand the upload response from the web app.");
    const QString lost = QStringLiteral("The network connection was lost.");
    const auto reset = [](HostileConnection& c) { c.reset(); }; // mid-upload: the body is not read
    const ShareCase cases[] = {
        {"announce: the connection closed before an answer",
         {{"/api/clips/upload", [](HostileConnection& c) { c.readBody(); }}},
         lost,
         {{"/api/clips/upload", 1}}},
        {"announce: an answer that never ends",
         {{"/api/clips/upload",
           [](HostileConnection& c) {
               c.readBody();
               endlessBody(c);
           }}},
         invalid,
         {{"/api/clips/upload", 1}, {"/uploads/", 0}}},
        {"announce: an answer that is not HTTP",
         {{"/api/clips/upload",
           [](HostileConnection& c) {
               c.readBody();
               notHttp(c);
           }}},
         invalid,
         {{"/api/clips/upload", 1}}},
        {"announce: a redirect to itself",
         {{"/api/clips/upload",
           [](HostileConnection& c) {
               c.readBody();
               redirectToItself(c);
           }}},
         QStringLiteral("Quorvane couldn't start the upload."),
         {{"/api/clips/upload", 1}}},
        {"announce: an upload address in plain http off this machine",
         {{"/api/clips/upload", announced("http://uploads.example/clip-1")}},
         invalid,
         {{"/uploads/", 0}}},
        {"upload: reset twice, then taken",
         {{"/uploads/", failing(2, reset)}},
         {},
         {{"/uploads/", 3}, {"/api/clips/clip-1/complete", 1}},
         2},
        {"upload: reset every time",
         {{"/uploads/", failing(3, reset)}},
         lost,
         {{"/uploads/", 3}, {"/api/clips/clip-1/complete", 0}},
         2},
        {"upload: closed before an answer every time",
         {{"/uploads/", failing(3, [](HostileConnection& c) { c.readBody(); })}},
         lost,
         {{"/uploads/", 3}},
         2},
        {"upload: a redirect to itself",
         {{"/uploads/",
           [](HostileConnection& c) {
               c.readBody();
               redirectToItself(c);
           }}},
         QStringLiteral("Quorvane couldn't upload the recording."),
         {{"/uploads/", 1}}},
        {"upload: an answer that is not HTTP",
         {{"/uploads/",
           [](HostileConnection& c) {
               c.readBody();
               notHttp(c);
           }}},
         invalid,
         {{"/uploads/", 1}}},
        {"complete: the connection closed before an answer",
         {{"/api/clips/clip-1/complete", [](HostileConnection& c) { c.readBody(); }}},
         lost,
         {{"/api/clips/clip-1/complete", 1}}},
        {"complete: an answer whose body never ends (and is not needed)",
         {{"/api/clips/clip-1/complete",
           [](HostileConnection& c) {
               c.readBody();
               endlessBody(c);
           }}},
         {},
         {{"/api/clips/clip-1/complete", 1}}},
        {"complete: an answer that drips (and is not needed)",
         {{"/api/clips/clip-1/complete",
           [](HostileConnection& c) {
               c.readBody();
               drip(c);
           }}},
         {},
         {{"/api/clips/clip-1/complete", 1}}},
        {"complete: no answer at all",
         {{"/api/clips/clip-1/complete",
           [](HostileConnection& c) {
               c.readBody();
               neverAnswer(c);
           }}},
         QStringLiteral("The request timed out."),
         {{"/api/clips/clip-1/complete", 1}}},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, HostileWebApp::Behaviour> routes = {
            {"/api/clips/upload", announced("/uploads/clip-1")},
            {"/uploads/", taken},
            {"/api/clips/clip-1/complete", taken},
        };
        for (const auto& [path, behaviour] : c.routes) {
            routes[path] = behaviour;
        }
        HostileWebApp app(routes);
        waits.clear();
        EXPECT_EQ(share(app), c.message);
        app.server().stop();
        for (const auto& [path, expected] : c.requests) {
            EXPECT_EQ(app.requests(path), expected) << path;
        }
        EXPECT_EQ(static_cast<int>(waits.size()), c.waits);
        EXPECT_LT(app.server().bytesSent(), kMostSentToQuorvane);
    }
}

} // namespace
} // namespace qv
