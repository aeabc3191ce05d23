#pragma once

// A TCP server on 127.0.0.1 that misbehaves on purpose: each connection is handed to a behaviour (on a
// thread of its own, so the code under test keeps its event loop) that may read the request, answer
// garbage, drip, never end, stall, reset or close. Plain POSIX sockets, no Qt.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::test {

class HostileServer;

/// One accepted connection, as its behaviour sees it.
class HostileConnection {
public:
    HostileConnection(int fd, HostileServer& server)
        : m_fd(fd)
        , m_server(server) {}

    /// Reads one request: its head up to the empty line, then as many body bytes as its Content-Length
    /// says (the first MiB kept). False when the peer closed (or the server stops) before the head.
    bool readRequest() { return readHead() && (readBody(), true); }
    /// The two halves of readRequest(); readBody() is false when the peer closed before the whole body.
    bool readHead();
    bool readBody();
    const std::string& head() const { return m_head; }
    /// The request line's method and target.
    std::string method() const { return m_head.substr(0, m_head.find(' ')); }
    std::string target() const {
        const auto start = m_head.find(' ') + 1;
        return m_head.substr(start, m_head.find(' ', start) - start);
    }
    const std::string& body() const { return m_body; }
    std::uint64_t bodySize() const { return m_bodySize; }

    /// Sends bytes; false once the peer is gone.
    bool send(std::string_view bytes);
    /// Waits (shorter when the server stops); false when the server stops.
    bool pause(std::chrono::milliseconds duration);
    /// Waits until the peer closes or the server stops.
    void waitForPeerToClose();
    /// Ends the connection with a reset instead of an orderly close.
    void reset();
    bool stopping() const;

private:
    bool readMore();

    int m_fd;
    HostileServer& m_server;
    std::string m_buffer;
    std::string m_head;
    std::string m_body;
    std::uint64_t m_bodySize = 0;
};

class HostileServer {
public:
    using Behaviour = std::function<void(HostileConnection&)>;

    explicit HostileServer(Behaviour behaviour)
        : m_behaviour(std::move(behaviour)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = 0;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0) {
            throw std::runtime_error("the hostile server could not listen on 127.0.0.1");
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~HostileServer() { stop(); }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    /// Connections accepted, and requests whose head was read.
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }
    /// Bytes the behaviours sent.
    std::uint64_t bytesSent() const { return m_bytesSent; }

    /// Ends every behaviour (their waits return, their sends fail) and joins their threads.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
            m_stopping = true;
            for (const int fd : m_open) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        m_wake.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_mutex);
            workers.swap(m_workers);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

private:
    friend class HostileConnection;

    void acceptLoop() {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                return;
            }
            ++m_connections;
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] {
                HostileConnection connection(fd, *this);
                m_behaviour(connection);
                std::lock_guard done(m_mutex);
                m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
                ::close(fd);
            });
        }
    }

    Behaviour m_behaviour;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_requests{0};
    std::atomic<std::uint64_t> m_bytesSent{0};
};

inline bool HostileConnection::stopping() const {
    std::lock_guard lock(m_server.m_mutex);
    return m_server.m_stopping;
}

inline bool HostileConnection::readMore() {
    char buffer[65536];
    for (;;) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) > 0) {
            break;
        }
        if (stopping()) {
            return false;
        }
    }
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    m_buffer.append(buffer, static_cast<std::size_t>(n));
    return true;
}

inline bool HostileConnection::readHead() {
    std::size_t end = std::string::npos;
    while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore()) {
            return false;
        }
    }
    m_head = m_buffer.substr(0, end + 4);
    m_buffer.erase(0, end + 4);
    ++m_server.m_requests;
    return true;
}

inline bool HostileConnection::readBody() {
    std::uint64_t length = 0;
    std::string lower = m_head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::stoull(lower.substr(at + 17));
    }
    m_body.clear();
    m_bodySize = 0;
    while (m_bodySize < length) {
        if (m_buffer.empty() && !readMore()) {
            return false;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - m_bodySize, m_buffer.size()));
        if (m_body.size() < (1u << 20)) {
            m_body.append(m_buffer, 0, std::min<std::size_t>(take, (1u << 20) - m_body.size()));
        }
        m_buffer.erase(0, take);
        m_bodySize += take;
    }
    return true;
}

inline bool HostileConnection::send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd waiting{m_fd, POLLOUT, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            if (stopping()) {
                return false;
            }
            continue;
        }
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
        m_server.m_bytesSent += static_cast<std::uint64_t>(n);
    }
    return true;
}

inline bool HostileConnection::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_server.m_mutex);
    return !m_server.m_wake.wait_for(lock, duration, [this] { return m_server.m_stopping; });
}

inline void HostileConnection::waitForPeerToClose() {
    char buffer[4096];
    for (;;) {
        pollfd waiting{m_fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 100);
        if (ready > 0 && ::recv(m_fd, buffer, sizeof buffer, 0) <= 0) {
            return;
        }
        if (stopping()) {
            return;
        }
    }
}

inline void HostileConnection::reset() {
    linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard); // the close that follows resets
}

} // namespace qv::test
