#pragma once

// A blocking HTTP client on plain sockets that runs on its own thread, so the code under test keeps
// its event loop on the test's thread. It sends exactly the bytes it is given (in pieces, if asked) and
// reads until the server closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

/// A connected socket to 127.0.0.1 (or `host`); -1 when the connection is refused.
inline int connectTo(int port, const char* host = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

/// Everything the server sends until it closes (or 30 s pass).
inline std::string readToEnd(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

/// Sends `pieces` on a new connection (pausing `pause` between them), then reads the whole answer.
class RawHttpClient {
public:
    RawHttpClient(int port, std::vector<std::string> pieces,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : m_thread([this, port, pieces = std::move(pieces), pause] {
            const int fd = connectTo(port);
            if (fd >= 0) {
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    if (i > 0) {
                        std::this_thread::sleep_for(pause);
                    }
                    sendAll(fd, pieces[i]);
                }
                m_reply = readToEnd(fd);
                ::close(fd);
            } else {
                m_refused = true;
            }
            m_done = true;
        }) {}

    ~RawHttpClient() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    bool done() const { return m_done; }
    bool refused() const { return m_refused; }
    /// Valid once done().
    const std::string& reply() const { return m_reply; }

private:
    std::string m_reply;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_refused{false};
    std::thread m_thread;
};

/// The status line of a raw reply.
inline std::string statusLine(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

/// The body of a raw reply (after the empty line).
inline std::string bodyOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

/// A header's value in a raw reply, or none.
inline std::optional<std::string> headerOf(const std::string& reply, const std::string& name) {
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    const std::string key = "\r\n" + name + ": ";
    const auto at = head.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const auto start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

} // namespace qv::test
