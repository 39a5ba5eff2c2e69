/*
 * Runs a loopback server in two stages: a TCP gate peeks at the head of each request, and a
 * QWebSocketServer that never listens itself completes the accepted upgrades. Control goes from
 * acceptTcp to inspectUpgrade, which consults decide and then refuses the socket, gives it to a
 * plain HTTP server or hands it on; acceptWebSocket picks up the finished handshakes. The stages
 * share m_handshakes, whose entries are matched to sockets by peer port. Entries of m_connections
 * are never removed, so a connection's number is its index and its recorded messages stay readable
 * after it closes.
 */
#include "fake_websocket_server.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace vandrel::testing {

namespace {

// An upgrade request larger than this is turned away; real clients send well under 8 KiB.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

} // namespace

FakeWebSocketServer::FakeWebSocketServer(QObject* parent)
    : FakeWebSocketServer(Options{}, parent)
{
}

// With TLS the gate is a QSslServer: it hands on sockets whose handshake is done, so the gate
// peeks at the decrypted request, and QWebSocketServer (which never sees the TLS) reads and
// writes through the encrypted socket as through any other.
FakeWebSocketServer::FakeWebSocketServer(Options options, QObject* parent)
    : QObject(parent)
    , m_server(
          new QWebSocketServer(QStringLiteral("FakeWebSocketServer"), QWebSocketServer::NonSecureMode, this))
    , m_tls(options.tls.has_value())
{
    if (options.tls) {
        auto* gate = new QSslServer(this);
        gate->setSslConfiguration(*options.tls);
        m_gate = gate;
    } else {
        m_gate = new QTcpServer(this);
    }
    // This signal comes once a connection is in the pending queue. newConnection may come earlier,
    // when nextPendingConnection has nothing to return yet, which matters with TLS.
    connect(m_gate, &QTcpServer::pendingConnectionAvailable, this, &FakeWebSocketServer::acceptTcp);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::acceptWebSocket);
    // A failed listen only warns: the object still exists, with isListening() false and port() 0.
    if (!m_gate->listen(QHostAddress::LocalHost, options.port))
        qWarning("FakeWebSocketServer: cannot listen on 127.0.0.1:%u: %s", unsigned(options.port),
                 qPrintable(m_gate->errorString()));
}

FakeWebSocketServer::~FakeWebSocketServer()
{
    // Sockets may still emit while they go; nothing of theirs may reach a half-destroyed server.
    for (Connection& connection : m_connections) {
        // The QPointer is null if the socket has already been deleted.
        if (connection.socket) {
            connection.socket->disconnect(this);
            delete connection.socket.data();
        }
    }
    for (QTcpSocket* socket : m_gate->findChildren<QTcpSocket*>())
        socket->disconnect(this);
    // Both are deleted by hand because child objects would otherwise go only in the QObject
    // destructor, after the lists their callbacks use. The gate goes last, since it is the parent
    // of sockets already handed to m_server.
    delete m_server;
    delete m_gate;
}

bool FakeWebSocketServer::isListening() const { return m_gate->isListening(); }

quint16 FakeWebSocketServer::port() const { return m_gate->serverPort(); }

QUrl FakeWebSocketServer::url(const QString& pathAndQuery) const
{
    // The path is filled in last, so that a percent escape in it, such as %20, isn't taken for a
    // place marker by a later arg call.
    return QUrl(
        QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "wss" : "ws").arg(port()).arg(pathAndQuery));
}

// Each entry is used up by one upgrade request; plain HTTP requests leave the queue alone.
void FakeWebSocketServer::refuseNext(int status, QByteArray body, Headers headers)
{
    m_refusals.push_back(Refusal{status, std::move(body), std::move(headers)});
}

void FakeWebSocketServer::setGate(Gate gate) { m_decide = std::move(gate); }

FakeWebSocketServer::Handshake FakeWebSocketServer::lastHandshake() const
{
    return m_handshakes.isEmpty() ? Handshake{} : m_handshakes.last();
}

void FakeWebSocketServer::acceptTcp()
{
    while (QTcpSocket* socket = m_gate->nextPendingConnection()) {
        // A head may arrive in pieces, so this can run several times for one socket until the
        // blank line is there.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspectUpgrade(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the connect above may bring no further readyRead, so they are
        // looked at now.
        if (socket->bytesAvailable() > 0)
            inspectUpgrade(socket);
    }
}

void FakeWebSocketServer::inspectUpgrade(QTcpSocket* socket)
{
    // Peek, don't read: an accepted request must still be in the socket for QWebSocketServer.
    const QByteArray buffered = socket->peek(socket->bytesAvailable());
    // The index is that of the blank line, which is left out of the head: for "GET /
    // HTTP/1.1\r\nHost: a\r\n\r\n" it is 23, and the first 23 bytes are parsed.
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > kMaxHeadBytes)
            socket->abort();
        return;
    }
    std::optional<FakeHttpServer::Request> request = FakeHttpServer::Request::fromHead(buffered.first(end));
    // The head is judged once, so later data must not call back here. The deleteLater connection
    // has the socket itself as receiver and survives this, so a refused socket is still freed when
    // it disconnects.
    socket->disconnect(this);
    if (!request) {
        qWarning("FakeWebSocketServer: malformed upgrade request");
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    Handshake handshake;
    static_cast<FakeHttpServer::Request&>(handshake) = std::move(*request);
    // The move above also overwrote this inherited field, so it is reset to mean "not open yet".
    handshake.connection = -1;
    handshake.peerPort = socket->peerPort();

    // Plain HTTP requests never reach QWebSocketServer; a WebSocket peer would refuse them too.
    const bool upgrade = handshake.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    // Requests passed on here are neither recorded as handshakes nor shown to the gate. Since they
    // were only peeked at, the other server can still read them from the start.
    if (!upgrade && m_plainRequests) {
        // The HTTP server owns it from here, its end of life included.
        socket->disconnect();
        m_plainRequests->adopt(socket);
        return;
    }
    const std::optional<Refusal> refusal =
        upgrade ? decide(handshake) : Refusal{400, "not a WebSocket upgrade", {}};
    handshake.refused = refusal.has_value();
    // Recorded before the socket is handed over, because acceptWebSocket looks for this entry to
    // give it its connection number.
    m_handshakes.append(handshake);
    if (refusal) {
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(refusal->status) + ' '
                           + FakeHttpServer::reasonPhrase(refusal->status) + "\r\n";
        for (const auto& [name, value] : refusal->headers)
            reply += name + ": " + value + "\r\n";
        reply +=
            "Content-Length: " + QByteArray::number(refusal->body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(reply + refusal->body);
        // Closes only after the pending reply has been written, unlike abort().
        socket->disconnectFromHost();
        return;
    }
    // QWebSocketServer takes the socket over from here and answers the handshake itself. The
    // socket stays a child of the gate so that one whose handshake never completes still goes.
    socket->disconnect();
    m_server->handleConnection(socket);
}

std::optional<FakeWebSocketServer::Refusal> FakeWebSocketServer::decide(const Handshake& handshake)
{
    // A queued refusal wins, and the gate isn't called for that request.
    if (!m_refusals.empty()) {
        Refusal refusal = std::move(m_refusals.front());
        m_refusals.pop_front();
        return refusal;
    }
    if (!m_decide)
        return std::nullopt;
    // The gate runs inside a socket callback; nothing may be thrown back into Qt.
    try {
        return m_decide(handshake);
    } catch (const std::exception& error) {
        qWarning("FakeWebSocketServer: gate threw: %s", error.what());
    } catch (...) {
        qWarning("FakeWebSocketServer: gate threw");
    }
    // A gate that throws turns the request away with a 500 instead of letting it through.
    return Refusal{500, "gate threw", {}};
}

void FakeWebSocketServer::acceptWebSocket()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Taken before the append, so it is the new entry's index: with two connections known, the
        // next is number 2.
        const int number = int(m_connections.size());
        m_connections.append(Connection{socket});
        for (Handshake& handshake : m_handshakes) {
            // Ports can be used again by later clients, so refused entries and those that already
            // have a number are skipped.
            if (!handshake.refused && handshake.connection < 0 && handshake.peerPort == socket->peerPort()) {
                handshake.connection = number;
                break;
            }
        }
        // The lambdas keep the number, not a reference to the entry, because a later append may
        // move the list's storage.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, number](const QString& text) {
            if (m_recording)
                m_connections[number].texts.append(text);
            // Emitted after recording, so a slot already finds this message in receivedTexts().
            Q_EMIT textReceived(number, text);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, number](const QByteArray& data) {
            if (m_recording)
                m_connections[number].binaries.append(data);
            Q_EMIT binaryReceived(number, data);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, number] {
            Connection& connection = m_connections[number];
            connection.open = false;
            if (connection.socket) {
                // The close code and reason are copied before the signal, so they can be read even
                // once the socket is gone.
                connection.peerCode = connection.socket->closeCode();
                connection.peerReason = connection.socket->closeReason();
            }
            Q_EMIT disconnected(number);
        });
        // Comes last, so a slot can send on this connection at once.
        Q_EMIT connected(number);
    }
}

int FakeWebSocketServer::resolve(int connection) const
{
    // With three connections -1 gives 2; with none it gives -1 again, which find() rejects.
    return connection < 0 ? int(m_connections.size()) - 1 : connection;
}

// Returns null for an unknown number. The pointer is into the list, so don't keep it past the next
// accepted connection.
const FakeWebSocketServer::Connection* FakeWebSocketServer::find(int connection) const
{
    const int number = resolve(connection);
    return number >= 0 && number < m_connections.size() ? &m_connections[number] : nullptr;
}

QWebSocket* FakeWebSocketServer::openSocket(int connection, const char* action) const
{
    const Connection* found = find(connection);
    if (!found || !found->open || !found->socket) {
        qWarning("FakeWebSocketServer: cannot %s: connection %d is not open", action, connection);
        return nullptr;
    }
    return found->socket.data();
}

bool FakeWebSocketServer::isConnected(int connection) const
{
    const Connection* found = find(connection);
    return found && found->open;
}

bool FakeWebSocketServer::waitForHandshakes(int count, std::chrono::milliseconds timeout)
{
    // Counts refused requests too, and from the server's start, not from this call.
    return waitFor([&] { return m_handshakes.size() >= count; }, timeout);
}

bool FakeWebSocketServer::waitForConnections(int count, std::chrono::milliseconds timeout)
{
    // Closed connections still count.
    return waitFor([&] { return m_connections.size() >= count; }, timeout);
}

bool FakeWebSocketServer::waitForDisconnected(int connection, std::chrono::milliseconds timeout)
{
    return waitFor(
        [&] {
            // Looked up on every check, so -1 moves on to a newer connection if one opens during
            // the wait. A number that doesn't exist yet counts as not disconnected.
            const Connection* found = find(connection);
            return found && !found->open;
        },
        timeout);
}

bool FakeWebSocketServer::waitForTexts(int count, int connection, std::chrono::milliseconds timeout)
{
    return waitFor(
        [&] {
            const Connection* found = find(connection);
            // Counts recorded texts only, so nothing is added while recording is off.
            return found && found->texts.size() >= count;
        },
        timeout);
}

void FakeWebSocketServer::sendText(const QString& text, int connection)
{
    if (QWebSocket* socket = openSocket(connection, "send text"))
        socket->sendTextMessage(text);
}

void FakeWebSocketServer::sendTextInFrames(const QString& text, quint64 frameBytes, int connection)
{
    if (QWebSocket* socket = openSocket(connection, "send text")) {
        const quint64 usual = socket->outgoingFrameSize();
        socket->setOutgoingFrameSize(frameBytes);
        socket->sendTextMessage(text);
        // The message is cut while sendTextMessage runs, so restoring the size affects later
        // messages only. With a limit of 4, a 10-byte text goes out as frames of 4, 4 and 2 bytes.
        socket->setOutgoingFrameSize(usual);
    }
}

void FakeWebSocketServer::sendBinary(const QByteArray& data, int connection)
{
    if (QWebSocket* socket = openSocket(connection, "send binary"))
        socket->sendBinaryMessage(data);
}

void FakeWebSocketServer::close(int connection, QWebSocketProtocol::CloseCode code, const QString& reason)
{
    // The connection counts as open until the socket reports disconnected, so use
    // waitForDisconnected() before relying on the end.
    if (QWebSocket* socket = openSocket(connection, "close"))
        socket->close(code, reason);
}

void FakeWebSocketServer::drop(int connection)
{
    if (QWebSocket* socket = openSocket(connection, "drop"))
        socket->abort();
}

void FakeWebSocketServer::dropAll()
{
    // An abort can run the disconnected handler, which changes fields of an entry but leaves the
    // list's length alone.
    for (const Connection& connection : std::as_const(m_connections)) {
        if (connection.open && connection.socket)
            connection.socket->abort();
    }
}

QStringList FakeWebSocketServer::receivedTexts(int connection) const
{
    const Connection* found = find(connection);
    return found ? found->texts : QStringList();
}

QList<QByteArray> FakeWebSocketServer::receivedBinaries(int connection) const
{
    const Connection* found = find(connection);
    return found ? found->binaries : QList<QByteArray>();
}

QWebSocketProtocol::CloseCode FakeWebSocketServer::peerCloseCode(int connection) const
{
    const Connection* found = find(connection);
    // An unknown connection also reads as CloseCodeNormal, so check isConnected() or
    // connectionCount() to tell the cases apart.
    return found ? found->peerCode : QWebSocketProtocol::CloseCodeNormal;
}

QString FakeWebSocketServer::peerCloseReason(int connection) const
{
    const Connection* found = find(connection);
    return found ? found->peerReason : QString();
}

} // namespace vandrel::testing
