#include "fake_http_server.h"

#include "platform/clock.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

#include <exception>

namespace vandrel::testing {

namespace {

using namespace std::chrono_literals;

// A request head larger than this is refused; nothing the app sends comes close.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray findHeader(const FakeHttpServer::Headers& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool hasHeaderNamed(const FakeHttpServer::Headers& headers, QByteArrayView name) {
    for (const auto& header : headers) {
        if (sameName(header.first, name))
            return true;
    }
    return false;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool statusHasBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

enum class Parse { NeedMore, Complete, Bad };

// Decodes a chunked body starting at `from`. On Complete, `consumed` is the offset just past
// the trailers.
Parse decodeChunked(const QByteArray& buffer, qsizetype from, QByteArray* body, qsizetype* consumed) {
    body->clear();
    qsizetype pos = from;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return buffer.size() - pos > 1024 ? Parse::Bad : Parse::NeedMore;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon); // chunk extensions carry nothing we need
        bool ok = false;
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Parse::Bad;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers, then an empty line.
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0)
                    return Parse::NeedMore;
                const bool emptyLine = end == pos;
                pos = end + 2;
                if (emptyLine) {
                    *consumed = pos;
                    return Parse::Complete;
                }
            }
        }
        if (buffer.size() < pos + size + 2)
            return Parse::NeedMore;
        if (buffer.mid(pos + size, 2) != "\r\n")
            return Parse::Bad;
        body->append(buffer.mid(pos, size));
        pos += size + 2;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Request

QByteArray FakeHttpServer::Request::header(QByteArrayView name) const {
    return findHeader(headers, name);
}

QList<QByteArray> FakeHttpServer::Request::headerValues(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            values.append(value);
    }
    return values;
}

bool FakeHttpServer::Request::hasHeader(QByteArrayView name) const {
    return hasHeaderNamed(headers, name);
}

QUrlQuery FakeHttpServer::Request::form() const {
    QByteArray encoded = body;
    encoded.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(encoded));
}

QString FakeHttpServer::Request::formValue(const QString& key) const {
    return form().queryItemValue(key, QUrl::FullyDecoded);
}

QString FakeHttpServer::Request::queryValue(const QString& key) const {
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

nlohmann::ordered_json FakeHttpServer::Request::json() const {
    return nlohmann::ordered_json::parse(body.begin(), body.end());
}

// ---------------------------------------------------------------------------------------------
// Reply

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, QByteArray body) {
    Reply reply;
    reply.status = status;
    reply.withHeader("Content-Type", "application/json; charset=utf-8");
    reply.body = std::move(body);
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const char* body) {
    return json(status, QByteArray(body));
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const nlohmann::ordered_json& body) {
    return json(status, QByteArray::fromStdString(body.dump()));
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(int status, QByteArray body, QByteArray contentType) {
    Reply reply;
    reply.status = status;
    reply.withHeader("Content-Type", std::move(contentType));
    reply.body = std::move(body);
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::stream(QList<QByteArray> pieces, std::chrono::milliseconds gap,
                                                    Framing framing) {
    Reply reply;
    reply.framing = framing;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        reply.pieces.append(Piece{i == 0 ? 0ms : gap, std::move(pieces[i])});
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::sse(QList<QByteArray> events, std::chrono::milliseconds gap) {
    Reply reply = stream(std::move(events), gap, Framing::Chunked);
    reply.withHeader("Content-Type", "text/event-stream");
    reply.withHeader("Cache-Control", "no-cache");
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::reset() {
    Reply reply;
    reply.fault = Fault::Reset;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::hang() {
    Reply reply;
    reply.fault = Fault::Hang;
    return reply;
}

QByteArray FakeHttpServer::Reply::sseEvent(QByteArrayView data, QByteArrayView event) {
    QByteArray out;
    if (!event.isEmpty())
        out += "event: " + event.toByteArray() + '\n';
    for (const QByteArray& line : data.toByteArray().split('\n'))
        out += "data: " + line + '\n';
    out += '\n';
    return out;
}

QByteArray FakeHttpServer::Reply::fullBody() const {
    if (pieces.isEmpty())
        return body;
    QByteArray joined;
    for (const Piece& piece : pieces)
        joined += piece.data;
    return joined;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withHeader(QByteArray name, QByteArray value) {
    headers.append(std::pair(std::move(name), std::move(value)));
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withInitialDelay(std::chrono::milliseconds delay) {
    initialDelay = delay;
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withFraming(Framing f) {
    framing = f;
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::truncatedAfter(qsizetype bytes) {
    truncateAfter = bytes;
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::closingConnection() {
    closeConnection = true;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Connection: reads requests one after another and plays the scripted reply of each.

class FakeHttpServer::Connection : public QObject {
public:
    Connection(FakeHttpServer* server, QTcpSocket* socket, int id);
    ~Connection() override;

    bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    void abortNow();

private:
    void processBuffer();
    Parse parseHead(Request* request, qsizetype* headEnd);
    void refuseMalformed(const char* why);

    void startReply(const Request& request, Reply reply);
    void continueReply();
    void wait(std::chrono::milliseconds delay);
    void writeHead();
    bool truncationReached() const;
    void writePiece(const QByteArray& data);
    void finishReply();
    void resetNow();

    FakeHttpServer* m_server;
    QTcpSocket* m_socket;
    int m_id;
    QByteArray m_buffer;
    bool m_sentContinue = false;
    bool m_busy = false;

    // The reply being played.
    Reply m_reply;
    QList<Piece> m_pieces;
    qsizetype m_nextPiece = 0;
    qsizetype m_bodySent = 0;
    bool m_headSent = false;
    bool m_waited = false;
    bool m_closeAfter = false;
    bool m_withBody = true;
    std::unique_ptr<Timer> m_timer;
};

FakeHttpServer::Connection::Connection(FakeHttpServer* server, QTcpSocket* socket, int id)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_id(id) {
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_buffer += m_socket->readAll();
        processBuffer();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_timer)
            m_timer->stop();
        m_busy = true; // nothing more is read or answered on a closed connection
        deleteLater();
    });
    if (m_socket->bytesAvailable() > 0) {
        m_buffer += m_socket->readAll();
        QMetaObject::invokeMethod(
            this, [this] { processBuffer(); }, Qt::QueuedConnection);
    }
}

FakeHttpServer::Connection::~Connection() {
    // The socket's own destructor may still emit; it must not reach a half-destroyed object.
    m_socket->disconnect(this);
    m_timer.reset();
    delete m_socket;
}

void FakeHttpServer::Connection::abortNow() {
    if (m_timer)
        m_timer->stop();
    m_busy = true;
    m_socket->abort();
}

void FakeHttpServer::Connection::refuseMalformed(const char* why) {
    qWarning("FakeHttpServer: malformed request on connection %d: %s", m_id, why);
    m_busy = true;
    m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_socket->disconnectFromHost();
}

Parse FakeHttpServer::Connection::parseHead(Request* request, qsizetype* headEnd) {
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return m_buffer.size() > kMaxHeadBytes ? Parse::Bad : Parse::NeedMore;
    *headEnd = end + 4;
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
        return Parse::Bad;
    request->method = parts[0];
    request->target = parts[1];
    request->version = parts[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
            return Parse::Bad;
        request->headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    QByteArray rawPath = request->target;
    if (!rawPath.startsWith('/')) {
        // Absolute form ("http://host/path"), as sent to proxies.
        const QUrl absolute = QUrl::fromEncoded(rawPath);
        if (!absolute.isValid())
            return Parse::Bad;
        rawPath = absolute.path(QUrl::FullyEncoded).toUtf8();
        if (absolute.hasQuery())
            rawPath += '?' + absolute.query(QUrl::FullyEncoded).toUtf8();
    }
    const qsizetype question = rawPath.indexOf('?');
    request->path = QUrl::fromPercentEncoding(question < 0 ? rawPath : rawPath.left(question));
    if (question >= 0)
        request->query = QUrlQuery(QString::fromUtf8(rawPath.mid(question + 1)));
    request->connection = m_id;
    return Parse::Complete;
}

void FakeHttpServer::Connection::processBuffer() {
    while (!m_busy && !m_buffer.isEmpty()) {
        Request request;
        qsizetype headEnd = 0;
        const Parse head = parseHead(&request, &headEnd);
        if (head == Parse::NeedMore)
            return;
        if (head == Parse::Bad)
            return refuseMalformed("broken request head");

        qsizetype consumed = headEnd;
        const QByteArray transferEncoding = request.header("Transfer-Encoding").toLower();
        if (transferEncoding.contains("chunked")) {
            request.chunked = true;
            const Parse body = decodeChunked(m_buffer, headEnd, &request.body, &consumed);
            if (body == Parse::Bad)
                return refuseMalformed("broken chunked body");
            if (body == Parse::NeedMore) {
                if (!m_sentContinue && sameName(request.header("Expect"), "100-continue")) {
                    m_sentContinue = true;
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
                return;
            }
        } else if (request.hasHeader("Content-Length")) {
            bool ok = false;
            const qlonglong length = request.header("Content-Length").toLongLong(&ok);
            if (!ok || length < 0)
                return refuseMalformed("bad Content-Length");
            if (m_buffer.size() - headEnd < length) {
                if (!m_sentContinue && sameName(request.header("Expect"), "100-continue")) {
                    m_sentContinue = true;
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
                return;
            }
            request.body = m_buffer.mid(headEnd, length);
            consumed = headEnd + length;
        }
        m_buffer.remove(0, consumed);
        m_sentContinue = false;

        QPointer<Connection> self(this);
        m_server->record(request);
        if (!self)
            return;
        Reply reply = m_server->replyFor(request);
        if (!self)
            return;
        startReply(request, std::move(reply));
    }
}

void FakeHttpServer::Connection::startReply(const Request& request, Reply reply) {
    m_busy = true;
    if (reply.fault == Fault::Reset)
        return resetNow();
    if (reply.fault == Fault::Hang)
        return; // stays busy: neither this nor a later request on the connection is answered

    const QByteArray connectionHeader = request.header("Connection").toLower();
    const bool clientCloses = request.version == "HTTP/1.0" ? !connectionHeader.contains("keep-alive")
                                                            : connectionHeader.contains("close");
    m_reply = std::move(reply);
    m_withBody = request.method != "HEAD" && statusHasBody(m_reply.status);
    m_pieces = m_reply.pieces;
    if (m_pieces.isEmpty() && !m_reply.body.isEmpty())
        m_pieces.append(Piece{0ms, m_reply.body});
    if (!m_withBody)
        m_pieces.clear();
    m_closeAfter =
        m_reply.closeConnection || clientCloses || (m_withBody && m_reply.framing == Framing::UntilClose);
    m_nextPiece = 0;
    m_bodySent = 0;
    m_headSent = false;
    m_waited = false;
    m_timer = m_server->clock().createTimer();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &Timer::timeout, this, [this] { continueReply(); });
    if (m_reply.initialDelay > 0ms)
        wait(m_reply.initialDelay);
    else
        continueReply();
}

void FakeHttpServer::Connection::wait(std::chrono::milliseconds delay) {
    m_timer->start(delay);
}

void FakeHttpServer::Connection::continueReply() {
    if (!isOpen())
        return;
    if (!m_headSent) {
        writeHead();
        m_headSent = true;
    }
    for (;;) {
        if (truncationReached()) {
            m_socket->disconnectFromHost();
            return;
        }
        if (m_nextPiece >= m_pieces.size())
            return finishReply();
        const Piece& piece = m_pieces[m_nextPiece];
        if (piece.delay > 0ms && !m_waited) {
            m_waited = true;
            return wait(piece.delay);
        }
        m_waited = false;
        writePiece(piece.data);
        ++m_nextPiece;
    }
}

void FakeHttpServer::Connection::writeHead() {
    const QByteArray reason = m_reply.reason.isEmpty() ? reasonPhrase(m_reply.status) : m_reply.reason;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : m_reply.headers)
        head += name + ": " + value + "\r\n";
    const bool lengthGiven = hasHeaderNamed(m_reply.headers, "Content-Length") ||
                             hasHeaderNamed(m_reply.headers, "Transfer-Encoding");
    if (statusHasBody(m_reply.status) && !lengthGiven) {
        if (m_reply.framing == Framing::ContentLength)
            head += "Content-Length: " + QByteArray::number(m_reply.fullBody().size()) + "\r\n";
        else if (m_reply.framing == Framing::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
    }
    if (m_closeAfter && !hasHeaderNamed(m_reply.headers, "Connection"))
        head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);
}

bool FakeHttpServer::Connection::truncationReached() const {
    return m_withBody && m_reply.truncateAfter >= 0 && m_bodySent >= m_reply.truncateAfter;
}

void FakeHttpServer::Connection::writePiece(const QByteArray& data) {
    if (data.isEmpty())
        return; // an empty chunk would end a chunked body early
    QByteArray payload = data;
    if (m_reply.truncateAfter >= 0)
        payload.truncate(std::max<qsizetype>(m_reply.truncateAfter - m_bodySent, 0));
    if (m_reply.framing == Framing::Chunked) {
        // A truncated chunk still announces its full size, as a server dying mid-write would.
        m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + payload);
        if (payload.size() == data.size())
            m_socket->write("\r\n");
    } else {
        m_socket->write(payload);
    }
    m_bodySent += payload.size();
}

void FakeHttpServer::Connection::finishReply() {
    if (m_withBody && m_reply.framing == Framing::Chunked)
        m_socket->write("0\r\n\r\n");
    if (m_closeAfter) {
        m_socket->disconnectFromHost();
        return;
    }
    m_busy = false;
    QMetaObject::invokeMethod(
        this, [this] { processBuffer(); }, Qt::QueuedConnection);
}

void FakeHttpServer::Connection::resetNow() {
    // Zero linger turns the close into a TCP reset, which is what a crashed peer looks like.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        const linger hard{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    m_socket->abort();
}

// ---------------------------------------------------------------------------------------------
// Server

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent) {
    start(new QTcpServer(this));
}

FakeHttpServer::FakeHttpServer(const QSslConfiguration& tls, QObject* parent)
    : QObject(parent)
    , m_tls(true) {
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    start(server);
}

FakeHttpServer::~FakeHttpServer() {
    for (const QPointer<Connection>& connection : std::as_const(m_connections))
        delete connection.data();
    m_connections.clear();
    delete m_server;
}

void FakeHttpServer::start(QTcpServer* server) {
    m_server = server;
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::acceptPending);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning("FakeHttpServer: cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
}

void FakeHttpServer::acceptPending() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        m_connections.removeIf([](const QPointer<Connection>& c) { return c.isNull(); });
        m_connections.append(new Connection(this, socket, m_connectionCount));
    }
}

bool FakeHttpServer::isListening() const {
    return m_server->isListening();
}

quint16 FakeHttpServer::port() const {
    return m_server->serverPort();
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const {
    const QString base = QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port());
    return QUrl(base + pathAndQuery);
}

void FakeHttpServer::enqueue(const QByteArray& method, const QString& path, Reply reply) {
    m_routes[method + ' ' + path.toUtf8()].queue.push_back(std::move(reply));
}

void FakeHttpServer::setFallback(const QByteArray& method, const QString& path, Reply reply) {
    m_routes[method + ' ' + path.toUtf8()].fallback = std::move(reply);
}

void FakeHttpServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
}

void FakeHttpServer::clearRoutes() {
    m_routes.clear();
    m_handler = nullptr;
}

int FakeHttpServer::pendingReplies(const QByteArray& method, const QString& path) const {
    const auto it = m_routes.constFind(method + ' ' + path.toUtf8());
    return it == m_routes.cend() ? 0 : int(it->queue.size());
}

void FakeHttpServer::useClock(Clock& clock) {
    m_clock = &clock;
}

Clock& FakeHttpServer::clock() const {
    return m_clock ? *m_clock : Clock::system();
}

FakeHttpServer::Request FakeHttpServer::lastRequest() const {
    return m_requests.isEmpty() ? Request{} : m_requests.last();
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QByteArray& method,
                                                          const QString& path) const {
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if ((method == "*" || request.method == method) && request.path == path)
            matching.append(request);
    }
    return matching;
}

int FakeHttpServer::openConnectionCount() const {
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const QPointer<Connection>& c) { return c && c->isOpen(); }));
}

bool FakeHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor([&] { return requestCount() >= count; }, int(timeout.count()));
}

bool FakeHttpServer::waitForConnections(int count, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor([&] { return m_connectionCount >= count; }, int(timeout.count()));
}

void FakeHttpServer::closeAllConnections() {
    for (const QPointer<Connection>& connection : std::as_const(m_connections)) {
        if (connection)
            connection->abortNow();
    }
}

void FakeHttpServer::record(const Request& request) {
    m_requests.append(request);
    Q_EMIT requestReceived(request);
}

FakeHttpServer::Route* FakeHttpServer::findRoute(const QByteArray& method, const QString& path) {
    for (const QByteArray& key : {method + ' ' + path.toUtf8(), "* " + path.toUtf8()}) {
        const auto it = m_routes.find(key);
        if (it != m_routes.end() && (!it->queue.empty() || it->fallback))
            return &*it;
    }
    return nullptr;
}

FakeHttpServer::Reply FakeHttpServer::replyFor(const Request& request) {
    if (Route* route = findRoute(request.method, request.path)) {
        if (route->queue.empty())
            return *route->fallback;
        Reply reply = std::move(route->queue.front());
        route->queue.pop_front();
        return reply;
    }
    if (m_handler) {
        // The handler runs inside a socket callback; nothing may be thrown back into Qt.
        try {
            return m_handler(request);
        } catch (const std::exception& error) {
            qWarning("FakeHttpServer: handler threw: %s", error.what());
            return Reply::json(500,
                               nlohmann::ordered_json{{"error", "handler threw"}, {"what", error.what()}});
        } catch (...) {
            qWarning("FakeHttpServer: handler threw");
            return Reply::json(500, nlohmann::ordered_json{{"error", "handler threw"}});
        }
    }
    return Reply::json(404, nlohmann::ordered_json{{"error", "no scripted reply"},
                                                   {"method", request.method.toStdString()},
                                                   {"path", request.path.toStdString()}});
}

} // namespace vandrel::testing
