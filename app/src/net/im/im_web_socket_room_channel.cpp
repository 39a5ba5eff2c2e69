/*
 * Keeps a room's live WebSocket going: open() fetches a ticket, connectSocket() dials with that
 * ticket and the last sequence delivered, and a lost connection passes through socketDown() and
 * scheduleReconnect() back to open(). Text frames queue in m_arrived, are decoded in batches on
 * the thread pool and reach the message handler on the channel's thread in arrival order.
 * m_attempt ties this together: opening, losing and closing a connection raise it, and work begun
 * under an older number is discarded when it reports back. Handlers and signal listeners may
 * destroy the channel, so code that continues after calling them first checks a QPointer to it.
 */
#include "net/im/im_web_socket_room_channel.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "net/http/network_reply.h"
#include "net/im/im_request_pipeline.h"
#include "net/websocket/web_socket_client.h"
#include "net/websocket/web_socket_limits.h"
#include "records/im/im_errors.h"
#include "records/im/im_live_frames.h"

#include <QNetworkRequest>

#include <QCoroSignal>

#include <iterator>
#include <vector>

namespace vandrel {

namespace {

const QString kChannelTag = QStringLiteral("im");

// Stops a timer and lets it go once the event loop is back: it may be the very timer whose
// signal is running.
void retire(std::unique_ptr<Timer>& timer)
{
    if (timer) {
        timer->stop();
        // The pointer is empty as soon as release() returns, though the timer lives a little
        // longer. scheduleReconnect() reads a set m_reconnectTimer as a retry already pending, so
        // it can arm a new one at once.
        timer.release()->deleteLater();
    }
}

// Shuts a socket the channel has let go of: a close frame first, and an abort when the peer
// does not finish the close within `bound`. Owns the socket until then.
QCoro::Task<> shutSocket(WebSocketClient* released, std::chrono::milliseconds bound)
{
    std::unique_ptr<WebSocketClient, DeleteLater> socket(released);
    // A socket that is already down will not emit disconnected again, and waiting for it would
    // never end.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    std::unique_ptr<Timer, DeleteLater> deadline(Clock::instance().createTimer().release());
    // The wait below has no limit of its own; it relies on this abort to bring about the
    // disconnect when the peer stays silent.
    QObject::connect(deadline.get(), &Timer::timeout, socket.get(), &WebSocketClient::abort);
    deadline->setSingleShot(true);
    deadline->start(bound);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    // close() may finish on the spot, in which case the signal has already gone by and must not be
    // awaited.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(socket.get(), &WebSocketClient::disconnected);
    deadline->stop();
}

using ArrivedFrame = std::pair<int, QString>;

// What one frame came to on the pool; logged and delivered back on the channel's thread.
struct DecodedFrame {
    // The connection the frame arrived on. It is compared with m_attempt after the trip to the
    // pool, since the channel may have reconnected or closed meanwhile.
    int attempt = 0;
    // At most one of these three fields is set. With none set, the frame was understood but
    // carries no message, and it is passed over without a log line.
    std::optional<ImMessage> message;
    // A message block of the wrong shape.
    std::exception_ptr undecodable;
    // Not JSON, or no frame this client knows: the length of its text.
    std::optional<qsizetype> unparsableChars;
};

// Runs on a pool thread, so it works on its argument alone and touches no channel state. It gives
// one outcome per frame in the same order: if the second of three frames throws, three outcomes
// still come back, the second holding the exception.
std::vector<DecodedFrame> decodeFrames(const std::vector<ArrivedFrame>& frames)
{
    std::vector<DecodedFrame> decoded;
    decoded.reserve(frames.size());
    for (const auto& [attempt, text] : frames) {
        DecodedFrame& outcome = decoded.emplace_back();
        outcome.attempt = attempt;
        try {
            std::optional<ImDownFrame> frame = ImDownFrame::parse(text);
            if (!frame)
                outcome.unparsableChars = text.size();
            else if (frame->isMessage())
                outcome.message = std::move(frame->message);
        } catch (...) {
            outcome.undecodable = std::current_exception();
        }
    }
    return decoded;
}

} // namespace

ImWebSocketRoomChannel::ImWebSocketRoomChannel(Settings settings, TicketFetcher fetchTicket,
                                               MessageHandler onMessage, FatalHandler onFatal,
                                               QObject* parent)
    : ImRoomChannel(parent)
    , m_settings(std::move(settings))
    , m_fetchTicket(std::move(fetchTicket))
    , m_onMessage(std::move(onMessage))
    , m_onFatal(std::move(onFatal))
    , m_resumeFromSeq(m_settings.resumeFromSeq)
    , m_backoff(m_settings.initialBackoff)
{
    // Comes last because a QCoro task runs at once up to its first suspension: the ticket fetch
    // begins inside the constructor and needs the members set.
    open();
}

// Ends the connection abruptly, without the close frame that close() sends. After a close() there
// is no socket left here to drop: shutSocket() owns it and may still be finishing with it.
ImWebSocketRoomChannel::~ImWebSocketRoomChannel()
{
    m_closed = true;
    ++m_attempt;
    m_reconnectTimer.reset();
    m_handshakeTimer.reset();
    m_pingTimer.reset();
    dropSocket();
}

// An https base with path "/im/", ticket "a+b" and sequence 42 give scheme wss, path "/im/ws" and
// query "ticket=a%2Bb&resume_from_seq=42". A scheme other than http or https is kept as it is.
QUrl ImWebSocketRoomChannel::wsUrlFor(const QString& baseUrl, const QString& ticket, qint64 resumeFromSeq)
{
    QUrl url(ImRequestPipeline::normalizeBase(baseUrl));
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    // Path and query are handed over already encoded, and strict mode keeps them so; a "&" or "+"
    // inside the ticket cannot be taken for query syntax.
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/ws"), QUrl::StrictMode);
    url.setQuery(QStringLiteral("ticket=") + QString::fromLatin1(QUrl::toPercentEncoding(ticket))
                     + QStringLiteral("&resume_from_seq=") + QString::number(resumeFromSeq),
                 QUrl::StrictMode);
    return url;
}

void ImWebSocketRoomChannel::open()
{
    if (m_closed || m_fatal)
        return;
    guardedStart(fetchTicketAndConnect(++m_attempt), "im.room-channel.ticket");
}

QCoro::Task<> ImWebSocketRoomChannel::fetchTicketAndConnect(int attempt)
{
    QPointer<ImWebSocketRoomChannel> self(this);
    // Copied because the catch block below logs it after the await, when the channel may already
    // be gone.
    const QString roomId = m_settings.roomId;
    std::optional<ImWsTicket> ticket;
    std::optional<ImErrorKind> failure;
    try {
        ticket = co_await m_fetchTicket(roomId);
    } catch (const ImApiException& error) {
        failure = error.kind();
    } catch (...) {
        Log::w(kChannelTag, QStringLiteral("ws ticket unexpected error room=%1: %2")
                                .arg(roomId, errorTypeName(std::current_exception())));
        // An unexpected exception counts as a passing failure, so the channel retries.
        failure = ImErrorKind::unknown;
    }
    // self is tested first, since the other two conditions read members.
    if (!self || m_closed || attempt != m_attempt)
        co_return;
    if (failure)
        ticketFailed(attempt, *failure);
    else
        connectSocket(attempt, ticket->ticket);
}

// Sorts ticket failures three ways: sessionInvalid and notMember end the channel, rateLimited
// waits the longest backoff, and other kinds wait the current one.
void ImWebSocketRoomChannel::ticketFailed(int attempt, ImErrorKind kind)
{
    if (m_closed || attempt != m_attempt)
        return;
    if (kind == ImErrorKind::sessionInvalid || kind == ImErrorKind::notMember) {
        Log::w(kChannelTag, QStringLiteral("ws fatal room=%1 kind=%2 → stop retrying")
                                .arg(m_settings.roomId, imErrorKindText(kind)));
        // Nothing resets this flag; from here on open() and scheduleReconnect() return at once.
        m_fatal = true;
        retire(m_reconnectTimer);
        QPointer<ImWebSocketRoomChannel> self(this);
        setConnected(false);
        if (self)
            guardedCall([this, kind] { m_onFatal(kind); }, "im.room-channel.fatal");
        return;
    }
    if (kind == ImErrorKind::rateLimited) {
        Log::w(kChannelTag,
               QStringLiteral("ws ticket rate-limited room=%1 → max backoff").arg(m_settings.roomId));
        scheduleReconnect(true);
        return;
    }
    scheduleReconnect();
}

// Keeps at most one retry pending. With an initial backoff of 1 s and a maximum of 30 s, the waits
// run 1, 2, 4, 8, 16, 30, 30 s until a frame arrives and frameArrived() resets them.
void ImWebSocketRoomChannel::scheduleReconnect(bool rateLimited)
{
    if (m_closed || m_fatal || m_reconnectTimer)
        return;
    if (rateLimited)
        m_backoff = m_settings.maxBackoff;
    Log::i(kChannelTag,
           QStringLiteral("ws reconnect room=%1 in %2ms").arg(m_settings.roomId).arg(m_backoff.count()));
    m_reconnectTimer = Clock::instance().createTimer();
    connect(m_reconnectTimer.get(), &Timer::timeout, this,
            guarded(
                [this] {
                    // Must precede open(): with the old timer still in place, a failed ticket
                    // would find a retry apparently pending, and the channel would stop
                    // reconnecting.
                    retire(m_reconnectTimer);
                    open();
                },
                "im.room-channel.reconnect"));
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->start(m_backoff);
    m_backoff = std::min(m_backoff * 2, m_settings.maxBackoff);
}

void ImWebSocketRoomChannel::connectSocket(int attempt, const QString& ticket)
{
    // The resume point is read at connect time, so a reconnect continues from the last message
    // delivered, not from where the room was first opened.
    const QUrl url = wsUrlFor(m_settings.baseUrl, ticket, m_resumeFromSeq);
    // Our own client, not QWebSocket: Qt's refuses a text frame that ends inside a character,
    // and the service may cut a long message anywhere.
    auto* socket = new WebSocketClient(kMaxIncomingMessageBytes, this);
    m_socket = socket;
    m_awaitingPong = false;
    connect(socket, &WebSocketClient::connected, this,
            guarded([this, attempt] { socketReady(attempt); }, "im.room-channel"));
    connect(socket, &WebSocketClient::disconnected, this,
            guarded([this, attempt] { socketDown(attempt); }, "im.room-channel"));
    // A failure may raise both errorOccurred and disconnected. The first to arrive raises
    // m_attempt, which turns the second into a no-op.
    connect(socket, &WebSocketClient::errorOccurred, this,
            guarded([this, attempt] { socketDown(attempt); }, "im.room-channel"));
    connect(
        socket, &WebSocketClient::textMessageReceived, this,
        guarded([this, attempt](const QString& text) { frameArrived(attempt, &text); }, "im.room-channel"));
    connect(socket, &WebSocketClient::binaryMessageReceived, this,
            guarded([this, attempt] { frameArrived(attempt, nullptr); }, "im.room-channel"));
    // Needs no attempt check, because dropSocket() disconnects a socket's signals before another
    // one is made.
    connect(socket, &WebSocketClient::pong, this, [this] { m_awaitingPong = false; });

    // Bounds the time from dialling to the connected signal or the first frame, whichever stops
    // it; otherwise the attempt counts as lost.
    m_handshakeTimer = Clock::instance().createTimer();
    connect(m_handshakeTimer.get(), &Timer::timeout, this,
            guarded([this, attempt] { socketDown(attempt); }, "im.room-channel.handshake"));
    m_handshakeTimer->setSingleShot(true);
    m_handshakeTimer->start(m_settings.connectTimeout);

    Log::d(kChannelTag,
           QStringLiteral("ws opening room=%1 resume_from=%2").arg(m_settings.roomId).arg(m_resumeFromSeq));
    QNetworkRequest request(url);
    for (const auto& [name, value] : m_settings.headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // Called once signals and deadline are in place, so that an immediate failure is not missed.
    socket->open(request);
}

void ImWebSocketRoomChannel::socketReady(int attempt)
{
    if (m_closed || attempt != m_attempt)
        return;
    if (m_handshakeTimer)
        m_handshakeTimer->stop();
    m_pingTimer = Clock::instance().createTimer();
    connect(m_pingTimer.get(), &Timer::timeout, this,
            guarded([this, attempt] { pingDue(attempt); }, "im.room-channel.ping"));
    m_pingTimer->setSingleShot(false);
    m_pingTimer->start(m_settings.pingInterval);
    // Last, because a listener may destroy the channel.
    setConnected(true);
}

// With a 20 s interval, a peer that falls silent just after answering is given up about 40 s
// later: the next ping goes unanswered, and the one due after it finds m_awaitingPong still set.
void ImWebSocketRoomChannel::pingDue(int attempt)
{
    if (m_closed || attempt != m_attempt || !m_socket)
        return;
    // No answer to the previous ping within a whole interval: the connection is dead even if
    // the operating system has not noticed yet.
    if (m_awaitingPong) {
        socketDown(attempt);
        // After socketDown() there is no socket to ping, and the channel itself may be gone.
        return;
    }
    m_awaitingPong = true;
    m_socket->ping();
}

void ImWebSocketRoomChannel::socketDown(int attempt)
{
    if (m_closed || attempt != m_attempt)
        return;
    // Raised first, so late signals and frames of this connection still on the pool are dropped.
    // Those messages have not moved m_resumeFromSeq, so the next connection asks for them again.
    ++m_attempt;
    // A socket that never opened (refused, or its handshake timed out) has no close code; the
    // pings start when it opens, so their timer tells the two apart.
    QString code = QStringLiteral("none");
    QString reason = QStringLiteral("none");
    // Close code and reason have to be read before dropSocket() lets the socket go.
    if (m_socket && m_pingTimer) {
        code = QString::number(int(m_socket->closeCode()));
        if (!m_socket->closeReason().isEmpty())
            reason = m_socket->closeReason();
        if (endedOverSizeLimit(*m_socket))
            Log::w(kChannelTag, QStringLiteral("ws message over %1 bytes room=%2 → reconnect")
                                    .arg(kMaxIncomingMessageBytes)
                                    .arg(m_settings.roomId));
    }
    Log::i(kChannelTag,
           QStringLiteral("ws down room=%1 code=%2 reason=%3").arg(m_settings.roomId, code, reason));
    dropSocket();
    QPointer<ImWebSocketRoomChannel> self(this);
    setConnected(false);
    if (self)
        scheduleReconnect();
}

// A null text stands for a binary frame: it proves the connection works but is not decoded.
void ImWebSocketRoomChannel::frameArrived(int attempt, const QString* text)
{
    if (m_closed || attempt != m_attempt)
        return;
    // Reset here and not in socketReady(), so a connection that opens and drops without delivering
    // anything keeps lengthening the wait.
    m_backoff = m_settings.initialBackoff;
    if (!m_connected) {
        if (m_handshakeTimer)
            m_handshakeTimer->stop();
        QPointer<ImWebSocketRoomChannel> self(this);
        setConnected(true);
        // A listener of connectedChanged may have closed or destroyed the channel.
        if (!self || m_closed || attempt != m_attempt)
            return;
    }
    if (text == nullptr)
        return;
    m_arrived.emplace_back(attempt, *text);
    if (!m_decoding) {
        // Allows a single decoding loop at a time; two could finish out of order and deliver
        // messages the wrong way round. It is set before the start because the coroutine begins
        // running within that call.
        m_decoding = true;
        guardedStart(decodeArrivedFrames(), "im.room-channel.frames");
    }
}

// Frames that arrive while a batch is on the pool gather in m_arrived and form the next batch.
QCoro::Task<> ImWebSocketRoomChannel::decodeArrivedFrames()
{
    QPointer<ImWebSocketRoomChannel> self(this);
    while (!m_arrived.empty()) {
        // All that has arrived goes in one batch: one trip to the pool for a burst of small
        // frames, and the batch keeps their order.
        std::vector<ArrivedFrame> batch(std::make_move_iterator(m_arrived.begin()),
                                        std::make_move_iterator(m_arrived.end()));
        m_arrived.clear();
        std::vector<DecodedFrame> decoded;
        try {
            // The batch and the hook travel inside the task, which may outlive the channel.
            decoded = co_await runOnThreadPool([batch = std::move(batch), hook = m_settings.beforeDecode] {
                if (hook)
                    hook();
                return decodeFrames(batch);
            });
        } catch (...) {
            if (!self)
                co_return;
            Log::w(kChannelTag, QStringLiteral("ws frames not decoded room=%1: %2")
                                    .arg(m_settings.roomId, errorTypeName(std::current_exception())));
            // Messages after the lost ones would move the resume point past them: a new
            // connection brings them all again instead.
            socketDown(m_attempt);
            if (!self)
                co_return;
            // Frames still queued from the dropped connection are decoded on the next round, then
            // discarded by the attempt check.
            continue;
        }
        if (!self)
            co_return;
        for (DecodedFrame& frame : decoded) {
            // Tested for each frame, not once per batch: the handler of one message may close the
            // channel before the next is delivered.
            if (m_closed || frame.attempt != m_attempt)
                continue;
            if (frame.undecodable) {
                // A message block of the wrong shape: that one message is lost, the channel goes on.
                Log::w(kChannelTag, QStringLiteral("ws drop undecodable message frame room=%1: %2")
                                        .arg(m_settings.roomId, errorTypeName(frame.undecodable)));
            } else if (frame.unparsableChars) {
                Log::d(kChannelTag, QStringLiteral("ws drop unparsable frame room=%1 bytes=%2")
                                        .arg(m_settings.roomId)
                                        .arg(*frame.unparsableChars));
            } else if (frame.message) {
                deliver(*frame.message);
                if (!self)
                    co_return;
            }
        }
    }
    // Nothing suspends between finding the queue empty and this line, so no frame can slip in and
    // be left without a loop to decode it.
    m_decoding = false;
}

void ImWebSocketRoomChannel::deliver(const ImMessage& message)
{
    // The resume point only grows: at 120, a message numbered 118 is still handed over but leaves
    // it at 120. It moves before the handler runs, since the handler may destroy the channel.
    if (message.roomSeq > m_resumeFromSeq)
        m_resumeFromSeq = message.roomSeq;
    guardedCall([this, &message] { m_onMessage(message); }, "im.room-channel.message");
}

void ImWebSocketRoomChannel::setConnected(bool value)
{
    if (value == m_connected)
        return;
    // Stored before the signal goes out, so a listener that asks connected() gets the new value.
    m_connected = value;
    if (!m_closed)
        Q_EMIT connectedChanged(value);
}

void ImWebSocketRoomChannel::dropSocket()
{
    retire(m_handshakeTimer);
    retire(m_pingTimer);
    m_awaitingPong = false;
    if (WebSocketClient* socket = m_socket.data()) {
        m_socket = nullptr;
        // Cut off before the abort, whose own signals would otherwise come back into socketDown().
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // Deferred, since this may be running inside one of the socket's own signals.
        socket->deleteLater();
    }
}

// Expects m_socket to be set, which send() and ack() check beforehand. A failed write is thrown,
// never returned as false.
bool ImWebSocketRoomChannel::write(const Json& frame)
{
    const QString text = ImUpFrame::encode(frame);
    if (m_socket->sendTextMessage(text) <= 0)
        throw ImTransportException(QStringLiteral("WebSocketException"));
    return true;
}

bool ImWebSocketRoomChannel::send(const QString& text, const QString& corrId,
                                  const QList<ImMention>& mentions, const std::optional<QString>& msgType,
                                  std::optional<qint64> replyToMsgId)
{
    // The socket exists from the start of the handshake, so m_connected is what tells whether it
    // can be written to.
    if (m_closed || !m_connected || !m_socket)
        return false;
    try {
        return write(ImUpFrame::send(text, corrId, mentions, msgType, replyToMsgId));
    } catch (const std::exception& error) {
        Log::w(kChannelTag,
               QStringLiteral("ws send failed room=%1: %2").arg(m_settings.roomId, errorTypeName(error)));
        return false;
    }
}

bool ImWebSocketRoomChannel::ack(qint64 upToSeq)
{
    if (m_closed || !m_connected || !m_socket)
        return false;
    try {
        return write(ImUpFrame::ack(upToSeq));
    } catch (const std::exception&) {
        // The room repeats an acknowledgement that was not written with its next one.
        return false;
    }
}

QCoro::Task<> ImWebSocketRoomChannel::close()
{
    // A second call completes at once, without waiting for the first one's shutdown to finish.
    if (m_closed)
        co_return;
    m_closed = true;
    ++m_attempt;
    retire(m_reconnectTimer);
    retire(m_handshakeTimer);
    retire(m_pingTimer);
    // Set directly, not through setConnected(), which matches the promise of no final signal.
    m_connected = false;
    // Copied before the await: the caller may destroy the channel while the socket shuts, so
    // nothing after it touches a member.
    const QString roomId = m_settings.roomId;
    const qint64 seq = m_resumeFromSeq;
    const std::chrono::milliseconds bound = m_settings.connectTimeout;
    WebSocketClient* socket = m_socket.data();
    m_socket = nullptr;
    if (socket) {
        disconnect(socket, nullptr, this, nullptr);
        // Without a parent the socket survives the channel's destruction, and shutSocket() stays
        // its sole owner.
        socket->setParent(nullptr);
        co_await shutSocket(socket, bound);
    }
    Log::d(kChannelTag, QStringLiteral("ws closed by client room=%1 seq=%2").arg(roomId).arg(seq));
}

} // namespace vandrel
