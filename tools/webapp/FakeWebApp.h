#pragma once

// A stand-in for the companion web application, for tests and for running Quorvane locally: a small
// HTTP server on 127.0.0.1 with the sign-in endpoints, an /authorize page that approves at once, the
// clip upload endpoints, and pages for "/v/<token>" and "/clips/<id>". It records every request and can
// be told to fail requests (a status, a dropped connection, a stalled answer). Qt-free; it serves from
// its own threads, so it keeps answering while the code under test blocks its own event loop.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::dev {

struct RecordedRequest {
    std::string method;
    std::string path;                              // without the query
    std::multimap<std::string, std::string> query; // decoded
    std::map<std::string, std::string> headers;    // names in lower case
    std::string body;                              // the first bytes (up to 1 MiB)
    std::uint64_t bodySize = 0;

    bool hasHeader(const std::string& lowerCaseName) const { return headers.count(lowerCaseName) != 0; }
    std::string header(const std::string& lowerCaseName) const;
};

/// What to do to the next `count` requests whose method matches and whose path begins with `pathPrefix`:
/// answer with a `status`, `drop` the connection before any answer (as a server that fails while it
/// works on the request), or `stall` before answering normally.
struct Injection {
    enum class Kind { status, drop, stall };
    std::string method;
    std::string pathPrefix;
    Kind kind = Kind::status;
    int status = 500;
    std::string body;                             // for `status`
    std::string contentType = "application/json"; // for `status`
    std::chrono::milliseconds stall{0};           // for `stall`: wait this long, then answer normally
    std::string location;                         // for `status`: a "Location" header, when not empty
    bool chunked = false;                         // for `status`: send the body without a length
    int count = 1;
};

/// How the /authorize page answers.
struct AuthorizeBehaviour {
    std::optional<std::string> stateOverride;    // send this state back instead of the issued one
    std::optional<std::string> error;            // send error=… instead of a code
    std::optional<std::string> errorDescription; // and error_description=…
};

struct ClipRecord {
    std::string id;
    std::string shareToken;
    std::string title;
    std::string mimeType;
    std::int64_t fileSize = 0;
    std::uint64_t uploadedBytes = 0;
    bool completed = false;
    double durationSeconds = 0;
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
};

class FakeWebApp {
public:
    struct Options {
        int port = 0; // 0: a free port
        std::string userId = "user-1";
        std::string email = "dev@quorvane.test";
        std::string displayName = "Quorvane Developer";
        std::chrono::seconds sessionLifetime{30 * 24 * 3600};
        bool absoluteUploadUrl = false; // else a path relative to the web app
        bool logRequests = false;       // method, path and status on stderr (never the query or body)
    };

    FakeWebApp();
    explicit FakeWebApp(Options options);
    ~FakeWebApp();

    FakeWebApp(const FakeWebApp&) = delete;
    FakeWebApp& operator=(const FakeWebApp&) = delete;

    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    void inject(Injection injection);
    /// Drops the injected failures that have not been used up.
    void clearInjections();
    void setAuthorizeBehaviour(AuthorizeBehaviour behaviour);
    /// Replaces the "expiresAt" value of the next complete responses (raw JSON, e.g.
    /// "\"2030-01-01T00:00:00Z\"").
    void setExpiresAtJson(std::optional<std::string> json);
    /// Replaces the body of the next successful announce responses (raw text).
    void setAnnounceResponse(std::optional<std::string> body);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method, const std::string& pathPrefix) const;
    void clearRequests();

    std::vector<ClipRecord> clips() const;
    /// The bytes of a clip's upload (kept whole up to 16 MiB, else only counted).
    std::string uploadedBody(const std::string& clipId) const;
    /// The tokens that are signed in now.
    std::vector<std::string> activeTokens() const;

    /// Stops serving; stalled answers end at once. Also done by the destructor.
    void stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qv::dev
