#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace qv {

/// One running Quorvane per user and display session. The first process listens on a local socket in
/// the user's private runtime folder; a later launch hands its arguments (the addresses it was opened
/// with, possibly none) to it and exits. Only processes of the same user are heard: the socket is
/// owner-only and every peer's user id is checked.
///
/// The first process also holds a lock file beside the socket for as long as it runs, so that a later
/// launch that cannot reach it (its socket could not be made) still knows it runs and does not start a
/// second instance. A peer must send its whole message within `kMessageTimeLimit`; at most
/// `kMaximumPeers` are heard at once, and one more takes the place of the one heard longest.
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
        first,        // no instance ran: this one runs from now on (a stale socket was replaced)
        handedOver,   // a running instance took the arguments
        notAnswering, // an instance runs but did not take them in time; this one must not start
        unreachable,  // an instance runs but has no socket to take them; this one must not start
        refused,      // the arguments are longer than a running instance takes (kMaximumMessage)
    };

    /// Hands `arguments` to a running instance, or becomes the running instance when there is none.
    Role handOverOrListen(const QStringList& arguments);

    /// For the first instance: why it could not listen for later launches (they are then told that it
    /// runs but cannot be reached), or empty when it listens.
    QString listenError() const { return m_listenError; }

    /// What a launch in `role` tells the user on its way out; empty for `first` and `handedOver`.
    QString roleMessage(Role role) const;

    QString socketPath() const { return m_socketPath; }

    /// Longest message a peer may send; longer ones are refused.
    static constexpr qsizetype kMaximumMessage = 64 * 1024;
    /// How long a peer may take to send its message, and how many are heard at once.
    static constexpr std::chrono::milliseconds kMessageTimeLimit{std::chrono::seconds(5)};
    static constexpr int kMaximumPeers = 8;

signals:
    /// A later launch's arguments (each an address it was opened with; empty for a plain launch).
    void argumentsReceived(const QStringList& arguments);

private:
    enum class Delivery { delivered, noInstance, notAnswering, refused };
    Delivery handOver(const QStringList& arguments);
    void onNewConnection();
    void hear(QLocalSocket* socket);

    QString m_socketPath;
    std::chrono::milliseconds m_answerTimeout;
    QLocalServer* m_server = nullptr;
    std::unique_ptr<QLockFile> m_running;
    QString m_listenError;
};

} // namespace qv
