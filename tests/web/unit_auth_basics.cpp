// The web application's address, paths appended to it, dates in responses, the stored session's form,
// loading the stored session, and the error texts.

#include "WebTestSupport.h"

#include "web/AppAuthError.h"
#include "web/AppAuthService.h"
#include "web/AppAuthSession.h"
#include "web/ClipShareError.h"
#include "web/Iso8601Date.h"
#include "web/NetworkError.h"
#include "web/UploadRetry.h"
#include "web/WebAddress.h"

#include <nlohmann/json.hpp>

namespace qv {
namespace {

using test::MemorySessionStore;
using test::ScopedEnv;

const QString builtIn = QStringLiteral(QV_WEB_BASE_URL);

TEST(WebAddress, BuiltInAddressIsHttps) {
    EXPECT_EQ(builtInWebAppAddress().scheme(), "https");
    EXPECT_TRUE(parseWebAppAddress(builtIn).has_value());
}

struct AddressCase {
    std::optional<std::string> environment;
    std::optional<QString> expected; // none: no address
};

TEST(WebAddress, EnvironmentVariableDecides) {
    const AddressCase cases[] = {
        {std::nullopt, builtIn},
        {"", builtIn},
        {"   \t ", builtIn},
        {" \n https://web.example/app \n", "https://web.example/app"},
        {"https://web.example", "https://web.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:3000/", "http://localhost:3000/"},
        {"http://[::1]:3000", "http://[::1]:3000"},
        {"http://web.example", std::nullopt}, // the bearer token would travel in the clear
        {"not an address", std::nullopt},
        {"ftp://web.example", std::nullopt},
        {"https://", std::nullopt},
        {"https://web example.com", std::nullopt},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.environment.value_or("<unset>"));
        const ScopedEnv env("QUORVANE_WEB_BASE_URL", c.environment);
        const std::optional<QUrl> address = webAppAddressFromEnvironment();
        ASSERT_EQ(address.has_value(), c.expected.has_value());
        if (address) {
            EXPECT_EQ(address->toString(), *c.expected);
        }
    }
}

TEST(WebAddress, TheServiceReadsTheVariableOnEveryUse) {
    test::application();
    AppAuthService::Services services;
    services.sessionStore = std::make_shared<MemorySessionStore>();
    const AppAuthService service(services);
    {
        const ScopedEnv env("QUORVANE_WEB_BASE_URL", "https://one.example");
        EXPECT_EQ(service.webBaseURL(), QUrl("https://one.example"));
    }
    {
        const ScopedEnv env("QUORVANE_WEB_BASE_URL", "https://two.example");
        EXPECT_EQ(service.webBaseURL(), QUrl("https://two.example"));
    }
}

TEST(WebAddress, PathsAreAppendedBehindTheAddressPath) {
    const std::pair<QString, QString> cases[] = {
        {"https://web.example", "https://web.example/api/clips/upload"},
        {"https://web.example/", "https://web.example/api/clips/upload"},
        {"https://web.example/app", "https://web.example/app/api/clips/upload"},
        {"https://web.example/app/", "https://web.example/app/api/clips/upload"},
        {"http://127.0.0.1:9000/a%20b", "http://127.0.0.1:9000/a%20b/api/clips/upload"},
    };
    for (const auto& [base, expected] : cases) {
        EXPECT_EQ(appendingPath(QUrl(base), "/api/clips/upload").toString(QUrl::FullyEncoded), expected)
            << base.toStdString();
    }
}

TEST(WebAddress, IdsStayOneSegment) {
    const std::pair<QString, QString> cases[] = {
        {"abc123", "abc123"}, {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
        {"..", "%2E%2E"},     {".", "%2E"},
        {"a.b", "a.b"},       {"é", "%C3%A9"},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(encodedPathSegment(id), expected);
    }
    const QUrl share = appendingPath(QUrl("https://web.example"), "/v/" + encodedPathSegment("../x/y"));
    EXPECT_EQ(share.toString(QUrl::FullyEncoded), "https://web.example/v/..%2Fx%2Fy");
    EXPECT_EQ(share.path(QUrl::FullyEncoded), "/v/..%2Fx%2Fy");
}

TEST(Iso8601Date, AcceptsInternetDateTimes) {
    const QDateTime expected(QDate(2025, 3, 1), QTime(10, 15, 30), Qt::UTC);
    const std::pair<QString, QDateTime> cases[] = {
        {"2025-03-01T10:15:30Z", expected},
        {"2025-03-01T10:15:30.250Z", expected.addMSecs(250)},
        {"2025-03-01T12:15:30+02:00", expected},
        {"2025-03-01T05:45:30-04:30", expected},
        {"2025-03-01T10:15:30.1Z", expected.addMSecs(100)},
        {"2025-03-01T10:15:30.123456789Z", expected.addMSecs(123)},
        {"2024-02-29T00:00:00Z", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)},
    };
    for (const auto& [text, time] : cases) {
        EXPECT_EQ(decodeISO8601Date(text), time) << text.toStdString();
    }
}

TEST(Iso8601Date, RejectsOtherTexts) {
    const QString cases[] = {
        "2025-03-01",
        "2025-03-01T10:15:30",   // no time zone
        "2025-03-01T10:15Z",     // no seconds
        "2025-03-01 10:15:30Z",  // no "T"
        "2025-03-01T10:15:30.Z", // no fractional digits
        "2025-03-01T10:15:30.1234567890Z",
        "2025-03-01T10:15:30+0200", // offset without colon
        "2025-02-30T10:15:30Z",
        "2025-03-01T24:00:00Z",
        "2025-03-01T10:15:30Zjunk",
        "",
    };
    for (const QString& text : cases) {
        try {
            decodeISO8601Date(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const DateDecodingError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid ISO-8601 date: " + text.toStdString());
        }
    }
}

AppAuthSession sampleSession(QDateTime expiresAt) {
    return AppAuthSession{"tok-123", expiresAt, AppAuthUser{"u1", "ada@example.com", "Ada"}};
}

TEST(StoredSession, EncodesTheStoredForm) {
    // 100.5 s after the 2001 reference date.
    const QDateTime expiry(QDate(2001, 1, 1), QTime(0, 1, 40, 500), Qt::UTC);
    const QByteArray data = encodeStoredSession(sampleSession(expiry));
    EXPECT_FALSE(data.contains('\n')); // compact
    const nlohmann::json json = nlohmann::json::parse(data.toStdString());
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json["token"], "tok-123");
    ASSERT_TRUE(json["expiresAt"].is_number_float());
    EXPECT_DOUBLE_EQ(json["expiresAt"].get<double>(), 100.5);
    EXPECT_EQ(json["user"],
              (nlohmann::json{{"id", "u1"}, {"email", "ada@example.com"}, {"displayName", "Ada"}}));

    const auto decoded = decodeStoredSession(data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sampleSession(expiry));
}

TEST(StoredSession, RoundTripsARealExpiry) {
    const QDateTime expiry(QDate(2031, 7, 9), QTime(8, 30, 12, 345), Qt::UTC);
    EXPECT_EQ(decodeStoredSession(encodeStoredSession(sampleSession(expiry))), sampleSession(expiry));
}

TEST(StoredSession, RejectsOtherForms) {
    const char* cases[] = {
        R"({"token":"t","expiresAt":100})", // no user
        R"({"token":"t","expiresAt":"2030-01-01T00:00:00Z","user":{"id":"i","email":"e","displayName":"d"}})",
        R"({"expiresAt":100,"user":{"id":"i","email":"e","displayName":"d"}})",           // no token
        R"({"token":"t","expiresAt":100,"user":{"id":"i","email":"e"}})",                 // no displayName
        R"({"token":"t","expiresAt":100,"user":{"id":1,"email":"e","displayName":"d"}})", // id not a string
        R"({"token":"a\r\nb","expiresAt":100,"user":{"id":"i","email":"e","displayName":"d"}})", // header
                                                                                                 // breaker
        "not json",
        "[]",
        "",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(decodeStoredSession(QByteArray(text))) << text;
    }
    EXPECT_TRUE(decodeStoredSession(
        R"({"token":"t","expiresAt":100,"extra":true,"user":{"id":"i","email":"e","displayName":"d","x":1}})"));
}

struct LoadFixture {
    LoadFixture() { test::application(); }
    std::shared_ptr<MemorySessionStore> store = std::make_shared<MemorySessionStore>();
    QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    AppAuthService service() {
        AppAuthService::Services services;
        services.sessionStore = store;
        services.now = [this] { return now; };
        return AppAuthService(services);
    }
};

TEST(StoredSession, LoadsAnUnexpiredSession) {
    LoadFixture f;
    const AppAuthSession session = sampleSession(f.now.addMSecs(1));
    f.store->value = encodeStoredSession(session);
    EXPECT_EQ(test::runTask(f.service().loadStoredSession()), session);
    EXPECT_EQ(f.store->removals, 0);
}

TEST(StoredSession, RemovesWhatItRejects) {
    LoadFixture f;
    const std::pair<const char*, QByteArray> cases[] = {
        {"expiry equal to now", encodeStoredSession(sampleSession(f.now))},
        {"expired", encodeStoredSession(sampleSession(f.now.addSecs(-60)))},
        {"no user", R"({"token":"t","expiresAt":1e9})"},
        {"ISO expiry",
         R"({"token":"t","expiresAt":"2040-01-01T00:00:00Z","user":{"id":"i","email":"e","displayName":"d"}})"},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        f.store->value = data;
        f.store->removals = 0;
        EXPECT_FALSE(test::runTask(f.service().loadStoredSession()));
        EXPECT_EQ(f.store->removals, 1);
        EXPECT_FALSE(f.store->value);
    }
}

TEST(StoredSession, NothingStoredRemovesNothing) {
    LoadFixture f;
    EXPECT_FALSE(test::runTask(f.service().loadStoredSession()));
    EXPECT_EQ(f.store->removals, 0);
}

TEST(StoredSession, ARefusingStoreIsNotTakenForNoSession) {
    // A locked keyring that would not be unlocked: that is no sign-out, and nothing is removed.
    LoadFixture f;
    f.store->value = encodeStoredSession(sampleSession(f.now.addDays(1)));
    f.store->refuseReads = true;
    EXPECT_THROW(test::runTask(f.service().loadStoredSession()), SessionStoreError);
    EXPECT_EQ(f.store->removals, 0);
    EXPECT_TRUE(f.store->value);
}

TEST(StoredSession, ARejectedValueThatCannotBeRemovedStillLoadsAsNone) {
    LoadFixture f;
    f.store->value = "not a session";
    f.store->refuseRemovals = true;
    EXPECT_FALSE(test::runTask(f.service().loadStoredSession()));
    EXPECT_EQ(f.store->removals, 1);
}

TEST(StoredSession, StoreAndClear) {
    LoadFixture f;
    const AppAuthSession session = sampleSession(f.now.addDays(3));
    test::runTask(f.service().storeSession(session));
    EXPECT_EQ(f.store->value, encodeStoredSession(session));
    test::runTask(f.service().clearStoredSession());
    EXPECT_FALSE(f.store->value);
}

TEST(WebErrors, MessagesAreTheSystemsTexts) {
    using K = AppAuthError::Kind;
    EXPECT_EQ(AppAuthError(K::invalidConfiguration).message(),
              "Quorvane auth is missing a valid web app URL.");
    EXPECT_EQ(AppAuthError(K::invalidResponse).message(),
              "Quorvane received an invalid authentication response.");
    EXPECT_EQ(AppAuthError(K::stateMismatch).message(),
              "Quorvane couldn't verify the sign-in response. Please try again.");
    EXPECT_EQ(AppAuthError(K::missingCallbackCode).message(),
              "Quorvane didn't receive an authorization code from the browser.");
    EXPECT_EQ(AppAuthError(K::browserLaunchFailed).message(),
              "Quorvane couldn't open the browser to start sign-in.");
    EXPECT_EQ(AppAuthError::authenticationFailed("Denied").message(), "Denied");
    EXPECT_EQ(AppAuthError::authenticationFailed("").message(), "");
    EXPECT_EQ(std::string(AppAuthError::authenticationFailed("Über").what()), "Über");

    EXPECT_EQ(ClipShareError(ClipShareError::Kind::invalidConfiguration).message(),
              "Quorvane sharing isn't configured with a valid web app URL.");
    EXPECT_EQ(ClipShareError(ClipShareError::Kind::invalidResponse).message(),
              "Quorvane couldn't understand the upload response from the web app.");
    EXPECT_EQ(ClipShareError::uploadFailed("x").message(), "x");
}

TEST(UploadRetry, OnlyTheListedTransportFailuresAreRetried) {
    using C = NetworkError::Code;
    const std::pair<C, bool> cases[] = {
        {C::networkConnectionLost, true},
        {C::timedOut, true},
        {C::notConnectedToInternet, true},
        {C::dnsLookupFailed, true},
        {C::cannotConnectToHost, true},
        {C::resourceUnavailable, true},
        {C::secureConnectionFailed, false},
        {C::cancelled, false},
        {C::other, false},
    };
    for (const auto& [code, retryable] : cases) {
        EXPECT_EQ(isRetryableUploadError(NetworkError(code)), retryable) << static_cast<int>(code);
    }
    EXPECT_FALSE(
        isRetryableUploadError(ClipShareError::uploadFailed("Quorvane couldn't upload the recording.")));
    EXPECT_FALSE(isRetryableUploadError(std::runtime_error("x")));
    EXPECT_EQ(uploadRetryDelay(1), std::chrono::seconds(1));
    EXPECT_EQ(uploadRetryDelay(2), std::chrono::seconds(4));
}

// A transport failure is told in its code's standard text, never in a library's own wording.
TEST(NetworkErrors, TextsAreTheStandardOnes) {
    using C = NetworkError::Code;
    const std::pair<C, const char*> cases[] = {
        {C::networkConnectionLost, "The network connection was lost."},
        {C::timedOut, "The request timed out."},
        {C::cannotConnectToHost, "Could not connect to the server."},
        {C::secureConnectionFailed,
         "An SSL error has occurred and a secure connection to the server cannot be made."},
        {C::other, "A network error occurred."},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(NetworkError(code).message(), QString::fromUtf8(text));
    }
    EXPECT_EQ(NetworkError(C::other, "Some detail").message(), "Some detail");
    EXPECT_EQ(NetworkError(C::timedOut, "ignored").message(), "The request timed out.");
}

} // namespace
} // namespace qv
