#pragma once

#include "fake_http_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocketProtocol>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vandrel::testing {

// A real WebSocket server on 127.0.0.1 (port chosen by the system). Each upgrade request
// passes a small HTTP gate first: the gate records it and may refuse it with any HTTP
// status (which QWebSocketServer alone cannot do); accepted ones are handed to
// QWebSocketServer. Connections are numbered 0, 1, ... in the order they open; every call
// that takes a connection number treats -1 as "the latest one".
class FakeWebSocketServer : public QObject {
    Q_OBJECT
public:
    using Headers = FakeHttpServer::Headers;

    // The upgrade request as the gate read it. `connection` is the number of the WebSocket
    // connection it opened (-1 when refused or not open yet).
    struct Handshake : FakeHttpServer::Request {
        Handshake() { connection = -1; }
        quint16 peerPort = 0;
        bool refused = false;
    };

    struct Refusal {
        int status = 403;
        QByteArray body;
        Headers headers;
    };
    // Decides on each upgrade request: a Refusal to turn it away, nothing to accept it.
    using Gate = std::function<std::optional<Refusal>(const Handshake&)>;

    struct Options {
        quint16 port = 0; // 0: the system picks one
        // Given: a TLS server ("wss") that completes the handshake before the gate reads.
        std::optional<QSslConfiguration> tls;
    };

    explicit FakeWebSocketServer(QObject* parent = nullptr);
    FakeWebSocketServer(Options options, QObject* parent);
    ~FakeWebSocketServer() override;

    bool isListening() const;
    quint16 port() const;
    // "ws://127.0.0.1:<port>" (or "wss://") followed by `pathAndQuery`.
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // Requests that are no WebSocket upgrade go to `server` (it must outlive this one) instead
    // of being turned away, so one port can serve a service's sockets and its plain requests.
    void setPlainRequestServer(FakeHttpServer* server) { m_plainRequests = server; }
    // Off: messages are delivered by the signals but not kept.
    void setRecording(bool on) { m_recording = on; }

    // Refusals used once each, oldest first, before the gate is asked.
    void refuseNext(int status, QByteArray body = {}, Headers headers = {});
    void setGate(Gate gate);

    QList<Handshake> handshakes() const { return m_handshakes; }
    Handshake lastHandshake() const;
    bool waitForHandshakes(int count, std::chrono::milliseconds timeout = kDefaultWaitBound);

    int connectionCount() const { return int(m_connections.size()); }
    bool isConnected(int connection = -1) const;
    bool waitForConnections(int count, std::chrono::milliseconds timeout = kDefaultWaitBound);
    bool waitForDisconnected(int connection = -1, std::chrono::milliseconds timeout = kDefaultWaitBound);

    void sendText(const QString& text, int connection = -1);
    // The same, cut into frames of at most `frameBytes` (Qt's own cut is 512 KiB): one frame
    // for the whole message, or many small fragments.
    void sendTextInFrames(const QString& text, quint64 frameBytes, int connection = -1);
    void sendBinary(const QByteArray& data, int connection = -1);
    // A clean close: a close frame with `code`, then the TCP connection ends.
    void close(int connection = -1, QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
               const QString& reason = {});
    // An abrupt end: the TCP connection goes away without a close frame.
    void drop(int connection = -1);
    void dropAll();

    // Messages the client sent on a connection, in order.
    QStringList receivedTexts(int connection = -1) const;
    QList<QByteArray> receivedBinaries(int connection = -1) const;
    bool waitForTexts(int count, int connection = -1, std::chrono::milliseconds timeout = kDefaultWaitBound);
    // The close code the client sent (CloseCodeNormal until the connection closed).
    QWebSocketProtocol::CloseCode peerCloseCode(int connection = -1) const;
    QString peerCloseReason(int connection = -1) const;

Q_SIGNALS:
    void connected(int connection);
    void textReceived(int connection, const QString& text);
    void binaryReceived(int connection, const QByteArray& data);
    void disconnected(int connection);

private:
    struct Connection {
        QPointer<QWebSocket> socket;
        bool open = true;
        QStringList texts;
        QList<QByteArray> binaries;
        QWebSocketProtocol::CloseCode peerCode = QWebSocketProtocol::CloseCodeNormal;
        QString peerReason;
    };

    void acceptTcp();
    void inspectUpgrade(QTcpSocket* socket);
    std::optional<Refusal> decide(const Handshake& handshake);
    void acceptWebSocket();
    int resolve(int connection) const;
    const Connection* find(int connection) const;
    QWebSocket* openSocket(int connection, const char* action) const;

    QTcpServer* m_gate = nullptr;
    QWebSocketServer* m_server = nullptr;
    bool m_tls = false;
    bool m_recording = true;
    QPointer<FakeHttpServer> m_plainRequests;
    std::deque<Refusal> m_refusals;
    Gate m_decide;
    QList<Handshake> m_handshakes;
    QList<Connection> m_connections;
};

} // namespace vandrel::testing
