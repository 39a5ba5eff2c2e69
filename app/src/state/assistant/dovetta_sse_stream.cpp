// The event-stream half of DovettaSseAssistantService: connecting, the watchdog and the events.

#include "state/assistant/dovetta_sse_assistant_service.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/json_input.h"

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kDovettaStreamLogTag = QString::fromLatin1("dovetta-ai");

// Consulted only to keep these names out of the "unknown event" log. They need no handling of
// their own, because handleEvent() notes the activity before it looks at the name.
bool isDovettaActivityEvent(const QString& name)
{
    return name == u"heartbeat" || name == u"accepted" || name == u"typing" || name == u"agent_step"
           || name == u"agent_trace" || name == u"session_refreshed";
}

} // namespace

QCoro::Task<bool> DovettaSseAssistantService::ensureStream()
{
    checkFlags();
    if (m_connected)
        co_return true;
    // A local copy keeps the slot alive, since runConnect() clears m_connecting before it settles
    // the slot.
    std::shared_ptr<DovettaReplySlot> attempt = m_connecting;
    if (!attempt) {
        attempt = std::make_shared<DovettaReplySlot>();
        // Stored before the start, because runConnect() may finish without suspending. Stored
        // afterwards, a finished attempt would stay in m_connecting and later callers would get
        // its old result.
        m_connecting = attempt;
        guardedStart(runConnect(attempt), "dovetta.connect");
    }
    // An attempt that is already settled will not emit again, so waiting on it would hang. After
    // the wait only the local slot is read, which holds even if the service is gone.
    if (!attempt->isSettled())
        co_await qCoro(attempt.get(), &DovettaReplySlot::settled);
    if (attempt->error())
        throw *attempt->error();
    co_return true;
}

// Turns every end of connectStream() into an outcome on the slot. Other exceptions become a
// retryable failure too, since a slot left unsettled would block its waiters.
QCoro::Task<> DovettaSseAssistantService::runConnect(std::shared_ptr<DovettaReplySlot> attempt)
{
    QPointer<DovettaSseAssistantService> self(this);
    std::optional<AssistantException> failure;
    try {
        co_await connectStream();
    } catch (const AssistantException& error) {
        failure = error;
    } catch (...) {
        failure = AssistantException(AssistantErrorKind::unavailable, true);
    }
    // Cleared before settling, because settling can resume a waiter that asks for the stream again
    // and must then get a new attempt. The comparison protects an attempt that has since replaced
    // this one.
    if (self && m_connecting == attempt)
        m_connecting.reset();
    // Runs even when the service is gone; the coroutine owns a share of the slot, so its waiters
    // are still released.
    if (failure)
        attempt->fail(*failure);
    else
        attempt->settle(DovettaWireReply{});
}

QCoro::Task<> DovettaSseAssistantService::connectStream()
{
    QPointer<DovettaSseAssistantService> self(this);
    // Comes before the flag check, so an older stream is closed even when the flags forbid opening
    // a new one.
    cancelStream();
    checkFlags();
    DovettaStreamResponse response;
    try {
        response = co_await m_transport->openStream(
            endpoint(QString::fromLatin1("/api/sse/stream"), credentialQuery()));
    } catch (const DovettaTransportException& error) {
        Log::w(kDovettaStreamLogTag, QString::fromLatin1("stream open failed: ") + error.failure());
        const bool timedOut = error.kind() == DovettaTransportException::Kind::timeout;
        throw AssistantException(timedOut ? AssistantErrorKind::timeout : AssistantErrorKind::unavailable,
                                 true);
    }
    if (!self) {
        // The body is not yet stored in m_stream, so cancelStream() could not reach it and it has
        // to be cancelled here.
        response.body->cancel();
        throw AssistantException(AssistantErrorKind::unavailable, false);
    }
    // The flags are checked again because they may have changed during the open, for instance
    // through a 401 on a parallel REST call. Any refusal in this block must also cancel the opened
    // body.
    try {
        checkFlags();
        checkStatus(response.status, false, QString::fromLatin1("stream"));
        // A response without a type is accepted; only a stated type that differs is refused.
        if (response.mimeType && *response.mimeType != u"text/event-stream") {
            Log::w(kDovettaStreamLogTag, QString::fromLatin1("stream refused: not an event stream"));
            throw AssistantException(AssistantErrorKind::badResponse, false);
        }
    } catch (...) {
        response.body->cancel();
        throw;
    }

    // Waiter, parser and connections must be in place before start(), since events may arrive at
    // once. The new parser keeps a half-read line of the old stream from running into this one.
    auto waiter = std::make_shared<DovettaReplySlot>();
    m_connectedWaiter = waiter;
    m_parser = SseLineParser();
    m_stream = response.body;
    connect(m_stream.get(), &DovettaEventStream::received, this, &DovettaSseAssistantService::onStreamBytes);
    connect(m_stream.get(), &DovettaEventStream::ended, this, &DovettaSseAssistantService::onStreamLost);
    // Gives the watchdog a fresh starting point. It does nothing until "connected" arrives; until
    // then the time limit below guards the stream.
    m_lastActivityMs = Clock::instance().nowMs();
    m_watchdog->start(kIdleCheck);
    m_stream->start();

    // The gate records which comes first, the waiter's outcome or the time limit, so the coroutine
    // has one signal to wait for. The timer is released through DeleteLater because the coroutine
    // may resume inside its timeout signal.
    auto gate = std::make_shared<AssistantRaceGate>();
    std::unique_ptr<Timer, DeleteLater> limit(Clock::instance().createTimer().release());
    connect(waiter.get(), &DovettaReplySlot::settled, gate.get(),
            [watched = gate.get()] { watched->end(AssistantRaceEnd::workEnded); });
    connect(limit.get(), &Timer::timeout, gate.get(),
            [watched = gate.get()] { watched->end(AssistantRaceEnd::timedOut); });
    // start() may already have settled the waiter before the connection above was made, so that
    // signal would have been missed.
    if (waiter->isSettled())
        gate->end(AssistantRaceEnd::workEnded);
    else
        limit->start(kConnectedWait);
    if (!gate->hasEnded())
        co_await qCoro(gate.get(), &AssistantRaceGate::ended);
    // Touches a local, so it may precede the check on the service.
    limit->stop();
    if (!self)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    if (gate->firstEnd() == AssistantRaceEnd::timedOut) {
        Log::w(kDovettaStreamLogTag, QString::fromLatin1("no connected event in time"));
        // During the wait a newer connect may have installed its own waiter and stream; cancelling
        // without this test would cut that one off.
        if (m_connectedWaiter == waiter)
            cancelStream();
        throw AssistantException(AssistantErrorKind::timeout, true);
    }
    if (waiter->error()) {
        if (m_connectedWaiter == waiter)
            cancelStream();
        throw *waiter->error();
    }
    Log::i(kDovettaStreamLogTag, QString::fromLatin1("stream connected"));
}

// Disconnecting before cancel() keeps the stream's end from coming back through onStreamLost().
// Waiting slots are not touched, so callers that give up a live stream must fail them themselves.
// Calling it with no stream is fine.
void DovettaSseAssistantService::cancelStream()
{
    m_connected = false;
    m_watchdog->stop();
    if (m_stream) {
        QObject::disconnect(m_stream.get(), nullptr, this, nullptr);
        m_stream->cancel();
        m_stream.reset();
    }
}

void DovettaSseAssistantService::onStreamBytes(const QByteArray& bytes)
{
    if (m_closed || !m_stream)
        return;
    // Kept for comparison and not dereferenced, because handling an event can release the stream.
    const DovettaEventStream* stream = m_stream.get();
    const QList<SseEvent> events = m_parser.feed(bytes);
    for (const SseEvent& event : events) {
        // An event may end this stream (a superseded or refused session): the rest is dropped.
        if (m_closed || m_stream.get() != stream)
            return;
        // An exception must not escape into Qt's signal delivery. The events after the failing one
        // are still handled.
        try {
            handleEvent(event);
        } catch (const std::exception& error) {
            Log::w(kDovettaStreamLogTag, QString::fromLatin1("event handling failed"));
        }
    }
    // Tested after the loop, so complete events parsed ahead of the broken part still count.
    if (m_parser.failed() && m_stream.get() == stream) {
        Log::w(kDovettaStreamLogTag, QString::fromLatin1("stream framing broken"));
        onStreamLost();
    }
}

// Reached when the stream ends by itself and when its framing breaks. The stream is let go first
// and the slots are failed afterwards, so resumed code finds the service already disconnected.
void DovettaSseAssistantService::onStreamLost()
{
    if (m_closed)
        return;
    // Saved before the flag is cleared, as the decision about the pending questions below needs
    // the old value.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_watchdog->stop();
    if (m_stream) {
        QObject::disconnect(m_stream.get(), nullptr, this, nullptr);
        m_stream->cancel();
        m_stream.reset();
    }
    Log::w(kDovettaStreamLogTag, QString::fromLatin1("stream lost"));
    if (m_connectedWaiter)
        m_connectedWaiter->fail(AssistantException(AssistantErrorKind::unavailable, true));
    if (wasConnected || !m_pending.isEmpty())
        failPending(AssistantException(AssistantErrorKind::unavailable, true));
}

void DovettaSseAssistantService::onWatchdog()
{
    if (!m_connected || m_closed)
        return;
    // Silence of exactly 45000 ms still passes. If the last event came at a tick, the check 45
    // seconds later lets it through and the one at 50 seconds gives up.
    if (Clock::instance().nowMs() - m_lastActivityMs <= kIdleLimit.count())
        return;
    Log::w(kDovettaStreamLogTag, QString::fromLatin1("stream silent too long"));
    // Cleared before the questions are failed, so code resumed by that failure does not take the
    // silent stream for a live one.
    m_connected = false;
    failPending(AssistantException(AssistantErrorKind::unavailable, true));
    cancelStream();
}

void DovettaSseAssistantService::handleEvent(const SseEvent& event)
{
    if (m_closed)
        return;
    // Any event counts as a sign of life, even an unknown one or one whose data turns out
    // unreadable.
    m_lastActivityMs = Clock::instance().nowMs();
    const std::optional<Json> data = parseOutsideJson(event.data);
    if (!data || !data->is_object()) {
        Log::w(kDovettaStreamLogTag, QString::fromLatin1("event data is not an object"));
        // Without readable data there is no message id to tell whose answer this was, so every
        // waiting question fails. The stream itself stays open.
        failPending(AssistantException(AssistantErrorKind::badResponse, false));
        return;
    }
    if (event.name == u"connected") {
        m_connected = true;
        if (m_connectedWaiter)
            m_connectedWaiter->settle(DovettaWireReply{});
    } else if (event.name == u"message" || event.name == u"message_card") {
        handleReply(*data);
    } else if (event.name == u"error") {
        handleReplyError(*data);
    } else if (event.name == u"connection_superseded" || event.name == u"session_invalid") {
        const bool superseded = event.name == u"connection_superseded";
        Log::w(kDovettaStreamLogTag, superseded ? QString::fromLatin1("connection superseded")
                                                : QString::fromLatin1("session refused by the stream"));
        // The flag outlives this stream, unlike m_connected. Both cases fail with no retry, but
        // they differ in kind, so a caller can tell a lost login from a connection taken over
        // elsewhere.
        if (superseded)
            m_superseded = true;
        else
            m_authRejected = true;
        m_connected = false;
        const AssistantException error(
            superseded ? AssistantErrorKind::unavailable : AssistantErrorKind::unauthenticated, false);
        // The waiter is failed as well, since this event can come in place of "connected";
        // otherwise the connect would sit out its full 30 seconds.
        if (m_connectedWaiter)
            m_connectedWaiter->fail(error);
        failPending(error);
        cancelStream();
    } else if (!isDovettaActivityEvent(event.name)) {
        Log::d(kDovettaStreamLogTag, QString::fromLatin1("ignored an unknown event"));
    }
}

void DovettaSseAssistantService::handleReply(const Json& data)
{
    // Dropped only when both ids are known and differ. An event without a conversation id goes on
    // and is matched by message id alone.
    const std::optional<QString> conversationId = dovettaEventConversation(data);
    if (conversationId && m_activeConversationId && *conversationId != *m_activeConversationId)
        return;
    DovettaReplyEvent event;
    try {
        // The clock gives milliseconds and the factor turns them into microseconds: 1500 ms
        // becomes 1500000.
        event = readDovettaReplyEvent(data, Clock::instance().nowMs() * 1000);
    } catch (const AssistantException& error) {
        Log::w(kDovettaStreamLogTag, QString::fromLatin1("invalid reply event"));
        failPending(error);
        return;
    }
    // The mark is used up by this match. A second event with the same id would be handled like any
    // other.
    if (m_ignored.removeAll(event.messageId) > 0)
        return;
    const auto pending = m_pending.constFind(event.messageId);
    if (pending == m_pending.constEnd()) {
        // The stream can be faster than the answer to the post that reveals the message id, so the
        // reply is kept instead of lost.
        rememberDovettaEntry(m_earlyReplies, event.messageId, std::move(event.reply), kMaxRemembered);
        return;
    }
    // The question stays pending, so a later event that fits can still answer it.
    if (conversationId && *conversationId != pending->conversationId)
        return;
    // The slot is copied out because settling can resume the waiting question, which may remove
    // its entry from m_pending and so invalidate the iterator.
    const std::shared_ptr<DovettaReplySlot> slot = pending->slot;
    slot->settle(std::move(event.reply));
}

// Follows the same order as handleReply(): conversation, message id, ignored ids, then pending or
// early. An error without a readable id fails all waiting questions.
void DovettaSseAssistantService::handleReplyError(const Json& data)
{
    const std::optional<QString> conversationId = dovettaEventConversation(data);
    if (conversationId && m_activeConversationId && *conversationId != *m_activeConversationId)
        return;
    QString messageId;
    try {
        messageId = readDovettaMessageId(data);
    } catch (const AssistantException& error) {
        Log::w(kDovettaStreamLogTag, QString::fromLatin1("invalid error event"));
        failPending(error);
        return;
    }
    if (m_ignored.removeAll(messageId) > 0)
        return;
    // The event's own content does not affect the result; whatever the server reports becomes a
    // retryable failure.
    const AssistantException failure(AssistantErrorKind::unavailable, true);
    const auto pending = m_pending.constFind(messageId);
    if (pending == m_pending.constEnd()) {
        rememberDovettaEntry(m_earlyErrors, messageId, failure, kMaxRemembered);
        return;
    }
    if (conversationId && *conversationId != pending->conversationId)
        return;
    // Copied for the same reason as in handleReply(): failing the slot may remove the entry behind
    // the iterator.
    const std::shared_ptr<DovettaReplySlot> slot = pending->slot;
    slot->fail(failure);
}

} // namespace vandrel
