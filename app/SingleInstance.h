#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace qv {

/// One running Quorvane per user and display session. The first process listens on a local socket in
/// the user's private runtime folder; a later launch hands its arguments (the addresses it was opened
/// with, possibly none) to it and exits. Only processes of the same user are heard: the socket is
/// owner-only and every peer's user id is checked.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// `socketPath` empty means "quorvane.socket" in the runtime folder ($XDG_RUNTIME_DIR). A running
    /// instance that takes longer than `answerTimeout` to take a hand-over counts as not answering.
    explicit SingleInstance(QString socketPath = {},
                            std::chrono::milliseconds answerTimeout = std::chrono::seconds(15),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        first,        // no instance ran: this one listens from now on (a stale socket was replaced)
        handedOver,   // a running instance took the arguments
        notAnswering, // an instance runs but did not take them in time; this one must not start
    };

    /// Hands `arguments` to a running instance, or becomes the running instance when there is none.
    Role handOverOrListen(const QStringList& arguments);

    QString socketPath() const { return m_socketPath; }

    /// Longest message a peer may send; longer ones are dropped.
    static constexpr qsizetype kMaximumMessage = 64 * 1024;

signals:
    /// A later launch's arguments (each an address it was opened with; empty for a plain launch).
    void argumentsReceived(const QStringList& arguments);

private:
    enum class Delivery { delivered, noInstance, notAnswering };
    Delivery handOver(const QStringList& arguments);
    void onNewConnection();

    QString m_socketPath;
    std::chrono::milliseconds m_answerTimeout;
    QLocalServer* m_server = nullptr;
};

} // namespace qv
