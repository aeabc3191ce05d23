#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr int kConnectTimeoutMs = 3000;
const QByteArray kTaken = "ok";
const QByteArray kTooLong = "too-long";

bool peerIsThisUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, std::chrono::milliseconds answerTimeout, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_answerTimeout(answerTimeout) {
    if (m_socketPath.isEmpty()) {
        // Qt checks that the runtime folder is owned by the user and private (0700).
        m_socketPath = QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                           .filePath(QStringLiteral("quorvane.socket"));
    }
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::handOverOrListen(const QStringList& arguments) {
    // Two launches at the same moment must not both decide they are the first: the lock orders them.
    QLockFile order(m_socketPath + QStringLiteral(".lock"));
    order.tryLock(kConnectTimeoutMs);
    switch (handOver(arguments)) {
    case Delivery::delivered:
        return Role::handedOver;
    case Delivery::notAnswering:
        // Its socket accepts connections, so it runs: replacing its socket would leave two instances.
        return Role::notAnswering;
    case Delivery::refused:
        return Role::refused;
    case Delivery::noInstance:
        break;
    }
    // Nobody answered on the socket; an instance that could not make its socket still holds this lock
    // (a lock whose holder is gone counts as free).
    auto running = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".running"));
    running->setStaleLockTime(
        std::chrono::milliseconds(0)); // held for the whole run: stale only when its process is gone
    if (!running->tryLock(0) && running->error() == QLockFile::LockFailedError) {
        return Role::unreachable;
    }
    m_running = std::move(running);
    // Whatever socket file is left belongs to an instance that is gone.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaximumPeers);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(m_socketPath)) {
        m_listenError = m_server->errorString();
        if (m_listenError.isEmpty()) {
            m_listenError = QStringLiteral("unknown error");
        }
    }
    return Role::first;
}

QString SingleInstance::roleMessage(Role role) const {
    switch (role) {
    case Role::first:
    case Role::handedOver:
        break;
    case Role::notAnswering:
        return QStringLiteral("Quorvane is already running but did not answer.");
    case Role::unreachable:
        return QStringLiteral("Quorvane is already running, but a new launch can't reach it: it has no "
                              "socket at %1.")
            .arg(m_socketPath);
    case Role::refused:
        return QStringLiteral("Quorvane is already running and did not take the links: together they are "
                              "longer than %1 KiB.")
            .arg(kMaximumMessage / 1024);
    }
    return {};
}

SingleInstance::Delivery SingleInstance::handOver(const QStringList& arguments) {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        // Refused or missing: nobody listens (a socket file left by an instance that is gone).
        return Delivery::noInstance;
    }
    QByteArray message = arguments.join(QLatin1Char('\n')).toUtf8();
    if (message.size() >= kMaximumMessage) {
        // The running instance would refuse it; say so rather than send it.
        return Delivery::refused;
    }
    message.append('\0'); // end of message
    socket.write(message);
    // The instance answers once it has taken the message, so this launch exits only after the hand-over.
    // A busy instance (a loaded machine, a slow keyring at its start) may take a while to read it.
    QByteArray answer;
    while (answer.size() < kTooLong.size() && !answer.startsWith(kTaken) &&
           socket.waitForReadyRead(static_cast<int>(m_answerTimeout.count()))) {
        answer += socket.readAll();
    }
    if (answer.startsWith(kTaken)) {
        return Delivery::delivered;
    }
    return answer.startsWith(kTooLong) ? Delivery::refused : Delivery::notAnswering;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        hear(socket);
    }
}

void SingleInstance::hear(QLocalSocket* socket) {
    // The peers being heard are this object's children, oldest first; one too many takes the place of
    // the oldest, so peers that never finish their message cannot shut later launches out.
    const auto hearing = findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly);
    if (hearing.size() >= kMaximumPeers) {
        QLocalSocket* oldest = hearing.front();
        oldest->setParent(nullptr);
        oldest->abort();
        oldest->deleteLater();
    }
    socket->setParent(this);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(kMessageTimeLimit);

    auto buffer = std::make_shared<QByteArray>();
    const auto consume = [this, socket, buffer, deadline] {
        if (socket->parent() != this) {
            return; // answered already
        }
        buffer->append(socket->read(kMaximumMessage + 1 - buffer->size()));
        const qsizetype end = buffer->indexOf('\0');
        if (end < 0 && buffer->size() <= kMaximumMessage) {
            return;
        }
        // Heard: no longer among the peers being heard; it goes once it has its answer, or when its
        // peer does not take the answer in time.
        socket->setParent(nullptr);
        deadline->start(kMessageTimeLimit);
        if (end < 0) {
            socket->write(kTooLong);
            socket->flush();
            socket->disconnectFromServer();
            return;
        }
        const QString text = QString::fromUtf8(buffer->left(end));
        socket->write(kTaken);
        socket->flush();
        socket->disconnectFromServer();
        QStringList arguments;
        if (!text.isEmpty()) {
            arguments = text.split(QLatin1Char('\n'));
        }
        emit argumentsReceived(arguments);
    };
    connect(socket, &QLocalSocket::readyRead, this, consume);
    if (socket->bytesAvailable() > 0) {
        consume();
    }
}

} // namespace qv
