#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr int kConnectTimeoutMs = 3000;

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
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.tryLock(kConnectTimeoutMs);
    switch (handOver(arguments)) {
    case Delivery::delivered:
        return Role::handedOver;
    case Delivery::notAnswering:
        // Its socket accepts connections, so it runs: replacing its socket would leave two instances.
        return Role::notAnswering;
    case Delivery::noInstance:
        break;
    }
    // Nobody answered: whatever socket file is left belongs to an instance that is gone.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server->listen(m_socketPath);
    return Role::first;
}

SingleInstance::Delivery SingleInstance::handOver(const QStringList& arguments) {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        // Refused or missing: nobody listens (a socket file left by an instance that is gone).
        return Delivery::noInstance;
    }
    QByteArray message = arguments.join(QLatin1Char('\n')).toUtf8();
    message.append('\0'); // end of message
    socket.write(message);
    // The instance answers once it has taken the message, so this launch exits only after the hand-over.
    QByteArray answer;
    // A busy instance (a loaded machine, a slow keyring at its start) may take a while to read it.
    while (answer.size() < 2 && socket.waitForReadyRead(static_cast<int>(m_answerTimeout.count()))) {
        answer += socket.readAll();
    }
    return answer.startsWith("ok") ? Delivery::delivered : Delivery::notAnswering;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        const auto consume = [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaximumMessage) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer->indexOf('\0');
            if (end < 0) {
                return;
            }
            const QString text = QString::fromUtf8(buffer->left(end));
            socket->write("ok");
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
}

} // namespace qv
