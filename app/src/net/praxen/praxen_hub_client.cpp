// The connection of the Praxen Hub client: the ticket it opens with, the socket with its
// retries, the hello and the heartbeats, and the ends of a connection (closed, failed, rejected,
// or retired before its ticket runs out). Commands and the event subscription are in
// praxen_hub_commands.cpp and praxen_hub_event_subscription.cpp.

#include "net/praxen/praxen_hub_client.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/websocket/web_socket_client.h"
#include "net/websocket/web_socket_limits.h"
#include "records/im/im_errors.h"
#include "records/wire_rules.h"

#include <QNetworkRequest>

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kPraxenHubTag = QStringLiteral("praxen-hub");

// A ticket this close to its end is not used for a new connection.
constexpr qint64 kPraxenTicketRefreshMarginSeconds = 210;
// A ticket with less than this left cannot open the socket at all.
constexpr qint64 kPraxenTicketMinimumSeconds = 30;

// Stops a timer and lets it go once the event loop is back: it may be the very timer whose
// signal is running.
void retirePraxenTimer(std::unique_ptr<Timer>& timer)
{
    // release() leaves the pointer null, so retiring the same timer twice does nothing the second
    // time.
    if (timer) {
        timer->stop();
        timer.release()->deleteLater();
    }
}

// Ends a socket the client has let go of: its listeners first, then a close frame with `code`;
// the object goes once the close is through.
void shutPraxenSocket(WebSocketClient* socket, QObject* listener, QWebSocketProtocol::CloseCode code)
{
    if (socket == nullptr)
        return;
    // Without this, the close below would come back to the client as a lost connection. A null
    // listener is Qt's wildcard and drops every connection from the socket's signals.
    QObject::disconnect(socket, nullptr, listener, nullptr);
    // An unconnected socket has no disconnect left to report, so waiting for that signal would
    // leak it.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Connected before close(), so that a signal sent from inside that call is not missed.
    QObject::connect(socket, &WebSocketClient::disconnected, socket, &QObject::deleteLater);
    socket->close(code);
}

} // namespace

void PraxenHubOneShot::succeed(PraxenHubCommandResult result)
{
    // The first outcome wins. openWebSocket() counts on this, since one failed open may report
    // both an error and a disconnect.
    if (m_settled)
        return;
    m_settled = true;
    // Stored before the signal, because a waiter reads the result as soon as settled() wakes it.
    m_result = std::move(result);
    Q_EMIT settled();
}

void PraxenHubOneShot::fail(std::exception_ptr error)
{
    if (m_settled)
        return;
    m_settled = true;
    m_error = std::move(error);
    Q_EMIT settled();
}

QCoro::Task<PraxenHubCommandResult> PraxenHubOneShot::outcome(std::shared_ptr<PraxenHubOneShot> shot)
{
    // A shot that has settled will not signal again, so waiting on it without this test would hang
    // for good.
    if (!shot->m_settled)
        co_await qCoro(shot.get(), &PraxenHubOneShot::settled);
    if (shot->m_error)
        std::rethrow_exception(shot->m_error);
    // A copy: the task's promise moves from any non-const lvalue, and a shot may have several
    // waiters.
    co_return PraxenHubCommandResult(shot->m_result);
}

PraxenHubTransportHandle adoptPraxenHubTransport(PraxenHubTransport* transport)
{
    // A shared_ptr built with a deleter calls it even for a null pointer, hence the test inside.
    return PraxenHubTransportHandle(transport, [](PraxenHubTransport* owned) {
        if (owned != nullptr)
            owned->deleteLater();
    });
}

// Without a ticket provider, open() sends the credential's own token. The subscription's
// correlation id is computed from m_credential, which is declared first and so is already set.
PraxenHubClient::PraxenHubClient(PraxenHubCredential credential, PraxenHubTicketProvider ticketProvider,
                                 Connector connector, QObject* parent)
    : PraxenHubTransport(parent)
    , m_credential(std::move(credential))
    , m_ticketProvider(std::move(ticketProvider))
    , m_connect(connector ? std::move(connector) : Connector(&PraxenHubClient::openWebSocket))
    , m_subscriptionCorrelationId(praxenHubSubscriptionCorrelationId(m_credential.instanceId()))
{
}

PraxenHubClient::~PraxenHubClient()
{
    // The flag and the new generation come before any waiter is failed, so code woken from here
    // already finds the client closed.
    m_closed = true;
    ++m_connectionGeneration;
    retirePraxenTimer(m_heartbeatTimer);
    retirePraxenTimer(m_renewalTimer);
    failPending(PraxenHubClientFailure::closed);
    if (m_connecting)
        m_connecting->fail(std::make_exception_ptr(PraxenHubClientException(PraxenHubClientFailure::closed)));
    if (m_subscribing)
        m_subscribing->fail(
            std::make_exception_ptr(PraxenHubClientException(PraxenHubClientFailure::closed)));
    if (WebSocketClient* socket = m_channel.data()) {
        m_channel = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        // As a child the socket would be deleted with this object, before its close frame is
        // through. Without a parent it lives until its own disconnect.
        socket->setParent(nullptr);
        shutPraxenSocket(socket, this, QWebSocketProtocol::CloseCodeNormal);
    }
}

QCoro::Task<WebSocketClient*> PraxenHubClient::openWebSocket(QUrl url)
{
    // Bounded from the start: the hub may send its first frame with the handshake's answer.
    auto socket = std::make_unique<WebSocketClient>(kMaxIncomingMessageBytes);
    WebSocketClient* raw = socket.get();
    // Our client tells the outcome of an open by one of three signals; one shot gathers them.
    auto opened = std::make_shared<PraxenHubOneShot>();
    PraxenHubOneShot* shot = opened.get();
    const auto refused = [shot] {
        shot->fail(std::make_exception_ptr(std::runtime_error("Praxen Hub socket did not open")));
    };
    QObject::connect(raw, &WebSocketClient::connected, shot, [shot] { shot->succeed(); });
    QObject::connect(raw, &WebSocketClient::errorOccurred, shot, refused);
    QObject::connect(raw, &WebSocketClient::disconnected, shot, refused);
    // A handshake that never ends would hold every caller; the socket is aborted past the bound.
    std::unique_ptr<Timer> bound = Clock::instance().createTimer();
    QObject::connect(bound.get(), &Timer::timeout, raw, &WebSocketClient::abort);
    bound->setSingleShot(true);
    bound->start(kHandshakeBound);
    raw->open(QNetworkRequest(url));
    co_await PraxenHubOneShot::outcome(opened);
    bound->stop();
    QObject::disconnect(raw, nullptr, shot, nullptr);
    // The outcome is told on a later turn of the event loop; the server may have ended the
    // connection meanwhile.
    if (raw->state() != QAbstractSocket::ConnectedState)
        throw std::runtime_error("Praxen Hub socket did not open");
    // Until here a throw frees the socket; from here the caller must shut it or give it a parent.
    co_return socket.release();
}

void PraxenHubClient::throwIfTerminal() const
{
    // Closed is tested first, so a client that is both closed and rejected reports closed.
    if (m_closed)
        throw PraxenHubClientException(PraxenHubClientFailure::closed);
    if (m_authRejected)
        throw PraxenHubClientException(PraxenHubClientFailure::authRejected);
}

qint64 PraxenHubClient::nowSeconds() const { return Clock::instance().nowMs() / 1000; }

// Returns at once on a usable connection; otherwise all callers that arrive during an open wait
// for the same attempt and share its outcome.
QCoro::Task<> PraxenHubClient::ensureConnected()
{
    throwIfTerminal();
    if (m_channel) {
        const QDateTime now = Clock::instance().now();
        // With a ticket that ends at 12:10:00, the connection is replaced from 12:06:30 on, 210
        // seconds earlier. While a command is pending it is kept, as replacing it would lose that
        // command's answer.
        if (m_ticketExpiry && !(now < m_ticketExpiry->addSecs(-kPraxenTicketRefreshMarginSeconds))
            && m_pending.isEmpty())
            retireTicketConnection(m_channel);
        else
            co_return;
    }
    std::shared_ptr<PraxenHubOneShot> attempt = m_connecting;
    if (!attempt) {
        attempt = std::make_shared<PraxenHubOneShot>();
        // Stored before the start: an open that ends without waiting must find its own shot in the
        // member to clear it.
        m_connecting = attempt;
        guardedStart(runOpen(++m_connectionGeneration, attempt), "praxen-hub.open");
    }
    co_await PraxenHubOneShot::outcome(attempt);
}

QCoro::Task<> PraxenHubClient::runOpen(int generation, std::shared_ptr<PraxenHubOneShot> shot)
{
    QPointer<PraxenHubClient> self(this);
    std::exception_ptr error;
    try {
        co_await open(generation);
    } catch (...) {
        // Carried out of the handler so that success and failure share the clean-up below.
        error = std::current_exception();
    }
    // Cleared before the shot settles, so a waiter that tries again at once starts a new attempt
    // and does not join this finished one. If the client is gone, its destructor has already
    // failed the shot, and settling it again does nothing.
    if (self && m_connecting == shot)
        m_connecting.reset();
    if (error)
        shot->fail(error);
    else
        shot->succeed();
}

// Gets a token, connects, attaches the socket, says hello and starts the heartbeat, in that order.
// Each wait may outlive the client or its generation, so both are tested again before members are
// used. Errors of other types are logged and become unavailable at the connect stage.
QCoro::Task<> PraxenHubClient::open(int generation)
{
    QPointer<PraxenHubClient> self(this);
    QPointer<WebSocketClient> opened;
    bool passOn = false;
    std::exception_ptr error;
    try {
        QString token = m_credential.token();
        if (m_ticketProvider) {
            // The copy lives in this coroutine's frame, so the function stays valid if the client
            // is destroyed while the ticket is fetched.
            const PraxenHubTicketProvider provider = m_ticketProvider;
            std::optional<PraxenHubTicket> ticket = co_await provider(false);
            if (!self)
                throw PraxenHubClientException(PraxenHubClientFailure::closed);
            // A ticket inside the 210 second margin is fetched once more, this time by force. No
            // ticket at all is not retried and fails just below.
            if (ticket
                && !(ticket->expiresAt.addSecs(-kPraxenTicketRefreshMarginSeconds)
                     > Clock::instance().now())) {
                ticket = co_await provider(true);
                if (!self)
                    throw PraxenHubClientException(PraxenHubClientFailure::closed);
            }
            // The bound after the refresh is looser. A ticket with 100 seconds left still opens
            // the socket, though the next ensureConnected() with nothing pending retires that
            // connection; one with 30 seconds or less is refused.
            if (!ticket
                || !(ticket->expiresAt.addSecs(-kPraxenTicketMinimumSeconds) > Clock::instance().now()))
                throw PraxenHubClientException(PraxenHubClientFailure::unavailable,
                                               PraxenHubClientFailureStage::ticket);
            token = ticket->accessToken;
            m_ticketExpiry = ticket->expiresAt;
        } else {
            m_ticketExpiry.reset();
        }
        const QUrl url(m_credential.hubUrl(), QUrl::StrictMode);
        if (!url.isValid())
            throw std::runtime_error("Praxen Hub URL does not parse");
        opened = co_await connectWithRetry(url);
        // The new socket has no parent yet, so it would leak if it were not shut here.
        if (!self) {
            if (opened)
                shutPraxenSocket(opened, nullptr, QWebSocketProtocol::CloseCodeNormal);
            throw PraxenHubClientException(PraxenHubClientFailure::closed);
        }
        // close() raises the generation, so an open that began as 4 and comes back to find 5 must
        // drop its socket instead of attaching it.
        if (m_closed || generation != m_connectionGeneration) {
            shutPraxenSocket(opened, this, QWebSocketProtocol::CloseCodeNormal);
            opened = nullptr;
            throw PraxenHubClientException(PraxenHubClientFailure::closed);
        }
        // Attached before the hello is written, so that an answer or a drop right after it already
        // has its listeners.
        attachChannel(opened);
        writeFrame(opened, praxenHubHelloEnvelope(nowSeconds(), m_credential.clientId(),
                                                  m_credential.instanceId(), token));
        // A timer left from an earlier connection goes first, so that one timer beats at a time.
        retirePraxenTimer(m_heartbeatTimer);
        m_heartbeatTimer = Clock::instance().createTimer();
        m_heartbeatTimer->setSingleShot(false);
        // The beat is tied to this socket; heartbeatTick() ignores it once another one is the
        // channel.
        connect(m_heartbeatTimer.get(), &Timer::timeout, this,
                guarded([this, channel = QPointer<WebSocketClient>(opened)] { heartbeatTick(channel); },
                        "praxen-hub.heartbeat"));
        m_heartbeatTimer->start(kHeartbeatInterval);
        Log::i(kPraxenHubTag, QStringLiteral("Praxen Hub connected"));
    } catch (const PraxenHubClientException&) {
        // The client's own failures keep their kind and stage, so a ticket failure is not reported
        // as a connect failure.
        passOn = true;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    if (passOn)
        std::rethrow_exception(error);
    Log::w(kPraxenHubTag, QStringLiteral("Praxen Hub open failed: %1").arg(errorTypeName(error)));
    // Members are undone only if this socket became the channel. attachChannel() refuses an
    // oversized message limit before it sets m_channel, and then only the socket itself has to be
    // shut.
    if (self && opened && m_channel == opened && generation == m_connectionGeneration) {
        detachChannel();
        retirePraxenTimer(m_heartbeatTimer);
    }
    if (opened)
        shutPraxenSocket(opened, self.data(), QWebSocketProtocol::CloseCodeNormal);
    throw PraxenHubClientException(PraxenHubClientFailure::unavailable, PraxenHubClientFailureStage::connect);
}

QCoro::Task<WebSocketClient*> PraxenHubClient::connectWithRetry(QUrl url)
{
    QPointer<PraxenHubClient> self(this);
    // Copied for the same reason as the ticket provider: the client may go during a wait.
    const Connector connectChannel = m_connect;
    QString lastError;
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        if (!self)
            throw PraxenHubClientException(PraxenHubClientFailure::closed);
        // Outside the try block, so a close() during the pause ends the loop at once and is not
        // counted as a failed attempt.
        throwIfTerminal();
        std::exception_ptr failure;
        try {
            WebSocketClient* socket = co_await connectChannel(url);
            co_return socket;
        } catch (...) {
            // A handler may not contain co_await, so the error is kept and the pause comes after
            // it.
            failure = std::current_exception();
        }
        lastError = errorTypeName(failure);
        // The pause grows with the attempt: 250 ms after the first, 500 ms after the second, none
        // after the third, which is the last.
        if (attempt < kConnectAttempts)
            co_await Clock::instance().sleep(kConnectRetryStep * attempt);
    }
    Log::w(kPraxenHubTag, QStringLiteral("Praxen Hub connect failed: %1").arg(lastError));
    throw PraxenHubClientException(PraxenHubClientFailure::unavailable, PraxenHubClientFailureStage::connect);
}

void PraxenHubClient::attachChannel(WebSocketClient* socket)
{
    // Whichever connector opened it, the channel takes no message past the bound.
    if (socket->maxIncomingMessageBytes() > kMaxIncomingMessageBytes)
        throw std::logic_error("Praxen Hub socket takes messages past the bound");
    // From here the client owns the socket as its parent.
    socket->setParent(this);
    m_channel = socket;
    // The socket travels with each signal so that the handlers can compare it with m_channel and
    // ignore one that has been replaced.
    connect(socket, &WebSocketClient::textMessageReceived, this,
            guarded([this, socket](const QString& text) { onFrame(socket, &text); }, "praxen-hub.frame"));
    // A null text pointer tells onFrame() that the frame was binary.
    connect(socket, &WebSocketClient::binaryMessageReceived, this,
            guarded([this, socket] { onFrame(socket, nullptr); }, "praxen-hub.frame"));
    connect(socket, &WebSocketClient::disconnected, this,
            guarded([this, socket] { onSocketEnded(socket); }, "praxen-hub.ended"));
    connect(socket, &WebSocketClient::errorOccurred, this,
            guarded([this, socket] { onSocketEnded(socket); }, "praxen-hub.ended"));
}

void PraxenHubClient::writeFrame(WebSocketClient* socket, const Json& envelope)
{
    if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState)
        throw PraxenHubClientException(PraxenHubClientFailure::unavailable);
    const QString text = qStringOf(envelope.dump());
    // A return of 0 or less for a non-empty frame counts as a lost connection, the same as a
    // socket that is not connected.
    if (socket->sendTextMessage(text) <= 0 && !text.isEmpty())
        throw PraxenHubClientException(PraxenHubClientFailure::unavailable);
}

void PraxenHubClient::send(const Json& envelope)
{
    // Tested before the channel, so a closed or rejected client reports that and not a mere
    // unavailable.
    throwIfTerminal();
    if (!m_channel)
        throw PraxenHubClientException(PraxenHubClientFailure::unavailable);
    writeFrame(m_channel, envelope);
}

// Forgets the connection and what belongs to it but does not close the socket, so a caller must
// keep its own pointer and end it.
void PraxenHubClient::detachChannel()
{
    if (WebSocketClient* socket = m_channel.data())
        QObject::disconnect(socket, nullptr, this, nullptr);
    m_channel = nullptr;
    m_ticketExpiry.reset();
    // Connection generations start at 0 and rise, so -1 matches none of them.
    m_subscriptionGeneration = -1;
}

void PraxenHubClient::onSocketEnded(WebSocketClient* socket)
{
    // An error and a disconnect may both report the same end; the second finds the channel already
    // cleared and stops here.
    if (socket != m_channel || socket == nullptr)
        return;
    // Both the code and the reason must match. A policy close with another reason is an ordinary
    // drop, after which the client may connect again.
    const bool rejected = socket->closeCode() == QWebSocketProtocol::CloseCodePolicyViolated
                          && socket->closeReason() == QLatin1String("unauthorized");
    // Detached before the pending commands fail, so a caller that retries on waking opens a new
    // connection and does not find this dead one.
    detachChannel();
    retirePraxenTimer(m_heartbeatTimer);
    socket->deleteLater();
    if (rejected) {
        // Also set before failPending(): from now on throwIfTerminal() refuses every new attempt.
        m_authRejected = true;
        Log::w(kPraxenHubTag, QStringLiteral("Praxen Hub rejected the client's credential"));
    } else if (endedOverSizeLimit(*socket)) {
        Log::w(kPraxenHubTag, QStringLiteral("Praxen Hub message over %1 bytes: connection closed")
                                  .arg(kMaxIncomingMessageBytes));
    } else {
        Log::i(kPraxenHubTag, QStringLiteral("Praxen Hub connection ended"));
    }
    failPending(rejected ? PraxenHubClientFailure::authRejected : PraxenHubClientFailure::unavailable);
}

// For a hub that broke the protocol while the socket is still open: pending commands fail as a bad
// response, and the socket is closed with the protocol error code.
void PraxenHubClient::failConnection(WebSocketClient* socket)
{
    if (socket != m_channel || socket == nullptr)
        return;
    detachChannel();
    retirePraxenTimer(m_heartbeatTimer);
    failPending(PraxenHubClientFailure::badResponse);
    shutPraxenSocket(socket, this, QWebSocketProtocol::CloseCodeProtocolError);
}

void PraxenHubClient::retireTicketConnection(WebSocketClient* socket)
{
    // Nothing may be pending here, which is why this end, unlike the others, has no commands to
    // fail.
    if (socket != m_channel || socket == nullptr || !m_pending.isEmpty())
        return;
    detachChannel();
    retirePraxenTimer(m_heartbeatTimer);
    shutPraxenSocket(socket, this, QWebSocketProtocol::CloseCodeNormal);
}

void PraxenHubClient::heartbeatTick(QPointer<WebSocketClient> socket)
{
    if (!socket || socket != m_channel || m_closed)
        return;
    try {
        // Raised before the write, so a beat that fails still uses up its number.
        m_sequence += 1;
        writeFrame(socket, praxenHubHeartbeatEnvelope(m_sequence, nowSeconds()));
    } catch (...) {
        // A failed write is treated as the end of the connection; the next command or renewal
        // opens a new one.
        onSocketEnded(socket);
    }
}

// Does not wait for the closing handshake; the socket deletes itself when that is through. An open
// in progress is not failed here but ends by itself, at its next test of m_closed or of the
// generation.
QCoro::Task<> PraxenHubClient::close()
{
    if (m_closed)
        co_return;
    m_closed = true;
    ++m_connectionGeneration;
    retirePraxenTimer(m_heartbeatTimer);
    retirePraxenTimer(m_renewalTimer);
    failPending(PraxenHubClientFailure::closed);
    // Read first, because detachChannel() clears the member.
    WebSocketClient* socket = m_channel.data();
    detachChannel();
    if (socket != nullptr)
        shutPraxenSocket(socket, this, QWebSocketProtocol::CloseCodeNormal);
    // Sent last, when listeners find the client closed and without a channel. The early return
    // above keeps a second close() from sending it again.
    Q_EMIT eventsFinished();
}

} // namespace vandrel
