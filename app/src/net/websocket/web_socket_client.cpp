/*
 * Speaks the client side of the WebSocket protocol over a Qt TCP or TLS socket. open prepares the
 * upgrade request, transportReady sends it, and readTransport gathers the answer, has it checked
 * and passes later bytes to readFrames, which turns them into signals, pongs and the closing
 * handshake. m_phase decides what each method may do, and m_closeSent keeps any frame from
 * following a close frame. A signal handler may delete the client, so code that goes on after such
 * a signal checks a QPointer first.
 */
#include "net/websocket/web_socket_client.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>

namespace vandrel {

namespace {

// The fixed text of RFC 6455 that a server appends to the client's key before hashing it, which
// shows that it understood the upgrade.
const QByteArray kAcceptSuffix = QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");

constexpr quint8 kTextFrame = 0x1;
constexpr quint8 kCloseFrame = 0x8;
constexpr quint8 kPingFrame = 0x9;
constexpr quint8 kPongFrame = 0xA;
constexpr qsizetype kMaxControlPayload = WebSocketFrameReader::kMaxControlPayload;

// Headers this side writes itself, which a request may not set again.
bool isOwnHeader(const QByteArray& name)
{
    // Header names are compared without regard to case, so "HOST" counts as well.
    const QByteArray lower = name.toLower();
    return lower == "host" || lower == "upgrade" || lower == "connection"
           || lower.startsWith("sec-websocket-");
}

bool isHeaderName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses control characters, spaces, everything from 0x7F up and the HTTP separators. A
        // name therefore cannot contain the colon or line break that would change the shape of the
        // request.
        if (u <= 0x20 || u >= 0x7F || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

bool isFieldValue(const QByteArray& value)
{
    // A line break in a value would start a header line of its own.
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// The upgrade request for `request`, or nothing when it cannot be written as asked.
std::optional<QByteArray> upgradeRequest(const QNetworkRequest& request, const QByteArray& key, bool tls)
{
    const QUrl url = request.url();
    // The encoded form is plain ASCII even for an international name, so toLatin1 below loses
    // nothing.
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    // The request line needs a path, so a URL without one asks for the root.
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // QUrl returns an IPv6 address without brackets, but the Host field needs them: ::1 becomes
    // [::1].
    QByteArray hostField = host.contains(u':') ? '[' + host.toLatin1() + ']' : host.toLatin1();
    const int defaultPort = tls ? 443 : 80;
    // The port is named only when it differs from the scheme's own: wss on 443 gives the bare
    // host, on 8443 the host followed by :8443.
    if (url.port(defaultPort) != defaultPort)
        hostField += ':' + QByteArray::number(url.port());
    QByteArray out = "GET " + target + " HTTP/1.1\r\nHost: " + hostField
                     + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
                     + "\r\nSec-WebSocket-Version: 13\r\n";
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        // One malformed header fails the whole request, while a header this side writes itself is
        // just left out.
        if (!isHeaderName(name) || !isFieldValue(value))
            return std::nullopt;
        if (!isOwnHeader(name))
            out += name + ": " + value + "\r\n";
    }
    out += "\r\n";
    return out;
}

// Whether the comma-separated `list` holds `token`, in any case.
bool listHas(const QByteArray& list, const QByteArray& token)
{
    for (const QByteArray& item : list.split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A close frame's payload: the code, and as much of the reason as fits, cut between characters.
QByteArray closePayload(int code, const QString& reason)
{
    QByteArray payload;
    // The code goes high byte first: 1000 is 0x03E8 and becomes 03 E8.
    payload.append(char(quint16(code) >> 8));
    payload.append(char(quint16(code) & 0xFF));
    QByteArray text = reason.toUtf8();
    // Two bytes of a control frame's limited payload are taken by the code.
    qsizetype keep = std::min<qsizetype>(text.size(), kMaxControlPayload - 2);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. The cut moves back until the first
    // byte left out starts a character, so none is split; a reason that fits whole skips the loop.
    while (keep < text.size() && keep > 0 && (quint8(text.at(keep)) & 0xC0) == 0x80)
        --keep;
    payload += text.first(keep);
    return payload;
}

} // namespace

WebSocketClient::WebSocketClient(qint64 maxIncomingMessageBytes, QObject* parent)
    : QObject(parent)
    , m_reader(maxIncomingMessageBytes)
{
}

WebSocketClient::~WebSocketClient()
{
    if (m_transport) {
        // Comes before the abort, which can emit disconnected at once and would call into an
        // object being destroyed.
        disconnect(m_transport, nullptr, this, nullptr);
        m_transport->abort();
    }
}

QAbstractSocket::SocketState WebSocketClient::state() const
{
    // The socket is asked first, and once it is unconnected the phase no longer matters. A socket
    // that is connected still counts as connecting until the upgrade is accepted.
    if (!m_transport || m_transport->state() == QAbstractSocket::UnconnectedState)
        return QAbstractSocket::UnconnectedState;
    switch (m_phase) {
    case Phase::idle:
    case Phase::upgrading:
        return QAbstractSocket::ConnectingState;
    case Phase::open:
        return QAbstractSocket::ConnectedState;
    case Phase::closing:
    case Phase::ended:
        break;
    }
    return QAbstractSocket::ClosingState;
}

void WebSocketClient::open(const QNetworkRequest& request)
{
    // A client is opened once; the phase does not return to idle afterwards.
    Q_ASSERT(m_phase == Phase::idle && !m_transport);
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("wss");
    // Sixteen random bytes, which become a key of 24 base64 characters.
    std::array<quint32, 4> nonce{};
    QRandomGenerator::system()->fillRange(nonce.data(), nonce.size());
    m_key = QByteArray(reinterpret_cast<const char*>(nonce.data()), sizeof(nonce)).toBase64();
    std::optional<QByteArray> upgrade;
    // Any other scheme leaves `upgrade` empty and so fails below.
    if (tls || scheme == QLatin1String("ws"))
        upgrade = upgradeRequest(request, m_key, tls);
    if (!upgrade || (tls && !QSslSocket::supportsSsl())) {
        m_phase = Phase::ended;
        // Told once the caller is back in the event loop, as a failed connection would be.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT errorOccurred(QAbstractSocket::UnsupportedSocketOperationError); },
            Qt::QueuedConnection);
        return;
    }
    m_upgradeRequest = std::move(*upgrade);
    m_phase = Phase::upgrading;
    QTcpSocket* transport = tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_transport = transport;
    connect(transport, &QTcpSocket::readyRead, this, &WebSocketClient::readTransport);
    connect(transport, &QTcpSocket::disconnected, this, &WebSocketClient::transportEnded);
    connect(transport, &QTcpSocket::errorOccurred, this, &WebSocketClient::errorOccurred);
    // Has to use the same default ports as upgradeRequest, or the Host field would not match the
    // connection.
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (auto* secure = qobject_cast<QSslSocket*>(transport)) {
        if (m_tls)
            secure->setSslConfiguration(*m_tls);
        // Waits for the end of the TLS handshake, not just for the TCP connection, before the
        // upgrade is sent.
        connect(secure, &QSslSocket::encrypted, this, &WebSocketClient::transportReady);
        secure->connectToHostEncrypted(url.host(), port);
    } else {
        connect(transport, &QTcpSocket::connected, this, &WebSocketClient::transportReady);
        transport->connectToHost(url.host(), port);
    }
}

void WebSocketClient::transportReady()
{
    if (m_phase != Phase::upgrading || !m_transport)
        return;
    // The exchange empties the member, so the request is written once and its headers are not
    // kept.
    m_transport->write(std::exchange(m_upgradeRequest, QByteArray()));
}

void WebSocketClient::readTransport()
{
    if (!m_transport)
        return;
    QByteArray bytes = m_transport->readAll();
    if (m_phase == Phase::upgrading) {
        // The answer may arrive in pieces, so it is collected until the blank line that ends the
        // headers.
        m_answer += bytes;
        const qsizetype end = m_answer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_answer.size() > kMaxHandshakeBytes)
                failUpgrade();
            return;
        }
        // Checked again because a single read can bring an oversized header together with its end.
        if (end > kMaxHandshakeBytes) {
            failUpgrade();
            return;
        }
        // The server may send frames right behind its answer; these bytes are kept for readFrames.
        // The 4 skips the blank line's own characters.
        bytes = m_answer.sliced(end + 4);
        m_answer.truncate(end);
        if (!readUpgradeAnswer()) {
            failUpgrade();
            return;
        }
        m_answer = QByteArray();
        m_phase = Phase::open;
        QPointer<WebSocketClient> self(this);
        Q_EMIT connected();
        // A handler of connected() may have deleted or closed the client, and then the remaining
        // bytes are not read.
        if (!self || m_phase != Phase::open)
            return;
    }
    if (m_phase == Phase::open || m_phase == Phase::closing)
        readFrames(bytes);
}

bool WebSocketClient::readUpgradeAnswer()
{
    // Splitting at the line feed leaves a carriage return on each line, which the trimming
    // removes.
    const QList<QByteArray> lines = m_answer.split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    // "HTTP/1.1 101 Switching Protocols" splits so that the second part is the status; anything
    // but 101 is no upgrade.
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "101")
        return false;
    QByteArray upgrade;
    // Repeated Connection headers are joined into one list, so ",keep-alive,Upgrade" is still
    // found to hold "upgrade".
    QByteArray connection;
    QByteArray accept;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].first(colon).trimmed().toLower();
        const QByteArray value = lines[i].sliced(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection += ',' + value;
        else if (name == "sec-websocket-accept")
            accept = value;
        else if ((name == "sec-websocket-extensions" || name == "sec-websocket-protocol") && !value.isEmpty())
            return false; // none was offered, and frames under one would read wrong
    }
    // The hash covers the key in its base64 form, as it was sent, and not the random bytes behind
    // it.
    const QByteArray expected =
        QCryptographicHash::hash(m_key + kAcceptSuffix, QCryptographicHash::Sha1).toBase64();
    return upgrade.compare("websocket", Qt::CaseInsensitive) == 0 && listHas(connection, "upgrade")
           && accept == expected;
}

void WebSocketClient::readFrames(QByteArrayView bytes)
{
    QPointer<WebSocketClient> self(this);
    // The events sit in a local list, so the loop does not depend on the reader if a handler
    // deletes the client.
    const QList<WebSocketFrameReader::Event> events = m_reader.feed(bytes);
    for (const WebSocketFrameReader::Event& event : events) {
        switch (event.kind) {
        case WebSocketFrameReader::Event::Kind::text:
            Q_EMIT textMessageReceived(event.text);
            break;
        case WebSocketFrameReader::Event::Kind::binary:
            Q_EMIT binaryMessageReceived(event.data);
            break;
        case WebSocketFrameReader::Event::Kind::ping:
            // A pong carries the ping's payload back unchanged; writeFrame refuses it once a close
            // frame has been sent.
            writeFrame(kPongFrame, event.data);
            break;
        case WebSocketFrameReader::Event::Kind::pong:
            Q_EMIT pong(event.data);
            break;
        case WebSocketFrameReader::Event::Kind::close:
            m_closeCode = event.closeCode;
            m_closeReason = event.closeReason;
            // When this side closed first, the server's close is the answer and gets no second
            // one.
            if (!m_closeSent) {
                // The server's own code back; a close that had none is answered with none.
                writeFrame(kCloseFrame, event.closeCode == QWebSocketProtocol::CloseCodeMissingStatusCode
                                            ? QByteArray()
                                            : closePayload(event.closeCode, {}));
                m_closeSent = true;
            }
            m_phase = Phase::closing;
            // The server ends the connection after the closing handshake; leaving first does
            // no harm and bounds the wait by the operating system's.
            if (m_transport)
                m_transport->disconnectFromHost();
            // Events behind a close frame are dropped.
            return;
        }
        // `self` is tested before m_phase, which must not be read once the object is gone.
        if (!self || (m_phase != Phase::open && m_phase != Phase::closing))
            return;
    }
    // Comes after the loop, so the messages read before the faulty bytes are still delivered.
    if (const auto& failure = m_reader.failure())
        failConnection(failure->code, failure->reason);
}

void WebSocketClient::failConnection(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    // Records the code this side decided on, as no close frame from the server supplied one.
    m_closeCode = code;
    m_closeReason = reason;
    if (!m_closeSent) {
        writeFrame(kCloseFrame, closePayload(code, reason));
        m_closeSent = true;
    }
    m_phase = Phase::closing;
    if (m_transport)
        m_transport->disconnectFromHost();
}

void WebSocketClient::failUpgrade()
{
    // Set before the signal, so a handler already finds the client ended.
    m_phase = Phase::ended;
    m_answer = QByteArray();
    QPointer<WebSocketClient> self(this);
    Q_EMIT errorOccurred(QAbstractSocket::ConnectionRefusedError);
    if (self && m_transport)
        m_transport->abort();
}

bool WebSocketClient::writeFrame(quint8 opcode, QByteArrayView payload)
{
    // Nothing may follow a close frame. Callers therefore set m_closeSent after writing that
    // frame; setting it earlier would hold the frame itself back.
    if (!m_transport || m_closeSent)
        return false;
    QByteArray frame;
    // The largest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
    frame.reserve(payload.size() + 14);
    // The top bit marks a final frame, so every message goes out in a single piece.
    frame.append(char(0x80 | opcode));
    const qsizetype length = payload.size();
    // Up to 125 the length stands in the second byte; 126 and 127 there announce 2 or 8 length
    // bytes instead. A payload of 300 is written as 126, 01, 2C. The 0x80 in that byte says the
    // payload is masked, as a client's must be.
    if (length < 126) {
        frame.append(char(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        frame.append(char(length >> 8));
        frame.append(char(length & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(length) >> shift) & 0xFF));
    }
    // The protocol asks for a new unpredictable mask for every frame.
    const quint32 maskWord = QRandomGenerator::system()->generate();
    const std::array<char, 4> mask{char(maskWord >> 24), char(maskWord >> 16), char(maskWord >> 8),
                                   char(maskWord)};
    frame.append(mask.data(), 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    char* data = frame.data() + start;
    // The four mask bytes repeat along the payload: byte 5 is combined with mask byte 1.
    for (qsizetype i = 0; i < length; ++i)
        data[i] ^= mask[size_t(i & 3)];
    // Success means the socket took the whole frame into its buffer, not that the server has it.
    return m_transport->write(frame) == frame.size();
}

// Returns the size in UTF-8 bytes, not characters: "é" gives 2. It gives -1 when the client is not
// open or the write fails.
qint64 WebSocketClient::sendTextMessage(const QString& text)
{
    if (m_phase != Phase::open)
        return -1;
    const QByteArray bytes = text.toUtf8();
    return writeFrame(kTextFrame, bytes) ? bytes.size() : -1;
}

bool WebSocketClient::ping(const QByteArray& payload)
{
    // An oversized payload is refused, not cut, since the pong is expected to return it whole.
    if (m_phase != Phase::open || payload.size() > kMaxControlPayload)
        return false;
    return writeFrame(kPingFrame, payload);
}

void WebSocketClient::close(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    if (m_phase == Phase::open) {
        m_closeCode = code;
        m_closeReason = reason;
        writeFrame(kCloseFrame, closePayload(code, reason));
        m_closeSent = true;
        m_phase = Phase::closing;
        // Leaves once the close frame is written, as Qt's socket does, instead of waiting on a
        // server that may never answer: nothing more is read from it anyway. The frame is
        // handed to the system at once, so the end comes now rather than on a later turn of the
        // event loop, which a closing room (or the program quitting) may never give it.
        if (m_transport) {
            m_transport->flush();
            m_transport->disconnectFromHost();
        }
    } else if (m_phase == Phase::idle || m_phase == Phase::upgrading) {
        // No close frame can be sent before the upgrade is accepted, so the attempt is just
        // dropped. Without a transport this only marks the client as ended, with no signal.
        abort();
    }
}

void WebSocketClient::abort()
{
    // Set before the socket is aborted, so whatever its signals reach already sees the client as
    // ended.
    m_phase = Phase::ended;
    if (!m_transport || m_transport->state() == QAbstractSocket::UnconnectedState)
        return;
    m_transport->abort();
    // A socket still looking up its host or connecting ends without a word from the transport;
    // whoever waits for the end hears it all the same.
    transportEnded();
}

void WebSocketClient::transportEnded()
{
    m_phase = Phase::ended;
    // Aborting a connected socket gets here through its own signal and then again from abort().
    // The flag is set before the signal goes out, so disconnected() is emitted once, even if a
    // handler calls abort() again.
    if (!std::exchange(m_endReported, true))
        Q_EMIT disconnected();
}

} // namespace vandrel
