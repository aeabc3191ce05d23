#pragma once

// A small HTTP server on 127.0.0.1 for the update check: each path answers with a fixed status and body,
// and every path asked for is remembered.

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace qv::test {

class LoopbackFeedServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    LoopbackFeedServer() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n")) {
                        return;
                    }
                    const QByteArray path = request->split(' ').value(1);
                    m_requests.append(QString::fromUtf8(path));
                    const Answer answer = m_answers.value(QString::fromUtf8(path), Answer{404, "not found"});
                    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                                  " Answer\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                                  answer.body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    void answer(const QString& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    const QStringList& requests() const { return m_requests; }

private:
    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QStringList m_requests;
};

} // namespace qv::test
