/*
 * Drives a WebSocket link to the hub and matches commands to their results. An attempt runs from
 * open(), through a ticket request if there is a provider, to openSocket(); frames then arrive in
 * onFrame(), and the socket's end in onSocketClosed() leads to a back-off, a ticket re-exchange or
 * a final stop. Coroutines suspend while a ticket is fetched, so m_generation numbers the attempts
 * and a resumed coroutine holding an older number gives up. The closed, suspended and
 * auth-rejected flags, read together by halted(), block new attempts. connect() installs the
 * callbacks and starts the watchdog, so it comes before the rest.
 */
#include "net/devicehub/device_hub_client.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/websocket/web_socket_client.h"
#include "net/websocket/web_socket_limits.h"
#include "records/wire_rules.h"

#include <QHostAddress>
#include <QNetworkRequest>

#include <QCoroSignal>

#include <algorithm>
#include <vector>

namespace vandrel {

namespace {

const QString kHubLogTag = QStringLiteral("net");

// Lets go of a socket without hearing from it again. The owner's connections are cut first,
// otherwise the close below would come back as onSocketClosed() and schedule a reconnect nobody
// asked for.
void retireHubSocket(WebSocketClient* socket, QObject* owner)
{
    if (socket == nullptr)
        return;
    QObject::disconnect(socket, nullptr, owner, nullptr);
    // An unconnected socket will not emit disconnected(), so waiting for that signal would leave
    // it undeleted until its parent goes. Deletion is deferred because this can run inside one of
    // the socket's own signals.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &WebSocketClient::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

} // namespace

// One call of the ticket provider: the ticket, or the type of what it threw (never its message,
// which may hold server text). Outside the anonymous namespace: the member coroutines keep it in
// their frames.
struct HubTicketAttempt {
    std::optional<HubTicket> ticket;
    // Empty when the provider did not throw. Callers use this to tell a failed exchange, which may
    // be retried, from a provider that answered with no ticket, which ends the link.
    QString failure;
};

// Turns a throw into a value, so callers can check that the client still exists before they act on
// the failure. The provider is taken by value: the copy lives in this coroutine's frame and
// survives the client being destroyed during the wait.
QCoro::Task<HubTicketAttempt> attemptHubTicket(HubTicketProvider provider)
{
    HubTicketAttempt attempt;
    try {
        attempt.ticket = co_await provider();
    } catch (...) {
        attempt.ticket.reset();
        attempt.failure = exceptionTypeName(std::current_exception());
    }
    co_return attempt;
}

// The first call wins. A result that arrives after the time-out, or a time-out after the result,
// returns here without changing m_result or emitting again.
void HubCommandWaiter::settle(std::optional<Envelope> result)
{
    if (m_settled)
        return;
    // Both fields are set before the signal, because a coroutine resumed by settled() reads
    // result() straight away.
    m_settled = true;
    m_result = std::move(result);
    if (deadline)
        deadline->stop();
    Q_EMIT settled();
}

HubClient::HubClient(HubConfig config, DeviceCheck canControl, DeviceCheck canObserve,
                     HubTicketProvider ticketProvider, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_canControl(std::move(canControl))
    , m_canObserve(std::move(canObserve))
    , m_ticketProvider(std::move(ticketProvider))
    , m_clock(Clock::instance())
    , m_reconnectTimer(m_clock.createTimer())
    , m_watchdog(m_clock.createTimer())
    , m_expiryTimer(m_clock.createTimer())
    , m_lastFrameMs(m_clock.nowMs())
{
    // The watchdog has to keep ticking for as long as the link runs; startWatchdog() is not called
    // again after a tick.
    m_watchdog->setSingleShot(false);
    QObject::connect(m_reconnectTimer.get(), &Timer::timeout, this,
                     [this] { guardedCall([this] { open(); }, "hub.reconnect"); });
    QObject::connect(m_watchdog.get(), &Timer::timeout, this,
                     [this] { guardedCall([this] { watchdogTick(); }, "hub.watchdog"); });
    QObject::connect(m_expiryTimer.get(), &Timer::timeout, this, [this] {
        guardedCall(
            [this] {
                // forceReconnect() makes the same check; making it here as well keeps the renewal
                // message out of the log of a halted link.
                if (halted())
                    return;
                Log::i(kHubLogTag, QStringLiteral("ticket nearing expiry → smooth reconnect"));
                forceReconnect();
            },
            "hub.ticket-expiry");
    });
}

HubClient::~HubClient() { retireHubSocket(m_socket.data(), this); }

// 1008 is WebSocket's general policy-violation code, so the code alone does not prove a rejected
// credential. The reason must match exactly, including case; any other 1008 is handled as an
// ordinary drop with back-off.
bool HubClient::isAuthRejected(int closeCode, const QString& closeReason)
{
    return closeCode == 1008 && closeReason == QLatin1String("unauthorized");
}

bool HubClient::isHubUrlAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        return true;
    if (scheme != QLatin1String("ws"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

void HubClient::connect(AuthRejected onAuthRejected, SnapshotFrame onSnapshotFrame,
                        TokenInvalid onTokenInvalid)
{
    m_onAuthRejected = std::move(onAuthRejected);
    m_onSnapshotFrame = std::move(onSnapshotFrame);
    m_onTokenInvalid = std::move(onTokenInvalid);
    // The three halting flags must be cleared before open(), which returns at once while one of
    // them is set. This is also the one place where m_reexchangeUsed is cleared, so the single
    // re-exchange is granted per connect() and not per socket.
    m_closed = false;
    m_suspended = false;
    m_authRejected = false;
    m_reexchangeUsed = false;
    setEnabled(true);
    m_ticketToken.reset();
    m_lastFrameMs = m_clock.nowMs();
    startWatchdog();
    open();
}

void HubClient::open()
{
    if (halted())
        return;
    // A new number makes ticket requests that are still in flight stale, so two overlapping
    // attempts cannot both open a socket.
    const quint64 generation = ++m_generation;
    // Without a provider the hello carries the configured token, and no expiry timer is armed.
    if (!m_ticketProvider) {
        openSocket(std::nullopt, generation);
        return;
    }
    guardedStart(openWithTicket(generation), "hub.open-with-ticket");
}

QCoro::Task<> HubClient::openWithTicket(quint64 generation)
{
    // The client can be destroyed while the ticket is being fetched, so no member may be touched
    // after the wait until this pointer has been checked.
    const QPointer<HubClient> self(this);
    const HubTicketAttempt attempt = co_await attemptHubTicket(m_ticketProvider);
    if (!self)
        co_return;
    const std::optional<HubTicket>& ticket = attempt.ticket;
    if (!attempt.failure.isEmpty()) {
        Log::w(kHubLogTag, QStringLiteral("ticket exchange failed: ") + attempt.failure);
        if (generation != m_generation || halted())
            co_return;
        // A throw normally counts as temporary and is retried after the back-off. Once the hub has
        // rejected a ticket and the re-exchange is spent, it is final.
        if (m_reexchangeUsed)
            terminateAuthRejected(QStringLiteral("re-exchange failed"));
        else
            scheduleBackoff();
        co_return;
    }
    if (generation != m_generation || halted())
        co_return;
    // The provider answered but has nothing to offer, so asking again is not tried: the link stops
    // until connect() is called.
    if (!ticket) {
        terminateAuthRejected(QStringLiteral("ticket provider returned no credential"));
        co_return;
    }
    openSocket(Ticket{ticket->accessToken, ticket->expiresAt}, generation);
}

void HubClient::openSocket(std::optional<Ticket> ticket, quint64 generation)
{
    if (halted() || generation != m_generation)
        return;
    // A ticket that cannot outlast the renewal lead would be renewed the moment the socket
    // opens, and every renewal asks for another ticket: such a ticket is not used, and the link
    // waits out its back-off before it asks again.
    if (ticket
        && ticket->expiresAt.toMSecsSinceEpoch() - m_clock.nowMs()
               <= std::chrono::milliseconds(kTicketLead).count()) {
        Log::w(kHubLogTag, QStringLiteral("ticket expires within %1s → back off").arg(kTicketLead.count()));
        scheduleBackoff();
        return;
    }
    const QUrl url(m_config.hubUrl);
    if (!isHubUrlAllowed(url)) {
        // A credential never goes out in the clear; retrying cannot change the address.
        Log::w(kHubLogTag, QStringLiteral("hub address refused: not a wss address"));
        return;
    }
    try {
        // Our own client, not QWebSocket: Qt's refuses a text frame that ends inside a character,
        // and the hub may cut a long message anywhere.
        auto* socket = new WebSocketClient(kMaxIncomingMessageBytes, this);
        // Set before the signals are connected, because the handlers ignore a socket that is not
        // m_socket.
        m_socket = socket;
        // Remembered so that onSocketClosed() can say which ticket the hub rejected. The
        // configured token is not recorded here, so its rejection does not reach m_onTokenInvalid.
        m_ticketToken = ticket ? std::optional<QString>(ticket->token) : std::nullopt;
        const Envelope hello{
            .deviceId = m_config.clientId,
            .kind = QString::fromLatin1(hubkind::kHello),
            .seq = 0,
            .ts = m_clock.nowMs(),
            .payload =
                HelloPayload{.token = ticket ? ticket->token : m_config.token, .userId = m_config.userId}
                    .toJson(),
        };
        // Replaces the queue instead of appending to it: the hello must be the first frame, and
        // frames left from an earlier socket must not follow it. Frames written during the
        // handshake line up behind it.
        m_outbox = QStringList{hello.toFrameText()};
        QObject::connect(socket, &WebSocketClient::connected, this,
                         [this, socket] { guardedCall([&] { onSocketOpened(socket); }, "hub.socket-open"); });
        QObject::connect(socket, &WebSocketClient::textMessageReceived, this,
                         [this, socket](const QString& text) {
                             guardedCall([&] { onFrame(socket, &text); }, "hub.frame");
                         });
        // Binary frames carry nothing to parse. The null text tells onFrame() to count them as a
        // sign of life only.
        QObject::connect(socket, &WebSocketClient::binaryMessageReceived, this,
                         [this, socket] { guardedCall([&] { onFrame(socket, nullptr); }, "hub.frame"); });
        QObject::connect(socket, &WebSocketClient::disconnected, this, [this, socket] {
            guardedCall([&] { onSocketClosed(socket); }, "hub.socket-closed");
        });
        // A failing socket may report both an error and a disconnect. Whichever comes first clears
        // m_socket and cuts the connections, so the end is handled once.
        QObject::connect(socket, &WebSocketClient::errorOccurred, this, [this, socket] {
            guardedCall([&] { onSocketClosed(socket); }, "hub.socket-error");
        });
        socket->open(QNetworkRequest(url));
        armExpiryTimer(ticket);
        // Query and user info are left out because they can hold credentials.
        Log::d(kHubLogTag,
               QStringLiteral("ws opening ") + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    } catch (...) {
        Log::w(kHubLogTag,
               QStringLiteral("connect failed → reconnect: ") + exceptionTypeName(std::current_exception()));
        m_ticketToken.reset();
        if (generation == m_generation && !halted())
            scheduleBackoff();
    }
}

void HubClient::onSocketOpened(WebSocketClient* socket)
{
    if (socket != m_socket)
        return;
    // The queue is emptied before sending, and its order is kept, so the hello goes out ahead of
    // the frames that waited for the handshake.
    const QStringList pending = std::exchange(m_outbox, {});
    for (const QString& text : pending)
        socket->sendTextMessage(text);
}

void HubClient::scheduleBackoff()
{
    // With a wait already running, a second call must neither restart it nor double the delay
    // again.
    if (halted() || m_reconnectTimer->isActive())
        return;
    Log::i(kHubLogTag, QStringLiteral("reconnect in %1s").arg(m_backoffSeconds));
    m_reconnectTimer->start(std::chrono::seconds(m_backoffSeconds));
    // The delay used is the value before doubling, so successive failures wait 1, 2, 4, 8, 16 and
    // then 30 seconds, since 32 is clamped to kMaxBackoffSeconds. The first frame received brings
    // it back to 1.
    m_backoffSeconds = std::clamp(m_backoffSeconds * 2, 1, kMaxBackoffSeconds);
}

void HubClient::armExpiryTimer(const std::optional<Ticket>& ticket)
{
    m_expiryTimer->stop();
    if (!ticket)
        return;
    // Renewal starts kTicketLead before expiry: a ticket with 600 seconds left fires after 540.
    // The clock may have moved on since openSocket() checked the lead, so a negative delay is
    // raised to zero.
    const qint64 delay = ticket->expiresAt.toMSecsSinceEpoch() - m_clock.nowMs()
                         - std::chrono::milliseconds(kTicketLead).count();
    m_expiryTimer->start(std::chrono::milliseconds(std::max<qint64>(delay, 0)));
}

void HubClient::startWatchdog()
{
    m_watchdog->stop();
    m_watchdog->start(kWatchdogPeriod);
}

void HubClient::watchdogTick()
{
    // Without a socket there is nothing to be stale; the back-off timer or a ticket request in
    // progress brings the link back.
    if (m_closed || !m_socket)
        return;
    // With a tick each 15 seconds and a strict comparison, a silent link is noticed roughly 120 to
    // 135 seconds after its last frame.
    if (m_clock.nowMs() - m_lastFrameMs > std::chrono::milliseconds(kStaleLimit).count()) {
        Log::w(kHubLogTag, QStringLiteral("watchdog stale >120s → force reconnect"));
        forceReconnect();
    }
}

// Replaces the link at once, with no back-off. dropSocket() bypasses onSocketClosed(), so the
// cleanup done there, such as clearing the ticket and reporting the disconnect, is repeated here.
void HubClient::forceReconnect()
{
    if (halted())
        return;
    m_reconnectTimer->stop();
    m_expiryTimer->stop();
    dropSocket();
    m_ticketToken.reset();
    m_backoffSeconds = 1;
    setConnected(false);
    // Without this the old silence would still count, and the next watchdog tick could tear down
    // the new socket before its first frame. open() checks halted() again, since a slot on
    // connectedChanged may have closed the client.
    m_lastFrameMs = m_clock.nowMs();
    open();
}

void HubClient::onFrame(WebSocketClient* socket, const QString* text)
{
    // A socket that has been replaced can still deliver a late frame, which must not mark the new
    // link as alive.
    if (socket != m_socket || m_suspended)
        return;
    // Done before parsing and authorization, so a malformed or refused frame still proves that the
    // hub is there. The link counts as connected from this first frame and not from the handshake,
    // after which the hub may still reject the hello.
    m_backoffSeconds = 1;
    m_lastFrameMs = m_clock.nowMs();
    if (!m_connected) {
        Log::i(kHubLogTag, QStringLiteral("connected (frame received)"));
        setConnected(true);
    }
    if (text == nullptr)
        return;
    std::optional<Envelope> envelope;
    try {
        envelope = Envelope::parseFrame(*text);
    } catch (const FormatError&) {
        Log::d(kHubLogTag, QStringLiteral("drop malformed frame"));
        return;
    }
    if (!authorizedInbound(*envelope))
        return;
    const QString& kind = envelope->kind;
    if (kind == QLatin1String(hubkind::kFullSnapshot) || kind == QLatin1String(hubkind::kProjectionBegin)
        || kind == QLatin1String(hubkind::kProjectionEnd)) {
        if (m_onSnapshotFrame)
            guardedCall([&] { m_onSnapshotFrame(*envelope); }, "hub.snapshot-frame");
        return;
    }
    // Listeners are called from a copy because one may add or remove entries of m_listeners, which
    // would upset a loop over the map itself. A listener removed during the loop is therefore
    // still called for this frame.
    std::vector<EnvelopeListener> listeners;
    listeners.reserve(m_listeners.size());
    for (const auto& entry : m_listeners)
        listeners.push_back(entry.second);
    const QPointer<HubClient> self(this);
    for (const EnvelopeListener& listener : listeners) {
        guardedCall([&] { listener(*envelope); }, "hub.envelope-listener");
        // A listener may destroy the client. The loop itself uses only locals, but going on would
        // call listeners of a client that is gone.
        if (!self)
            return;
    }
}

void HubClient::onSocketClosed(WebSocketClient* socket)
{
    if (!m_socket || socket != m_socket)
        return;
    const int code = socket->closeCode();
    const QString reason = socket->closeReason();
    Log::i(kHubLogTag, QStringLiteral("ws closed code=%1 reason=%2").arg(code).arg(reason));
    if (endedOverSizeLimit(*socket))
        Log::w(kHubLogTag, QStringLiteral("message over %1 bytes → reconnect").arg(kMaxIncomingMessageBytes));
    // Cut before the slots of setConnected() run, so a later signal from this socket finds no
    // handler.
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
    m_socket = nullptr;
    m_outbox.clear();
    m_expiryTimer->stop();
    setConnected(false);
    // Taken out so that the token belongs to this close alone and cannot be blamed for a later
    // one.
    const std::optional<QString> token = std::exchange(m_ticketToken, std::nullopt);
    if (m_closed || m_suspended)
        return;
    if (isAuthRejected(code, reason)) {
        if (token && m_onTokenInvalid)
            guardedCall([&] { m_onTokenInvalid(*token); }, "hub.token-invalid");
        // With no provider there is no other credential to try. With one, the flag is set before
        // the exchange starts, so a second 1008 on the reopened socket ends here instead of
        // looping.
        if (!m_ticketProvider || m_reexchangeUsed) {
            terminateAuthRejected(QStringLiteral("1008 unauthorized (no re-exchange left)"));
        } else {
            m_reexchangeUsed = true;
            guardedStart(reexchangeOnce(token.value_or(QString())), "hub.reexchange");
        }
        return;
    }
    scheduleBackoff();
}

// Asks for a new ticket after a rejection and reopens at most once. The rejected token is passed
// by value so that it stays in the frame across the wait.
QCoro::Task<> HubClient::reexchangeOnce(QString rejectedToken)
{
    const quint64 generation = ++m_generation;
    const QPointer<HubClient> self(this);
    const HubTicketAttempt attempt = co_await attemptHubTicket(m_ticketProvider);
    if (!self)
        co_return;
    const std::optional<HubTicket>& ticket = attempt.ticket;
    // No return is needed here: a failed attempt carries no ticket, so it ends in the check for a
    // missing one below, unless a newer attempt has taken over.
    if (!attempt.failure.isEmpty())
        Log::w(kHubLogTag, QStringLiteral("post-1008 re-exchange failed: ") + attempt.failure);
    if (generation != m_generation || halted())
        co_return;
    if (!ticket) {
        terminateAuthRejected(QStringLiteral("post-1008 re-exchange produced no credential"));
        co_return;
    }
    // The hub has just refused this token, so sending it again would only earn another 1008.
    if (ticket->accessToken == rejectedToken) {
        terminateAuthRejected(QStringLiteral("re-exchange returned the rejected ticket"));
        co_return;
    }
    Log::i(kHubLogTag, QStringLiteral("post-1008 re-exchange ok → one unique reopen"));
    m_backoffSeconds = 1;
    m_lastFrameMs = m_clock.nowMs();
    openSocket(Ticket{ticket->accessToken, ticket->expiresAt}, generation);
}

// The final stop: m_authRejected makes halted() true, and only connect() clears it. The guard
// keeps the callback from being called twice for one rejection.
void HubClient::terminateAuthRejected(const QString& reason)
{
    if (m_closed || m_authRejected)
        return;
    Log::w(kHubLogTag, QStringLiteral("auth rejected (") + reason + QStringLiteral(") → stop reconnect"));
    m_authRejected = true;
    setEnabled(false);
    m_reconnectTimer->stop();
    m_expiryTimer->stop();
    if (m_onAuthRejected)
        guardedCall([&] { m_onAuthRejected(); }, "hub.auth-rejected");
}

// Leaves m_connected as it is, so callers report the disconnect themselves. Frames still queued
// are lost, including a hello that holds the old ticket.
void HubClient::dropSocket()
{
    retireHubSocket(m_socket.data(), this);
    m_socket = nullptr;
    m_outbox.clear();
}

void HubClient::stopTransport()
{
    m_watchdog->stop();
    m_reconnectTimer->stop();
    m_expiryTimer->stop();
    dropSocket();
    m_ticketToken.reset();
    setConnected(false);
}

void HubClient::suspendForIdentityRefresh()
{
    if (m_closed || m_suspended)
        return;
    m_suspended = true;
    setEnabled(false);
    // A ticket request already under way belongs to the old identity; the new number makes its
    // result be discarded even if the link has resumed by then.
    ++m_generation;
    stopTransport();
}

void HubClient::resumeAfterIdentityRefresh()
{
    // A suspended link resumes only if it was neither closed nor rejected meanwhile. A spent
    // re-exchange stays spent.
    if (!m_suspended || m_closed || m_authRejected)
        return;
    m_suspended = false;
    setEnabled(true);
    m_backoffSeconds = 1;
    m_lastFrameMs = m_clock.nowMs();
    startWatchdog();
    open();
}

void HubClient::close()
{
    // Set before any signal goes out, so a slot that asks for a reconnect finds the link halted.
    // Commands still waiting are not settled here; they end at their time-out.
    m_closed = true;
    m_suspended = false;
    setEnabled(false);
    ++m_generation;
    stopTransport();
}

void HubClient::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    Q_EMIT connectedChanged(connected);
}

void HubClient::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
}

bool HubClient::authorizedInbound(const Envelope& envelope) const
{
    if (!m_enabled)
        return false;
    // Transcript chunks and results of transcript requests need the observe check; other kinds
    // pass without a device check. A result whose "op" is missing or not a string counts as one of
    // those other kinds.
    const bool observeOnly =
        envelope.kind == QLatin1String(hubkind::kTranscriptChunk)
        || (envelope.kind == QLatin1String(hubkind::kCommandResult) && [&] {
               const Json* op = envelope.payloadField("op");
               return op != nullptr && op->is_string() && *op == hubkind::kRequestTranscript;
           }());
    if (!observeOnly)
        return true;
    return m_canObserve && m_canObserve(envelope.deviceId);
}

// Control of a device allows any kind to be sent to it, while observing allows transcript requests
// alone. A check that was not supplied refuses.
bool HubClient::authorized(const QString& kind, const QString& deviceId) const
{
    if (!m_enabled)
        return false;
    if (m_canControl && m_canControl(deviceId))
        return true;
    return kind == QLatin1String(hubkind::kRequestTranscript) && m_canObserve && m_canObserve(deviceId);
}

void HubClient::send(const Envelope& envelope)
{
    // Dropped without telling the caller. For a command this means that its waiter runs into the
    // time-out.
    if (!authorized(envelope.kind, envelope.deviceId) || !m_socket)
        return;
    writeText(envelope.toFrameText());
}

void HubClient::writeText(const QString& text)
{
    WebSocketClient* socket = m_socket.data();
    if (socket == nullptr)
        return;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        m_outbox.append(text);
        return;
    }
    // The return value counts UTF-8 bytes, not characters: "é" is one QChar but two bytes. A
    // mismatch is only logged; recovery is left to the socket's close or error signal.
    if (socket->sendTextMessage(text) != text.toUtf8().size())
        Log::d(kHubLogTag, QStringLiteral("send on dead socket"));
}

qint64 HubClient::nowSeconds() const { return m_clock.nowMs() / 1000; }

EnvelopeListenerId HubClient::addEnvelopeListener(EnvelopeListener listener)
{
    const EnvelopeListenerId id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void HubClient::removeEnvelopeListener(EnvelopeListenerId id) { m_listeners.erase(id); }

QCoro::Task<std::optional<Envelope>> HubClient::sendCommandForResult(QString kind, Json payload,
                                                                     QString deviceId, QString sessionId,
                                                                     std::chrono::milliseconds timeout)
{
    // The refusal has the shape of a hub result, so callers handle both alike. It is returned
    // before a listener, timer or frame is created.
    if (!authorized(kind, deviceId)) {
        Json refusal = Json::object();
        refusal["op"] = utf8Of(kind);
        refusal["ok"] = false;
        refusal["error"] = "只读设备不可操作";
        co_return Envelope{
            .deviceId = deviceId,
            .sessionId = sessionId,
            .kind = QString::fromLatin1(hubkind::kCommandResult),
            .seq = 0,
            .ts = nowSeconds(),
            .payload = std::move(refusal),
        };
    }
    // The counter keeps two commands of the same millisecond apart. At clock value 1 the first
    // command gets "c-rs-0", 1000 being "rs" in base 36; the seventeenth command ends in "-10", as
    // the counter is written in hex.
    const QString corrId = QStringLiteral("c-") + QString::number(m_clock.nowMs() * 1000, 36)
                           + QStringLiteral("-") + QString::number(m_commandCounter++, 16);
    auto waiter = std::make_shared<HubCommandWaiter>();
    const std::weak_ptr<HubCommandWaiter> weakWaiter = waiter;
    // Registered before the command is sent, so a quick answer cannot be missed. The weak pointer
    // leaves the waiter owned by this coroutine alone, and a late answer finds nothing to settle.
    const EnvelopeListenerId listenerId =
        addEnvelopeListener([weakWaiter, corrId, deviceId](const Envelope& envelope) {
            // Only the device the command went to may answer it.
            if (envelope.kind != QLatin1String(hubkind::kCommandResult) || envelope.corrId != corrId
                || envelope.deviceId != deviceId)
                return;
            if (const auto live = weakWaiter.lock()) {
                Log::d(kHubLogTag, QStringLiteral("cmd result corr=") + corrId);
                live->settle(envelope);
            }
        });
    Log::d(kHubLogTag, QStringLiteral("cmd send kind=%1 corr=%2 dev=%3").arg(kind, corrId, deviceId));
    waiter->deadline = m_clock.createTimer();
    // A shared pointer in this lambda would form a cycle, because the waiter owns the timer that
    // holds the lambda. The raw pointer cannot outlive its target for the same reason.
    QObject::connect(waiter->deadline.get(), &Timer::timeout, waiter.get(),
                     [raw = waiter.get(), kind, corrId] {
                         if (raw->isSettled())
                             return;
                         Log::w(kHubLogTag, QStringLiteral("cmd timeout kind=%1 corr=%2").arg(kind, corrId));
                         raw->settle(std::nullopt);
                     });
    waiter->deadline->start(timeout);
    send(Envelope{
        .deviceId = deviceId,
        .sessionId = sessionId,
        .kind = kind,
        .seq = 0,
        .corrId = corrId,
        .ts = nowSeconds(),
        .payload = std::move(payload),
    });
    const QPointer<HubClient> self(this);
    // If the waiter was settled before this point, settled() has already been emitted and waiting
    // for it would never end.
    if (!waiter->isSettled())
        co_await qCoro(waiter.get(), &HubCommandWaiter::settled);
    // The client may have been destroyed during the wait, and its listener map with it. The
    // deadline belongs to the waiter, so the command still ends then, with no result.
    if (self)
        self->removeEnvelopeListener(listenerId);
    co_return waiter->result();
}

} // namespace vandrel
