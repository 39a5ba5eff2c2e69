/*
 * Listens on a loopback port chosen by the system, completes the HTTP upgrade on a connection and
 * from then on only takes bytes in. Data from a socket collects in that socket's own buffer:
 * read() first consumes the upgrade request, then cuts off complete frames and keeps their
 * opcodes, leaving a partial frame for the next arrival. The opcode list and the handshake count
 * are shared by all connections. Both change from signals, so a test has to let the event loop run
 * before it reads them.
 */
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A WebSocket server reduced to what Qt's own server does not let a test see or withhold: it
// accepts one handshake on 127.0.0.1, then records the opcode of every frame the client sends
// (pings included) and never answers anything, pings included.
namespace vandrel::testing {

class RawWebSocketPeer : public QObject {
public:
    static constexpr int kPing = 0x9;
    static constexpr int kText = 0x1;
    static constexpr int kClose = 0x8;

    RawWebSocketPeer()
    {
        // Port 0 asks the system for a free port; base() can name it only after this call.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/im").arg(m_server.serverPort())); }
    int handshakes() const { return m_handshakes; }
    const QList<int>& opcodes() const { return m_opcodes; }
    int count(int opcode) const { return int(m_opcodes.count(opcode)); }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!m_upgraded.contains(socket)) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QByteArray key;
            for (const QByteArray& line : buffer.left(end).split('\n')) {
                if (line.toLower().startsWith("sec-websocket-key:"))
                    key = line.mid(line.indexOf(':') + 1).trimmed();
            }
            // Only the request head is removed: bytes after the blank line may already belong to
            // the first frame.
            buffer.remove(0, end + 4);
            const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                               QCryptographicHash::Sha1)
                                          .toBase64();
            socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: "
                          + accept + "\r\n\r\n");
            m_upgraded.append(socket);
            ++m_handshakes;
        }
        // Client frames are always masked: 2 header bytes, an extended length, 4 mask bytes.
        while (buffer.size() >= 2) {
            // The low four bits hold the opcode, so a first byte of 0x89 gives 0x9, a ping.
            const int opcode = quint8(buffer[0]) & 0x0F;
            qsizetype length = quint8(buffer[1]) & 0x7F;
            qsizetype header = 2;
            if (length == 126) {
                if (buffer.size() < 4)
                    return;
                length = (quint8(buffer[2]) << 8) | quint8(buffer[3]);
                header = 4;
            } else if (length == 127) {
                return; // never sent by the code under test
            }
            // An unfinished frame stays buffered and uncounted. A masked text of 5 bytes needs 2 +
            // 4 + 5 = 11 bytes before its opcode is recorded.
            if (buffer.size() < header + 4 + length)
                return;
            m_opcodes.append(opcode);
            buffer.remove(0, header + 4 + length);
        }
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QTcpSocket*> m_upgraded;
    QList<int> m_opcodes;
    int m_handshakes = 0;
};

} // namespace vandrel::testing
