/*
 * Plays scripted HTTP replies over one accepted socket, one request at a time. Bytes gather in
 * m_buffer until processBuffer can cut a whole request off the front, have the server record it,
 * and pass the server's reply to startReply. From there continueReply writes the head and then the
 * body pieces, going back to the event loop for a delay or for more live data and resuming from
 * the stored progress fields. m_busy is the gate: while it is set nothing is parsed, and only
 * finishReply clears it, so a reply that ends in a close, reset or hang is the last one.
 */
#include "fake_http_server_connection.h"

#include <sys/socket.h>

#include <algorithm>

namespace vandrel::testing {

namespace {

using namespace std::chrono_literals;

// A request head larger than this is refused; nothing the app sends comes close.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

bool sameName(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// HTTP gives 1xx, 204 and 304 responses no body, so these get neither an automatic length header
// nor any piece.
bool statusHasBody(int status) { return status >= 200 && status != 204 && status != 304; }

} // namespace

FakeHttpServerConnection::FakeHttpServerConnection(FakeHttpServer* server, QTcpSocket* socket, int id)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_id(id)
{
    m_socket->setParent(this);
    // Bytes are stored even during a reply; processBuffer then returns at once and finishReply
    // looks at the buffer again.
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_buffer += m_socket->readAll();
        processBuffer();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_timer)
            m_timer->stop();
        m_busy = true; // nothing more is read or answered on a closed connection
        // Deferred, because the signal can come from inside a socket call made by this object's
        // own methods, as with abort().
        deleteLater();
    });
    // Data that arrived before the connect above raises no new readyRead. Parsing is queued so
    // that it starts only after the constructor has returned.
    if (m_socket->bytesAvailable() > 0) {
        m_buffer += m_socket->readAll();
        QMetaObject::invokeMethod(
            this, [this] { processBuffer(); }, Qt::QueuedConnection);
    }
}

FakeHttpServerConnection::~FakeHttpServerConnection()
{
    // The socket's own destructor may still emit; it must not reach a half-destroyed object.
    m_socket->disconnect(this);
    if (m_reply.live)
        m_reply.live->detach();
    m_timer.reset();
    // Deleted here while the members still exist; left to the QObject destructor, the socket would
    // outlive them.
    delete m_socket;
}

void FakeHttpServerConnection::abortNow()
{
    if (m_timer)
        m_timer->stop();
    // Set before abort(), which can emit disconnected before it returns.
    m_busy = true;
    m_socket->abort();
}

void FakeHttpServerConnection::refuseMalformed(const char* why)
{
    qWarning("FakeHttpServer: malformed request on connection %d: %s", m_id, why);
    // Never cleared again: after a broken request there is no telling where the next one starts,
    // so the rest of the buffer is ignored.
    m_busy = true;
    m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Closes only after pending bytes are written, so the 400 still goes out.
    m_socket->disconnectFromHost();
}

// Leaves m_buffer untouched, so NeedMore just means trying again with more bytes. For "GET /
// HTTP/1.1", "Host: a" and the blank line, the terminator is found at 23 and headEnd becomes 27,
// the first body byte.
FakeHttpServerConnection::Parse FakeHttpServerConnection::parseHead(Request* request, qsizetype* headEnd)
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return m_buffer.size() > kMaxHeadBytes ? Parse::Bad : Parse::NeedMore;
    *headEnd = end + 4;
    std::optional<Request> parsed = Request::fromHead(QByteArrayView(m_buffer).first(end));
    if (!parsed)
        return Parse::Bad;
    *request = std::move(*parsed);
    request->connection = m_id;
    return Parse::Complete;
}

void FakeHttpServerConnection::processBuffer()
{
    // Each pass handles one request. An incomplete one stays in the buffer whole and is parsed
    // again from its first byte when more data comes.
    while (!m_busy && !m_buffer.isEmpty()) {
        Request request;
        qsizetype headEnd = 0;
        const Parse head = parseHead(&request, &headEnd);
        if (head == Parse::NeedMore)
            return;
        if (head == Parse::Bad)
            return refuseMalformed("broken request head");

        qsizetype consumed = headEnd;
        // Looked at before Content-Length, which is ignored when both are present, as HTTP/1.1
        // requires. With neither header the body is empty and the request ends at headEnd.
        const QByteArray transferEncoding = request.header("Transfer-Encoding").toLower();
        if (transferEncoding.contains("chunked")) {
            request.chunked = true;
            const Parse body = decodeChunked(m_buffer, headEnd, &request.body, &consumed);
            if (body == Parse::Bad)
                return refuseMalformed("broken chunked body");
            if (body == Parse::NeedMore) {
                // The client may be holding its body back until it gets this interim answer. The
                // flag keeps it to one per request, since every new read comes through here again.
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
            // With headEnd 27 and a length of 5, the request is complete once 32 bytes are
            // buffered.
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
        // Whatever lies past consumed is the start of a pipelined request and must stay.
        m_buffer.remove(0, consumed);
        m_sentContinue = false;

        // The calls into the server may end up destroying this connection, so no member is touched
        // after either of them without this check.
        QPointer<FakeHttpServerConnection> self(this);
        m_server->record(request);
        if (!self)
            return;
        Reply reply = m_server->replyFor(request);
        if (!self)
            return;
        startReply(request, std::move(reply));
    }
}

void FakeHttpServerConnection::startReply(const Request& request, Reply reply)
{
    m_busy = true;
    m_replyRoute = request.method + ' ' + request.path.toUtf8();
    // Both faults leave before m_reply is replaced; m_busy stays set, so the connection answers
    // nothing more.
    if (reply.fault == Fault::Reset)
        return resetNow();
    if (reply.fault == Fault::Hang)
        return; // stays busy: neither this nor a later request on the connection is answered

    const QByteArray connectionHeader = request.header("Connection").toLower();
    // HTTP/1.0 closes unless the client asks for keep-alive; later versions stay open unless it
    // asks for close.
    const bool clientCloses = request.version == "HTTP/1.0" ? !connectionHeader.contains("keep-alive")
                                                            : connectionHeader.contains("close");
    if (m_reply.live)
        m_reply.live->detach();
    m_liveWatched = false;
    m_reply = std::move(reply);
    // A HEAD request still gets the head with its length headers, but no scripted pieces.
    m_withBody = request.method != "HEAD" && statusHasBody(m_reply.status);
    m_pieces = m_reply.pieces;
    // Scripted pieces win over the plain body, which is otherwise sent as a single undelayed
    // piece.
    if (m_pieces.isEmpty() && !m_reply.body.isEmpty())
        m_pieces.append(Piece{0ms, m_reply.body});
    if (!m_withBody)
        m_pieces.clear();
    // With UntilClose framing the close is the only mark of the body's end, so the connection
    // cannot be kept.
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

void FakeHttpServerConnection::wait(std::chrono::milliseconds delay) { m_timer->start(delay); }

// Can be entered many times for one reply: from startReply, from the timer and from the live body.
// m_headSent, m_nextPiece and m_waited record how far it got.
void FakeHttpServerConnection::continueReply()
{
    if (!isOpen())
        return;
    if (!m_headSent) {
        writeHead();
        m_headSent = true;
    }
    for (;;) {
        // Tested before the end of the pieces, so a truncated reply never reaches finishReply and
        // gets no closing chunk. A limit of 0 sends the head alone.
        if (truncationReached()) {
            m_socket->disconnectFromHost();
            return;
        }
        if (m_nextPiece >= m_pieces.size()) {
            if (m_reply.live && !m_reply.live->isEnded()) {
                // Connected once per reply; otherwise each return to this point would add another
                // handler for the same change.
                if (!m_liveWatched) {
                    m_liveWatched = true;
                    connect(m_reply.live.get(), &FakeHttpLiveBody::changed, this, [this] {
                        for (QByteArray& piece : m_reply.live->takePieces())
                            m_pieces.append(Piece{0ms, std::move(piece)});
                        continueReply();
                    });
                }
                return;
            }
            return finishReply();
        }
        const Piece& piece = m_pieces[m_nextPiece];
        // m_waited tells the second visit, after the timer fired, from the first; without it the
        // piece would be delayed forever.
        if (piece.delay > 0ms && !m_waited) {
            m_waited = true;
            return wait(piece.delay);
        }
        m_waited = false;
        writePiece(piece.data);
        ++m_nextPiece;
    }
}

void FakeHttpServerConnection::writeHead()
{
    const QByteArray reason =
        m_reply.reason.isEmpty() ? FakeHttpServer::reasonPhrase(m_reply.status) : m_reply.reason;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : m_reply.headers)
        head += name + ": " + value + "\r\n";
    // A length or encoding header in the script replaces the automatic one, so a test can announce
    // whatever it likes.
    const bool lengthGiven = m_reply.hasHeader("Content-Length") || m_reply.hasHeader("Transfer-Encoding");
    if (statusHasBody(m_reply.status) && !lengthGiven) {
        if (m_reply.framing == Framing::ContentLength)
            head += "Content-Length: " + QByteArray::number(m_reply.fullBody().size()) + "\r\n";
        else if (m_reply.framing == Framing::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
    }
    if (m_closeAfter && !m_reply.hasHeader("Connection"))
        head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);
}

bool FakeHttpServerConnection::truncationReached() const
{
    return m_withBody && m_reply.truncateAfter >= 0 && m_bodySent >= m_reply.truncateAfter;
}

// With truncateAfter 5 and pieces "abc" and "defg", the second piece is cut to "de", m_bodySent
// reaches 5 and continueReply closes. Only payload bytes count, not chunk framing.
void FakeHttpServerConnection::writePiece(const QByteArray& data)
{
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

void FakeHttpServerConnection::finishReply()
{
    m_server->noteReplyWritten(m_replyRoute);
    if (m_withBody && m_reply.framing == Framing::Chunked)
        m_socket->write("0\r\n\r\n");
    if (m_closeAfter) {
        m_socket->disconnectFromHost();
        return;
    }
    m_busy = false;
    // Queued because this may be running inside m_timer's timeout, and starting the next reply
    // replaces that timer.
    QMetaObject::invokeMethod(
        this, [this] { processBuffer(); }, Qt::QueuedConnection);
}

void FakeHttpServerConnection::resetNow()
{
    // Zero linger turns the close into a TCP reset, which is what a crashed peer looks like.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        const linger hard{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // The linger option must be set by now, as abort() closes the descriptor.
    m_socket->abort();
}

// Starts over at from on every call, hence the cleared body. "4", "Wiki", "0" and an empty line,
// each ended by CRLF, give the body "Wiki" and a consumed of 14 when from is 0.
FakeHttpServerConnection::Parse FakeHttpServerConnection::decodeChunked(const QByteArray& buffer,
                                                                        qsizetype from, QByteArray* body,
                                                                        qsizetype* consumed)
{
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
        // The chunk's closing CRLF must have arrived too, hence the extra 2.
        if (buffer.size() < pos + size + 2)
            return Parse::NeedMore;
        if (buffer.mid(pos + size, 2) != "\r\n")
            return Parse::Bad;
        body->append(buffer.mid(pos, size));
        pos += size + 2;
    }
}

} // namespace vandrel::testing
