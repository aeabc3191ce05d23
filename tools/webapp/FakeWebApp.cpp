#include "tools/webapp/FakeWebApp.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

namespace qv::dev {

namespace {

constexpr std::size_t recordedBodyLimit = 1 << 20;
constexpr std::size_t keptUploadLimit = 16 << 20;

using Json = nlohmann::json;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis % 1000));
    return text;
}

std::string page(const std::string& title, const std::string& text) {
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title></head><body><h1>" + htmlEscape(title) + "</h1><p>" + htmlEscape(text) +
           "</p></body></html>";
}

void json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void error(httplib::Response& res, int status, const std::string& message) {
    json(res, status, Json{{"error", message}});
}

// Shuts the server's socket of the connection between these loopback ports (the server library does not
// hand its sockets out), so that its peer sees the connection end without an answer.
void endConnection(int localPort, int remotePort) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            local.sin_family != AF_INET || peer.sin_family != AF_INET) {
            continue;
        }
        if (ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == remotePort) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    ::closedir(folder);
}

std::optional<Json> parseObject(const std::string& body) {
    Json value = Json::parse(body, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    return value;
}

// "http://127.0.0.1:<port>/auth/callback" and nothing else: the host is checked as a whole, so an
// address with user info ("http://127.0.0.1:80@elsewhere.example/…") does not pass for a loopback one.
bool isLoopbackCallback(const std::string& address) {
    static const std::regex callback(R"(http://127\.0\.0\.1:([0-9]{1,5})/auth/callback)");
    std::smatch match;
    if (!std::regex_match(address, match, callback)) {
        return false;
    }
    const int port = std::stoi(match[1].str());
    return port >= 1 && port <= 65535;
}

bool isString(const Json& object, const char* key) {
    return object.contains(key) && object[key].is_string();
}

bool isInteger(const Json& object, const char* key) {
    return object.contains(key) && object[key].is_number_integer();
}

} // namespace

std::string RecordedRequest::header(const std::string& lowerCaseName) const {
    const auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

struct FakeWebApp::State {
    Options options;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::mt19937_64 random{std::random_device{}()};
    std::vector<Injection> injections;
    AuthorizeBehaviour authorize;
    std::optional<std::string> expiresAtJson;
    std::optional<std::string> announceResponse;
    std::vector<RecordedRequest> requests;
    std::map<std::string, std::string> redirectByState;
    std::map<std::string, std::string> stateByCode;
    std::set<std::string> tokens;
    std::map<std::string, ClipRecord> clips;
    std::map<std::string, std::string> signatures;
    std::map<std::string, std::string> uploads;
    int nextClip = 1;

    std::string randomHex(int bytes) {
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            const auto value = static_cast<unsigned>(random() & 0xff);
            out += hex[value >> 4];
            out += hex[value & 15];
        }
        return out;
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

    void record(const httplib::Request& req, const std::string& body, std::uint64_t bodySize) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.path = req.path;
        for (const auto& [key, value] : req.params) {
            recorded.query.emplace(key, value);
        }
        for (const auto& [key, value] : req.headers) {
            recorded.headers[lower(key)] = value;
        }
        recorded.body = body.substr(0, recordedBodyLimit);
        recorded.bodySize = bodySize;
        std::lock_guard lock(mutex);
        requests.push_back(std::move(recorded));
    }

    // Applies an injected failure; true when the answer is settled by it.
    bool inject(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        auto it = std::find_if(injections.begin(), injections.end(), [&](const Injection& injection) {
            return injection.method == req.method && req.path.rfind(injection.pathPrefix, 0) == 0;
        });
        if (it == injections.end()) {
            return false;
        }
        const Injection injection = *it;
        if (--it->count <= 0) {
            injections.erase(it);
        }
        switch (injection.kind) {
        case Injection::Kind::status:
            res.status = injection.status;
            if (!injection.location.empty()) {
                res.set_header("Location", injection.location);
            }
            if (injection.chunked) {
                auto body = std::make_shared<std::string>(injection.body);
                res.set_chunked_content_provider(
                    injection.contentType,
                    [body, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                        if (sent >= body->size()) {
                            sink.done();
                            return true;
                        }
                        const std::size_t piece = std::min<std::size_t>(64 << 10, body->size() - sent);
                        const bool written = sink.write(body->data() + sent, piece);
                        sent += piece;
                        return written;
                    });
            } else {
                res.set_content(injection.body, injection.contentType.c_str());
            }
            return true;
        case Injection::Kind::drop:
            // The connection ends before any answer: what the server writes next goes nowhere.
            endConnection(req.local_port, req.remote_port);
            res.set_content_provider(64, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return true;
        case Injection::Kind::stall:
            wake.wait_for(lock, injection.stall, [&] { return stopping; });
            return false;
        }
        return false;
    }

    bool authorized(const httplib::Request& req) {
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (header.rfind(prefix, 0) != 0) {
            return false;
        }
        std::lock_guard lock(mutex);
        return tokens.count(header.substr(prefix.size())) != 0;
    }

    void routes();
};

void FakeWebApp::State::routes() {
    server.Post("/api/auth/native/start", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.body, req.body.size());
        if (inject(req, res)) {
            return;
        }
        const auto body = parseObject(req.body);
        if (!body || !isString(*body, "redirectUri") ||
            (body->contains("deviceName") && !(*body)["deviceName"].is_string())) {
            return error(res, 400, "Invalid sign-in request.");
        }
        const std::string redirect = (*body)["redirectUri"];
        if (!isLoopbackCallback(redirect)) {
            return error(res, 400, "redirectUri must be a loopback callback address.");
        }
        std::string state;
        {
            std::lock_guard lock(mutex);
            state = randomHex(16);
            redirectByState[state] = redirect;
        }
        json(res, 200, Json{{"authorizationUrl", baseUrl() + "/authorize?state=" + state}, {"state", state}});
    });

    server.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, {}, 0);
        if (inject(req, res)) {
            return;
        }
        const std::string state = req.get_param_value("state");
        std::string location;
        {
            std::lock_guard lock(mutex);
            const auto it = redirectByState.find(state);
            if (it == redirectByState.end()) {
                res.status = 400;
                res.set_content(page("Sign-in failed", "This sign-in request is unknown or has expired."),
                                "text/html; charset=utf-8");
                return;
            }
            location = it->second;
            redirectByState.erase(it);
            if (authorize.error) {
                location += "?error=" + percentEncode(*authorize.error);
                if (authorize.errorDescription) {
                    location += "&error_description=" + percentEncode(*authorize.errorDescription);
                }
                location += "&state=" + percentEncode(state);
            } else {
                const std::string code = randomHex(16);
                stateByCode[code] = state;
                location +=
                    "?code=" + code + "&state=" + percentEncode(authorize.stateOverride.value_or(state));
            }
        }
        res.status = 302;
        res.set_header("Location", location);
        res.set_content(page("Signing in", "Returning to Quorvane…"), "text/html; charset=utf-8");
    });

    server.Post("/api/auth/native/complete", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.body, req.body.size());
        if (inject(req, res)) {
            return;
        }
        const auto body = parseObject(req.body);
        if (!body || !isString(*body, "code") || !isString(*body, "state")) {
            return error(res, 400, "Invalid sign-in completion.");
        }
        std::string token;
        std::optional<std::string> expiresOverride;
        {
            std::lock_guard lock(mutex);
            const auto it = stateByCode.find((*body)["code"].get<std::string>());
            if (it == stateByCode.end() || it->second != (*body)["state"].get<std::string>()) {
                return error(res, 400, "The sign-in code is invalid or has expired.");
            }
            stateByCode.erase(it);
            token = randomHex(32);
            tokens.insert(token);
            expiresOverride = expiresAtJson;
        }
        Json answer = {
            {"token", token},
            {"expiresAt", isoTime(std::chrono::system_clock::now() + options.sessionLifetime)},
            {"user",
             {{"id", options.userId}, {"email", options.email}, {"displayName", options.displayName}}},
        };
        if (expiresOverride) {
            answer["expiresAt"] = Json::parse(*expiresOverride);
        }
        json(res, 200, answer);
    });

    server.Post("/api/auth/native/logout", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.body, req.body.size());
        if (inject(req, res)) {
            return;
        }
        if (!authorized(req)) {
            return error(res, 401, "Not signed in.");
        }
        {
            std::lock_guard lock(mutex);
            tokens.erase(req.get_header_value("Authorization").substr(7));
        }
        json(res, 200, Json{{"ok", true}});
    });

    server.Post("/api/clips/upload", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.body, req.body.size());
        if (inject(req, res)) {
            return;
        }
        if (!authorized(req)) {
            return error(res, 401, "Sign in to share clips.");
        }
        const auto body = parseObject(req.body);
        if (!body || !isString(*body, "title") || !isString(*body, "mimeType") ||
            !isInteger(*body, "fileSize") || (*body)["fileSize"].get<std::int64_t>() < 0 ||
            (body->contains("description") && !(*body)["description"].is_string())) {
            return error(res, 400, "Invalid upload request.");
        }
        ClipRecord clip;
        std::string signature;
        std::optional<std::string> override;
        {
            std::lock_guard lock(mutex);
            clip.id = "clip-" + std::to_string(nextClip++);
            clip.shareToken = randomHex(12);
            clip.title = (*body)["title"];
            clip.mimeType = (*body)["mimeType"];
            clip.fileSize = (*body)["fileSize"];
            signature = randomHex(16);
            clips[clip.id] = clip;
            signatures[clip.id] = signature;
            override = announceResponse;
        }
        if (override) {
            res.status = 200;
            res.set_content(*override, "application/json");
            return;
        }
        const std::string path = "/uploads/" + clip.id + "?signature=" + signature;
        json(res, 200,
             Json{{"clipId", clip.id},
                  {"shareToken", clip.shareToken},
                  {"uploadUrl", options.absoluteUploadUrl ? baseUrl() + path : path}});
    });

    server.Put(R"(/uploads/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
        std::string kept;
        std::uint64_t size = 0;
        reader([&](const char* data, std::size_t length) {
            if (kept.size() < keptUploadLimit) {
                kept.append(data, std::min(length, keptUploadLimit - kept.size()));
            }
            size += length;
            return true;
        });
        record(req, kept, size);
        if (inject(req, res)) {
            return;
        }
        const std::string id = req.matches[1];
        std::lock_guard lock(mutex);
        const auto clip = clips.find(id);
        if (clip == clips.end() || signatures[id] != req.get_param_value("signature")) {
            res.status = 403;
            return;
        }
        clip->second.uploadedBytes = size;
        uploads[id] = size <= keptUploadLimit ? kept : std::string();
        res.status = 200;
    });

    server.Post(R"(/api/clips/([^/]+)/complete)",
                [this](const httplib::Request& req, httplib::Response& res) {
                    record(req, req.body, req.body.size());
                    if (inject(req, res)) {
                        return;
                    }
                    if (!authorized(req)) {
                        return error(res, 401, "Sign in to share clips.");
                    }
                    const auto body = parseObject(req.body);
                    const std::string prefix = "data:image/jpeg;base64,";
                    if (!body || !body->contains("durationSeconds") ||
                        !(*body)["durationSeconds"].is_number() || !isString(*body, "thumbnailBase64") ||
                        (*body)["thumbnailBase64"].get<std::string>().rfind(prefix, 0) != 0 ||
                        !isInteger(*body, "thumbnailWidth") || !isInteger(*body, "thumbnailHeight")) {
                        return error(res, 400, "Invalid completion request.");
                    }
                    std::lock_guard lock(mutex);
                    const auto clip = clips.find(req.matches[1]);
                    if (clip == clips.end()) {
                        return error(res, 404, "No such clip.");
                    }
                    if (clip->second.uploadedBytes != static_cast<std::uint64_t>(clip->second.fileSize)) {
                        return error(res, 409, "The upload is not complete.");
                    }
                    clip->second.completed = true;
                    clip->second.durationSeconds = (*body)["durationSeconds"];
                    clip->second.thumbnailWidth = (*body)["thumbnailWidth"];
                    clip->second.thumbnailHeight = (*body)["thumbnailHeight"];
                    json(res, 200, Json{{"ok", true}});
                });

    server.Get(R"(/v/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, {}, 0);
        std::lock_guard lock(mutex);
        for (const auto& [id, clip] : clips) {
            if (clip.shareToken == req.matches[1] && clip.completed) {
                res.set_content(page(clip.title, "Shared clip " + id + " (" +
                                                     std::to_string(clip.durationSeconds) + " s)"),
                                "text/html; charset=utf-8");
                return;
            }
        }
        res.status = 404;
        res.set_content(page("Not found", "This clip does not exist."), "text/html; charset=utf-8");
    });

    server.Get(R"(/clips/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, {}, 0);
        std::lock_guard lock(mutex);
        const auto clip = clips.find(req.matches[1]);
        if (clip == clips.end()) {
            res.status = 404;
            res.set_content(page("Not found", "This clip does not exist."), "text/html; charset=utf-8");
            return;
        }
        res.set_content(
            page(clip->second.title,
                 "Your clip " + clip->first + (clip->second.completed ? " is ready." : " is uploading.")),
            "text/html; charset=utf-8");
    });

    server.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) {
            record(req, req.body, req.body.size());
            error(res, 404, "Not found.");
        }
    });

    if (options.logRequests) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::cerr << req.method << ' ' << req.path << ' ' << res.status << std::endl;
        });
    }
}

FakeWebApp::FakeWebApp()
    : FakeWebApp(Options{}) {}

FakeWebApp::FakeWebApp(Options options)
    : m_state(std::make_unique<State>()) {
    m_state->options = std::move(options);
    m_state->routes();
    if (m_state->options.port == 0) {
        m_state->port = m_state->server.bind_to_any_port("127.0.0.1");
    } else if (m_state->server.bind_to_port("127.0.0.1", m_state->options.port)) {
        m_state->port = m_state->options.port;
    }
    if (m_state->port <= 0) {
        throw std::runtime_error("the fake web app could not listen on 127.0.0.1");
    }
    m_state->thread = std::thread([state = m_state.get()] { state->server.listen_after_bind(); });
    // stop() does nothing to a server that has not entered its loop yet, so wait until it has.
    while (!m_state->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeWebApp::~FakeWebApp() {
    stop();
}

void FakeWebApp::stop() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    m_state->server.stop();
    if (m_state->thread.joinable()) {
        m_state->thread.join();
    }
}

int FakeWebApp::port() const {
    return m_state->port;
}

std::string FakeWebApp::baseUrl() const {
    return m_state->baseUrl();
}

void FakeWebApp::inject(Injection injection) {
    std::lock_guard lock(m_state->mutex);
    m_state->injections.push_back(std::move(injection));
}

void FakeWebApp::clearInjections() {
    std::lock_guard lock(m_state->mutex);
    m_state->injections.clear();
}

void FakeWebApp::setAuthorizeBehaviour(AuthorizeBehaviour behaviour) {
    std::lock_guard lock(m_state->mutex);
    m_state->authorize = std::move(behaviour);
}

void FakeWebApp::setExpiresAtJson(std::optional<std::string> json) {
    std::lock_guard lock(m_state->mutex);
    m_state->expiresAtJson = std::move(json);
}

void FakeWebApp::setAnnounceResponse(std::optional<std::string> body) {
    std::lock_guard lock(m_state->mutex);
    m_state->announceResponse = std::move(body);
}

std::vector<RecordedRequest> FakeWebApp::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<RecordedRequest> FakeWebApp::requests(const std::string& method,
                                                  const std::string& pathPrefix) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : requests()) {
        if (request.method == method && request.path.rfind(pathPrefix, 0) == 0) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

void FakeWebApp::clearRequests() {
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

std::vector<ClipRecord> FakeWebApp::clips() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<ClipRecord> result;
    for (const auto& [id, clip] : m_state->clips) {
        result.push_back(clip);
    }
    return result;
}

std::string FakeWebApp::uploadedBody(const std::string& clipId) const {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->uploads.find(clipId);
    return it == m_state->uploads.end() ? std::string() : it->second;
}

std::vector<std::string> FakeWebApp::activeTokens() const {
    std::lock_guard lock(m_state->mutex);
    return {m_state->tokens.begin(), m_state->tokens.end()};
}

} // namespace qv::dev
