/*
 * Scripts and records the server side of HTTP exchanges, while FakeHttpServerConnection handles
 * each socket. An accepted or adopted socket gets a connection object and the next connection
 * number. Requests are parsed from their head, counted per method and path, and matched to a reply
 * by route first, then by the handler, then by a 404. The reply builders fill in a description of
 * what to send, including delays and faults, rather than sending anything themselves. Routes,
 * counters and recorded requests are plain members without a lock, so they belong to the thread
 * that runs the server's event loop.
 */
#include "fake_http_server.h"

#include "fake_http_server_connection.h"

#include "base/clock.h"

#include <QHostAddress>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <exception>

namespace vandrel::testing {

void FakeHttpLiveBody::append(QByteArray piece)
{
    // Empty pieces are dropped because in chunked coding a chunk of length zero marks the end of
    // the body. Pieces that come after the end or after a detach are dropped too, and changed()
    // stays silent for them.
    if (m_ended || m_detached || piece.isEmpty())
        return;
    m_pieces.append(std::move(piece));
    Q_EMIT changed();
}

void FakeHttpLiveBody::end()
{
    if (m_ended)
        return;
    // The flag is set before the signal, so a slot that runs at once already sees isEnded().
    // Pieces not yet taken stay in the list and can still be fetched after the end.
    m_ended = true;
    Q_EMIT changed();
}

namespace {

using namespace std::chrono_literals;

bool sameName(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QByteArray findHeader(const FakeHttpServer::Headers& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool hasHeaderNamed(const FakeHttpServer::Headers& headers, QByteArrayView name)
{
    for (const auto& header : headers) {
        if (sameName(header.first, name))
            return true;
    }
    return false;
}

} // namespace

QByteArray FakeHttpServer::reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Payload Too Large"},
        {416, "Range Not Satisfiable"},
        {426, "Upgrade Required"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    return phrases.value(status, "Status");
}

// ---------------------------------------------------------------------------------------------
// Request

std::optional<FakeHttpServer::Request> FakeHttpServer::Request::fromHead(QByteArrayView head)
{
    Request request;
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    // Splitting on single spaces makes a doubled space yield an extra empty part, so "GET  /
    // HTTP/1.1" has four parts and is refused.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
        return std::nullopt;
    request.method = parts[0];
    request.target = parts[1];
    request.version = parts[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the line's closing CR is removed here. Trimming the whole line would hide the
        // leading blank that the next check looks for.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0 means an empty name, and -1 means no colon at all. An empty line
        // fails this way too, which is why the head must come without its closing empty line.
        // Lines that start with a blank (folded headers) are refused as well.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
            return std::nullopt;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    QByteArray rawPath = request.target;
    if (!rawPath.startsWith('/')) {
        // Absolute form ("http://host/path"), as sent to proxies.
        const QUrl absolute = QUrl::fromEncoded(rawPath);
        if (!absolute.isValid())
            return std::nullopt;
        // Path and query stay percent-encoded here because the shared code below does the
        // decoding; decoding twice would turn "%2541" into "A" instead of "%41".
        rawPath = absolute.path(QUrl::FullyEncoded).toUtf8();
        if (absolute.hasQuery())
            rawPath += '?' + absolute.query(QUrl::FullyEncoded).toUtf8();
    }
    // The query is split off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives path "/a?b" and query "x=1".
    const qsizetype question = rawPath.indexOf('?');
    request.path = QUrl::fromPercentEncoding(question < 0 ? rawPath : rawPath.left(question));
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(rawPath.mid(question + 1)));
    return request;
}

QByteArray FakeHttpServer::Request::header(QByteArrayView name) const { return findHeader(headers, name); }

QList<QByteArray> FakeHttpServer::Request::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            values.append(value);
    }
    return values;
}

bool FakeHttpServer::Request::hasHeader(QByteArrayView name) const { return hasHeaderNamed(headers, name); }

QUrlQuery FakeHttpServer::Request::form() const
{
    QByteArray encoded = body;
    // QUrlQuery leaves '+' alone, so it is turned into an encoded space first. A literal plus
    // arrives as "%2B" and is untouched: "a+b%2Bc" reads as "a b+c".
    encoded.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(encoded));
}

QString FakeHttpServer::Request::formValue(const QString& key) const
{
    // An absent key and an empty value both come back as an empty string.
    return form().queryItemValue(key, QUrl::FullyDecoded);
}

QString FakeHttpServer::Request::queryValue(const QString& key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

Json FakeHttpServer::Request::json() const { return Json::parse(body.begin(), body.end()); }

// ---------------------------------------------------------------------------------------------
// Reply

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, QByteArray body)
{
    Reply reply;
    reply.status = status;
    reply.withHeader("Content-Type", "application/json; charset=utf-8");
    reply.body = std::move(body);
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const char* body)
{
    // The explicit QByteArray picks the overload that takes bytes; passing the pointer on as it is
    // would call this same function again without end.
    return json(status, QByteArray(body));
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const Json& body)
{
    return json(status, QByteArray::fromStdString(body.dump()));
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(int status, QByteArray body, QByteArray contentType)
{
    Reply reply;
    reply.status = status;
    reply.withHeader("Content-Type", std::move(contentType));
    reply.body = std::move(body);
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::empty(int status)
{
    Reply reply;
    reply.status = status;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::stream(QList<QByteArray> pieces, std::chrono::milliseconds gap,
                                                    Framing framing)
{
    Reply reply;
    reply.framing = framing;
    // With a gap of 50 ms, three pieces get delays of 0, 50 and 50 ms. A wait before the first one
    // is the job of initialDelay.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        reply.pieces.append(Piece{i == 0 ? 0ms : gap, std::move(pieces[i])});
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::sse(QList<QByteArray> events, std::chrono::milliseconds gap)
{
    Reply reply = stream(std::move(events), gap, Framing::Chunked);
    reply.withHeader("Content-Type", "text/event-stream");
    reply.withHeader("Cache-Control", "no-cache");
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::reset()
{
    Reply reply;
    reply.fault = Fault::Reset;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::hang()
{
    Reply reply;
    reply.fault = Fault::Hang;
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::forRange(const Request& request, const QByteArray& content,
                                                      QByteArray contentType)
{
    // The reply starts out as the full 200 and is changed to 206 only once a range has been
    // understood, so the early returns below all send the whole content.
    Reply reply = text(200, content, std::move(contentType)).withHeader("Accept-Ranges", "bytes");
    const QByteArray range = request.header("Range").trimmed();
    if (!range.startsWith("bytes=") || range.contains(','))
        return reply; // no range, another unit, or several ranges: the whole content
    const QByteArray rangeText = range.mid(6).trimmed();
    const qsizetype dash = rangeText.indexOf('-');
    const qsizetype size = content.size();
    bool firstOk = false;
    bool lastOk = false;
    qlonglong first = rangeText.left(dash).toLongLong(&firstOk);
    qlonglong last = rangeText.mid(dash + 1).toLongLong(&lastOk);
    if (dash < 0 || (!firstOk && !lastOk))
        return reply;
    // For 10 bytes of content, "bytes=-3" gives first 7 and last 9. A suffix longer than the
    // content is held at 0, so "bytes=-50" gives 0 to 9.
    if (!firstOk) { // "bytes=-n": the last n bytes
        if (last == 0)
            first = size; // an empty suffix is never satisfiable
        else
            first = std::max<qlonglong>(size - last, 0);
        last = size - 1;
    } else if (!lastOk || last >= size) {
        // An open end or one past the content is cut to the last byte: with 10 bytes, both
        // "bytes=4-" and "bytes=4-99" end at 9.
        last = size - 1;
    }
    // With 10 bytes, "bytes=10-" starts past the end and gets 416. Empty content has no
    // satisfiable range, as first is then never below size.
    if (first >= size || first > last)
        return empty(416).withHeader("Content-Range", "bytes */" + QByteArray::number(size));
    reply.status = 206;
    // Both ends are inclusive, hence the + 1: "bytes=2-5" of 10 bytes sends 4 bytes and the header
    // "bytes 2-5/10".
    reply.body = content.mid(first, last - first + 1);
    reply.withHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                          + '/' + QByteArray::number(size));
    return reply;
}

QByteArray FakeHttpServer::Reply::sseEvent(QByteArrayView data, QByteArrayView event)
{
    QByteArray out;
    if (!event.isEmpty())
        out += "event: " + event.toByteArray() + '\n';
    // Data with line breaks needs a "data:" prefix on each line: "a\nb" becomes "data: a\ndata:
    // b\n". Empty data still gives one "data:" line. The blank line added afterwards is what makes
    // a client dispatch the event.
    for (const QByteArray& line : data.toByteArray().split('\n'))
        out += "data: " + line + '\n';
    out += '\n';
    return out;
}

bool FakeHttpServer::Reply::hasHeader(QByteArrayView name) const { return hasHeaderNamed(headers, name); }

QByteArray FakeHttpServer::Reply::fullBody() const
{
    // Once there are pieces, `body` is ignored. What a live body adds later is not part of the
    // result.
    if (pieces.isEmpty())
        return body;
    QByteArray joined;
    for (const Piece& piece : pieces)
        joined += piece.data;
    return joined;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withHeader(QByteArray name, QByteArray value)
{
    // Headers are appended, never replaced, so setting a name twice keeps both entries. The
    // returned reference is to this reply, so a chain begun on a temporary has to be copied within
    // the same expression.
    headers.append(std::pair(std::move(name), std::move(value)));
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withInitialDelay(std::chrono::milliseconds delay)
{
    initialDelay = delay;
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withFraming(Framing f)
{
    framing = f;
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::truncatedAfter(qsizetype bytes)
{
    truncateAfter = bytes;
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::closingConnection()
{
    closeConnection = true;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Server

FakeHttpServer::FakeHttpServer(QObject* parent)
    : FakeHttpServer(0, parent)
{
}

FakeHttpServer::FakeHttpServer(quint16 port, QObject* parent)
    : QObject(parent)
{
    start(new QTcpServer(this), port);
}

FakeHttpServer::FakeHttpServer(const QSslConfiguration& tls, quint16 port, QObject* parent)
    : QObject(parent)
    , m_tls(true)
{
    auto* server = new QSslServer(this);
    // The configuration is set before start() begins listening, so the first handshake already
    // uses it.
    server->setSslConfiguration(tls);
    start(server, port);
}

FakeHttpServer::~FakeHttpServer()
{
    // Connections go first, in the destructor's body, while the server and the members they were
    // given access to still exist. One that is already gone reads as null, and deleting null does
    // nothing.
    for (const QPointer<FakeHttpServerConnection>& connection : std::as_const(m_connections))
        delete connection.data();
    m_connections.clear();
    delete m_server;
}

void FakeHttpServer::start(QTcpServer* server, quint16 port)
{
    m_server = server;
    // Connected before listen(), so no early connection is missed. This signal comes once a socket
    // is in the pending queue, which for a TLS server is after its handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::acceptPending);
    // A failed listen only warns; callers find out through isListening().
    if (!m_server->listen(QHostAddress::LocalHost, port))
        qWarning("FakeHttpServer: cannot listen on 127.0.0.1:%u: %s", unsigned(port),
                 qPrintable(m_server->errorString()));
}

void FakeHttpServer::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        adopt(socket);
}

void FakeHttpServer::adopt(QTcpSocket* socket)
{
    ++m_connectionCount;
    // Entries of destroyed connections are dropped on each arrival so the list does not grow
    // without bound. The count of accepted connections is kept apart and is not reduced.
    m_connections.removeIf([](const QPointer<FakeHttpServerConnection>& c) { return c.isNull(); });
    m_connections.append(new FakeHttpServerConnection(this, socket, m_connectionCount));
}

bool FakeHttpServer::isListening() const { return m_server->isListening(); }

quint16 FakeHttpServer::port() const { return m_server->serverPort(); }

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    const QString base = QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port());
    return QUrl(base + pathAndQuery);
}

void FakeHttpServer::enqueue(const QByteArray& method, const QString& path, Reply reply)
{
    m_routes[method + ' ' + path.toUtf8()].queue.push_back(std::move(reply));
}

void FakeHttpServer::setFallback(const QByteArray& method, const QString& path, Reply reply)
{
    m_routes[method + ' ' + path.toUtf8()].fallback = std::move(reply);
}

void FakeHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }

void FakeHttpServer::clearRoutes()
{
    m_routes.clear();
    m_handler = nullptr;
}

int FakeHttpServer::pendingReplies(const QByteArray& method, const QString& path) const
{
    // Looked up by the exact key without creating a route. Replies queued under "*" are counted
    // only when "*" is asked for.
    const auto it = m_routes.constFind(method + ' ' + path.toUtf8());
    return it == m_routes.cend() ? 0 : int(it->queue.size());
}

// Only the address is kept, so the clock must outlive its use by this server.
void FakeHttpServer::useClock(Clock& clock) { m_clock = &clock; }

Clock& FakeHttpServer::clock() const { return m_clock ? *m_clock : Clock::system(); }

FakeHttpServer::Request FakeHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? Request{} : m_requests.last();
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QByteArray& method, const QString& path) const
{
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if ((method == "*" || request.method == method) && request.path == path)
            matching.append(request);
    }
    return matching;
}

int FakeHttpServer::openConnectionCount() const
{
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const QPointer<FakeHttpServerConnection>& c) { return c && c->isOpen(); }));
}

bool FakeHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    // Counts recorded requests, including those that arrived before the call. clearRequests() sets
    // the count back to zero, and with recording off it does not rise.
    return waitFor([&] { return requestCount() >= count; }, timeout);
}

bool FakeHttpServer::waitForConnections(int count, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return m_connectionCount >= count; }, timeout);
}

void FakeHttpServer::closeAllConnections()
{
    for (const QPointer<FakeHttpServerConnection>& connection : std::as_const(m_connections)) {
        if (connection)
            connection->abortNow();
    }
}

void FakeHttpServer::record(const Request& request)
{
    // The key holds the method the request really used, so a request answered by a "*" route is
    // still counted under "GET", for example.
    const QByteArray key = request.method + ' ' + request.path.toUtf8();
    const int inFlight = ++m_inFlight[key];
    // If a second request arrives before the first reply is written, the count goes 1, 2 and the
    // peak stays 2 after both have finished.
    m_maxInFlight[key] = std::max(m_maxInFlight.value(key), inFlight);
    if (m_recording)
        m_requests.append(request);
    // Emitted last, so slots already see the request in the counters and, when recording, in the
    // list.
    Q_EMIT requestReceived(request);
}

void FakeHttpServer::noteReplyWritten(const QByteArray& routeKey)
{
    // Keeps the count from going below zero, and value() avoids adding an entry for an unknown
    // key.
    if (m_inFlight.value(routeKey) > 0)
        --m_inFlight[routeKey];
}

int FakeHttpServer::inFlightTo(const QByteArray& method, const QString& path) const
{
    return m_inFlight.value(method + ' ' + path.toUtf8());
}

int FakeHttpServer::maxInFlightTo(const QByteArray& method, const QString& path) const
{
    return m_maxInFlight.value(method + ' ' + path.toUtf8());
}

FakeHttpServer::Route* FakeHttpServer::findRoute(const QByteArray& method, const QString& path)
{
    // The exact method is tried before "*". A route whose queue has run dry and has no fallback is
    // passed over, so a "*" route or the handler can still answer. The returned pointer is into
    // the hash and holds only until the routes change.
    for (const QByteArray& key : {method + ' ' + path.toUtf8(), "* " + path.toUtf8()}) {
        const auto it = m_routes.find(key);
        if (it != m_routes.end() && (!it->queue.empty() || it->fallback))
            return &*it;
    }
    return nullptr;
}

FakeHttpServer::Reply FakeHttpServer::replyFor(const Request& request)
{
    if (Route* route = findRoute(request.method, request.path)) {
        // findRoute() returned this route, so an empty queue means the fallback is set. It is
        // copied and can answer again, though copies share the same live body.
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
            return Reply::json(500, Json{{"error", "handler threw"}, {"what", error.what()}});
        } catch (...) {
            qWarning("FakeHttpServer: handler threw");
            return Reply::json(500, Json{{"error", "handler threw"}});
        }
    }
    return Reply::json(404, Json{{"error", "no scripted reply"},
                                 {"method", request.method.toStdString()},
                                 {"path", request.path.toStdString()}});
}

} // namespace vandrel::testing
