#pragma once

// The client side of a WebSocket, over a TCP or TLS socket of its own, for the sockets whose
// server may cut a text message anywhere. Qt's QWebSocket (6.4) refuses a text frame that ends
// inside a UTF-8 character and closes with 1007, so a long Chinese message a server sent in its
// usual 512 KiB frames was lost, and the next connection lost it again. This one reads frames
// through `WebSocketFrameReader`, which checks the text once the message is whole.
//
// It offers what the IM room and the device hub use of QWebSocket, with the same meaning:
// `connected` once the server accepted the upgrade; `disconnected`, once, when a connection that
// was open, or that this side aborted on its way, ends; `errorOccurred` for a refused, failed or
// broken connection; `closeCode()` the code the server closed with (or this side, when it failed
// the connection: 1009 for a message past the bound, 1002 or 1007 for a broken frame). A message
// is sent whole in one frame, so a server with Qt's own reading takes it too. No extension or
// subprotocol is offered.

#include <QAbstractSocket>
#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QWebSocketProtocol>

#include <optional>

#include "net/websocket/web_socket_frame_reader.h"

class QTcpSocket;

namespace vandrel {

class WebSocketClient final : public QObject {
    Q_OBJECT
public:
    // The longest upgrade answer taken (status line and headers).
    static constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;

    // `maxIncomingMessageBytes` bounds one message, however many frames carry it.
    explicit WebSocketClient(qint64 maxIncomingMessageBytes, QObject* parent = nullptr);
    ~WebSocketClient() override;

    // Connects to the request's ws:// or wss:// address with its headers. A request this side
    // cannot send (another scheme, a header with a line break) ends at once with an error.
    void open(const QNetworkRequest& request);
    // For wss: the TLS settings (by default the program's, which check the server's certificate).
    void setSslConfiguration(const QSslConfiguration& configuration) { m_tls = configuration; }

    QAbstractSocket::SocketState state() const;
    // An int: a server may close with any code from 3000 to 4999, which QWebSocketProtocol's
    // enumeration does not hold.
    int closeCode() const { return m_closeCode; }
    QString closeReason() const { return m_closeReason; }
    qint64 maxIncomingMessageBytes() const { return m_reader.maxMessageBytes(); }

    // The bytes of the message written (its UTF-8), or -1 when the socket is not open.
    qint64 sendTextMessage(const QString& text);
    bool ping(const QByteArray& payload = {});
    // Sends a close frame and ends the connection once it is written. Before the upgrade
    // completed, the connection just ends.
    void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
               const QString& reason = {});
    void abort();

Q_SIGNALS:
    void connected();
    void disconnected();
    void errorOccurred(QAbstractSocket::SocketError error);
    void textMessageReceived(const QString& message);
    void binaryMessageReceived(const QByteArray& message);
    void pong(const QByteArray& payload);

private:
    enum class Phase { idle, upgrading, open, closing, ended };

    void transportReady();
    void readTransport();
    bool readUpgradeAnswer();
    void readFrames(QByteArrayView bytes);
    void failConnection(QWebSocketProtocol::CloseCode code, const QString& reason);
    void failUpgrade();
    bool writeFrame(quint8 opcode, QByteArrayView payload);
    void transportEnded();

    QPointer<QTcpSocket> m_transport;
    Phase m_phase = Phase::idle;
    QByteArray m_upgradeRequest;
    QByteArray m_key;
    QByteArray m_answer;
    WebSocketFrameReader m_reader;
    bool m_closeSent = false;
    bool m_endReported = false;
    int m_closeCode = QWebSocketProtocol::CloseCodeNormal;
    QString m_closeReason;
    std::optional<QSslConfiguration> m_tls;
};

} // namespace vandrel
