#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "base/json.h"
#include "wait_bounds.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace vandrel {
class Clock;
}

namespace vandrel::testing {

class FakeHttpServerConnection;

// The rest of a reply body that is written while it is being sent: a stream whose events come
// as things happen on the server (a long-lived text/event-stream). The server appends pieces
// and ends it; the connection writes each piece as it comes, after the scripted ones.
class FakeHttpLiveBody : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void append(QByteArray piece);
    void end();
    bool isEnded() const { return m_ended; }
    // The connection went away: nothing appended from now on reaches anyone.
    bool isDetached() const { return m_detached; }

    // For the connection playing the reply.
    QList<QByteArray> takePieces() { return std::exchange(m_pieces, {}); }
    void detach() { m_detached = true; }

Q_SIGNALS:
    void changed();

private:
    QList<QByteArray> m_pieces;
    bool m_ended = false;
    bool m_detached = false;
};

// A real HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that the code under test
// talks to over a socket, exactly as it would talk to the real service. Every request is
// recorded; replies are scripted per route, by a handler, or both. Replies can misbehave on
// purpose (slow start, pieces with gaps, truncation, reset, silence) so clients can be
// tested against the failures they meet in the field.
//
// Delays run on the system clock unless useClock() hands over another one (a FakeClock
// lets a test step a slow server and the client's time-outs together).
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target;    // the request target exactly as sent, e.g. "/a%20b?x=1"
        QString path;         // decoded path without the query
        QUrlQuery query;      // decoded query items
        QByteArray version;   // "HTTP/1.1"
        Headers headers;      // in arrival order, names as sent
        QByteArray body;      // decoded body (chunk framing removed)
        bool chunked = false; // the body came with chunked transfer coding
        int connection = 0;   // which TCP connection carried it (1, 2, ...)

        // Parses a request line and header lines (the head without its closing empty line);
        // nothing when they break HTTP/1.x syntax.
        static std::optional<Request> fromHead(QByteArrayView head);

        // Header look-ups ignore the case of the name; header() gives the first value or "".
        QByteArray header(QByteArrayView name) const;
        QList<QByteArray> headerValues(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
        // The body read as an application/x-www-form-urlencoded form ('+' is a space).
        QUrlQuery form() const;
        QString formValue(const QString& key) const;
        // A query item, fully decoded ("" when absent).
        QString queryValue(const QString& key) const;
        // The body parsed as JSON; throws nlohmann::json::parse_error on a broken body.
        Json json() const;
    };

    // How the reply body is framed on the wire.
    enum class Framing {
        ContentLength, // Content-Length header with the full body size
        Chunked,       // Transfer-Encoding: chunked, one chunk per piece
        UntilClose,    // no length at all; the body ends when the server closes
    };

    // Ways a reply can fail before anything useful is sent.
    enum class Fault {
        None,
        Reset, // abort the connection with a TCP reset instead of answering
        Hang,  // keep the connection open and never answer
    };

    struct Piece {
        std::chrono::milliseconds delay{0}; // wait before writing this piece
        QByteArray data;
    };

    struct Reply {
        int status = 200;
        QByteArray reason; // empty: the standard phrase for the status
        Headers headers;
        QByteArray body;     // sent in one piece when `pieces` is empty
        QList<Piece> pieces; // otherwise the body, piece by piece
        Framing framing = Framing::ContentLength;
        std::chrono::milliseconds initialDelay{0}; // wait before the status line
        qsizetype truncateAfter = -1;              // close cleanly after this many body bytes (-1: never)
        Fault fault = Fault::None;
        bool closeConnection = false; // send "Connection: close" and close afterwards
        // Pieces written after the scripted ones, until it ends (chunked framing).
        std::shared_ptr<FakeHttpLiveBody> live;

        static Reply json(int status, QByteArray body);
        static Reply json(int status, const char* body); // raw JSON text, not a JSON string
        static Reply json(int status, const Json& body);
        static Reply text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
        static Reply empty(int status);
        // A body sent in pieces with `gap` before each piece after the first.
        static Reply stream(QList<QByteArray> pieces, std::chrono::milliseconds gap,
                            Framing framing = Framing::Chunked);
        // A server-sent-events stream; build the events with sseEvent().
        static Reply sse(QList<QByteArray> events, std::chrono::milliseconds gap = {});
        static Reply reset();
        static Reply hang();
        // `content` as a file server sends it: 206 with Content-Range for a single satisfiable
        // "Range: bytes=..." of `request`, 416 for an unsatisfiable one, else 200 with all of it.
        static Reply forRange(const Request& request, const QByteArray& content,
                              QByteArray contentType = "application/octet-stream");

        // One event of a text/event-stream: "event:" (if given) and a "data:" line per line.
        static QByteArray sseEvent(QByteArrayView data, QByteArrayView event = {});

        // The body as it will go out: the pieces joined, or `body`.
        QByteArray fullBody() const;
        bool hasHeader(QByteArrayView name) const; // name in any case

        Reply& withHeader(QByteArray name, QByteArray value);
        Reply& withInitialDelay(std::chrono::milliseconds delay);
        Reply& withFraming(Framing f);
        Reply& truncatedAfter(qsizetype bytes);
        Reply& closingConnection();
    };

    using Handler = std::function<Reply(const Request&)>;

    // The standard phrase for an HTTP status ("Status" for one it does not know).
    static QByteArray reasonPhrase(int status);

    explicit FakeHttpServer(QObject* parent = nullptr);
    // On a port of the caller's choosing (the local stand-in services keep fixed addresses); a
    // port that is taken leaves the server not listening.
    FakeHttpServer(quint16 port, QObject* parent);
    ~FakeHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery` (which should start with '/').
    QUrl url(const QString& pathAndQuery = {}) const;

    // Replies for one route (method and decoded path; method "*" matches any method).
    // Queued replies are used once each, oldest first; the fallback answers when the
    // queue is empty. Without either, the handler answers; without a handler, 404 with a
    // JSON body naming the request.
    void enqueue(const QByteArray& method, const QString& path, Reply reply);
    void setFallback(const QByteArray& method, const QString& path, Reply reply);
    void setHandler(Handler handler);
    // Forgets every route and the handler (recorded requests stay).
    void clearRoutes();
    // Queued replies of a route not used yet.
    int pendingReplies(const QByteArray& method, const QString& path) const;

    // Delays of later replies run on `clock` (the system clock by default).
    void useClock(Clock& clock);

    QList<Request> requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    // The latest request; a default Request when there is none.
    Request lastRequest() const;
    QList<Request> requestsTo(const QByteArray& method, const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // TCP connections accepted so far (TLS: completed handshakes).
    int connectionCount() const { return m_connectionCount; }
    int openConnectionCount() const;

    // Requests of a route that arrived and whose reply has not been written out in full yet, and
    // the most there ever were at once (the parallelism a client used against the route).
    int inFlightTo(const QByteArray& method, const QString& path) const;
    int maxInFlightTo(const QByteArray& method, const QString& path) const;

    // Spins the event loop until `count` requests in total have arrived (real time).
    bool waitForRequests(int count, std::chrono::milliseconds timeout = kDefaultWaitBound);
    bool waitForConnections(int count, std::chrono::milliseconds timeout = kDefaultWaitBound);

    // Closes every open connection at once (as a server restart would).
    void closeAllConnections();

    // Serves a connection that another listener accepted (a WebSocket server handing on a
    // request that is no upgrade); bytes still unread in it are its first request.
    void adopt(QTcpSocket* socket);
    // Off: requests are answered but not kept (a long-running server would hoard them).
    void setRecording(bool on) { m_recording = on; }

Q_SIGNALS:
    void requestReceived(const vandrel::testing::FakeHttpServer::Request& request);

protected:
    // A TLS server: connections count once their handshake completed.
    FakeHttpServer(const QSslConfiguration& tls, quint16 port, QObject* parent);
    QTcpServer* tcpServer() const { return m_server; }

private:
    friend class FakeHttpServerConnection;

    struct Route {
        std::deque<Reply> queue;
        std::optional<Reply> fallback;
    };

    void start(QTcpServer* server, quint16 port);
    void acceptPending();
    Reply replyFor(const Request& request);
    Route* findRoute(const QByteArray& method, const QString& path);
    void record(const Request& request);
    void noteReplyWritten(const QByteArray& routeKey);
    Clock& clock() const;

    QTcpServer* m_server = nullptr;
    bool m_tls = false;
    QHash<QByteArray, Route> m_routes; // key: method + ' ' + path
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QByteArray, int> m_inFlight;    // key: method + ' ' + path
    QHash<QByteArray, int> m_maxInFlight; // key: method + ' ' + path
    QList<QPointer<FakeHttpServerConnection>> m_connections;
    int m_connectionCount = 0;
    Clock* m_clock = nullptr;
    bool m_recording = true;
};

} // namespace vandrel::testing

// Replies are the rows of many data-driven tests.
Q_DECLARE_METATYPE(vandrel::testing::FakeHttpServer::Reply)
