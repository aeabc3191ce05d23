#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace qv {

/// What the browser brought back to the listener.
struct AppAuthCallback {
    QString code;
    QString state;

    bool operator==(const AppAuthCallback&) const = default;
};

/// The one-shot HTTP server that receives the browser's return from the web application's sign-in page.
/// One per sign-in attempt, owned by the sign-in flow, used on the thread that created it (its sockets
/// run on that thread's event loop).
///
/// It listens on 127.0.0.1 only, on a port the system picks. Each connection may send one request of at
/// most `maxRequestBytes` within `requestTimeLimit`; at most `maxConnections` wait for their request at
/// once, and a new connection beyond that takes the place of the one that has waited longest, so silent
/// connections cannot keep the browser out.
///
/// Only a request on the callback path that carries the attempt's state (`expectState`) settles the
/// outcome: its code, or its failure (an "error", a missing code). Every other request (another path, a
/// missing or different state, anything before the state is known, an unreadable request) is answered
/// with an error page and changes nothing: another program on this machine that finds the port cannot
/// end the attempt, and so cannot free the port for itself to receive the real callback. Once settled,
/// the listener stops accepting; connections already open still get their own answer without changing
/// the outcome. A connection that closes or times out without sending anything is closed without an
/// answer (browsers open spare connections).
class LoopbackAuthListener : public QObject {
    Q_OBJECT
public:
    static inline const QString path = QStringLiteral("/auth/callback");
    static constexpr int maxConnections = 16;
    static constexpr qsizetype maxRequestBytes = 16384;
    static constexpr std::chrono::milliseconds requestTimeLimit{std::chrono::seconds(10)};

    explicit LoopbackAuthListener(QObject* parent = nullptr);
    ~LoopbackAuthListener() override;

    /// Starts listening and returns the callback address "http://127.0.0.1:<port>/auth/callback".
    /// Throws NetworkError when the port cannot be opened.
    QUrl start();

    /// The state the web application issued for this attempt; until it is given, no request settles the
    /// outcome.
    void expectState(const QString& state);

    /// Awaits the outcome: the callback carrying the attempt's state, or the failure (AppAuthError, or
    /// NetworkError when the listening socket fails). An outcome settled before the wait began is handed
    /// over at once.
    QCoro::Task<AppAuthCallback> waitForCallback();

    /// Stops listening. Before an outcome is settled, the wait fails with "Quorvane sign-in was
    /// cancelled."; afterwards nothing changes.
    void cancel();
    /// Stops listening and, when no outcome is settled yet, settles it as `failure` (the browser that was
    /// to come back could not be opened).
    void abandon(std::exception_ptr failure);

    bool isSettled() const noexcept { return m_settled; }
    /// Connections accepted that still wait for their request (not yet answered, timed out or closed).
    int openConnections() const { return static_cast<int>(waitingConnections().size()); }
    quint16 port() const;
    QHostAddress address() const;

signals:
    /// Emitted (queued) once the outcome is settled.
    void settled();

private:
    void acceptConnections();
    /// Takes a connection out of the waiting ones (and out of this listener's children).
    void letGo(QTcpSocket* socket);
    /// Lets a connection go and closes it unanswered.
    void drop(QTcpSocket* socket);
    QList<QTcpSocket*> waitingConnections() const;
    void handleRequest(QTcpSocket* socket, const QByteArray& bytes);
    void sendResponse(QTcpSocket* socket, const QByteArray& status, const QString& message);
    void complete(const AppAuthCallback& callback);
    void fail(std::exception_ptr failure);

    QTcpServer* m_server;
    std::optional<QString> m_expectedState;
    bool m_settled = false;
    std::optional<AppAuthCallback> m_callback;
    std::exception_ptr m_failure;
};

/// The callback address of a received request: the request target of its first line must begin with
/// "/auth/callback"; the result is "http://127.0.0.1" followed by the target. None when the text has no
/// request line, the target does not begin with the path, or the address does not parse.
std::optional<QUrl> callbackURL(const QString& requestText);

/// Reads code and state from a callback address. Throws AppAuthError: `authenticationFailed` with
/// "error_description" (when present) or "error" when "error" is present and not empty,
/// `missingCallbackCode` without a code, `stateMismatch` without a state, `invalidResponse` when
/// "code", "state", "error" or "error_description" appears more than once.
AppAuthCallback parseCallback(const QUrl& url);

/// The small HTML page the browser shows; `message` is HTML-escaped.
QString callbackPage(bool success, const QString& message);

/// The complete HTTP reply carrying that page ("HTTP/1.1 " + status, Content-Type, Content-Length in
/// UTF-8 bytes, Connection: close).
QByteArray callbackResponse(const QByteArray& status, const QString& message);

} // namespace qv
