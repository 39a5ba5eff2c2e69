/*
 * Answers questions by posting each one and waiting for a reply that arrives separately under the
 * message id the post returned. respond() registers a cancellation signal and queues a turn;
 * respondTurn() makes sure of the stream, posts and puts a slot in m_pending; awaitReply() waits
 * for the slot, a cancel or the time limit. The service can be destroyed while these coroutines
 * are suspended, so they test a QPointer to it before touching members again. close() sets its
 * flag first, then cancels the questions, and only then shuts the stream and the transport.
 */
#include "state/assistant/dovetta_sse_assistant_service.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/json_input.h"

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kDovettaServiceLogTag = QString::fromLatin1("dovetta-ai");

QCoro::Task<AssistantReply> dovettaRefusedReply()
{
    throw AssistantException(AssistantErrorKind::unavailable, false);
    // Never reached, but it makes the function a coroutine: the exception then travels in the task
    // instead of leaving the call itself.
    co_return AssistantReply{};
}

} // namespace

void DovettaReplySlot::settle(DovettaWireReply reply)
{
    // settle() and fail() share this flag, so the first of them decides and the other is dropped.
    // The outcome is stored before the signal because the waiting question may read it during the
    // emission.
    if (m_settled)
        return;
    m_settled = true;
    m_reply = std::move(reply);
    Q_EMIT settled();
}

void DovettaReplySlot::fail(AssistantException error)
{
    if (m_settled)
        return;
    m_settled = true;
    m_error = error;
    Q_EMIT settled();
}

DovettaSseAssistantService::DovettaSseAssistantService(DovettaBusinessSession session, QObject* parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_transport(std::make_unique<IoDovettaAssistantTransport>())
    , m_watchdog(Clock::instance().createTimer())
{
    // Keeps firing at each interval once started; it is not started here.
    m_watchdog->setSingleShot(false);
    connect(m_watchdog.get(), &Timer::timeout, this, &DovettaSseAssistantService::onWatchdog);
}

DovettaSseAssistantService::~DovettaSseAssistantService()
{
    if (m_stream) {
        // Cut before the cancel, so nothing the stream emits while stopping reaches an object that
        // is being destroyed.
        QObject::disconnect(m_stream.get(), nullptr, this, nullptr);
        m_stream->cancel();
    }
    m_transport->close();
}

// The first flag that is set decides: a service both closed and rejected reports unavailable, not
// unauthenticated. None of the three is retriable.
void DovettaSseAssistantService::checkFlags() const
{
    if (m_closed)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    if (m_authRejected)
        throw AssistantException(AssistantErrorKind::unauthenticated, false);
    if (m_superseded)
        throw AssistantException(AssistantErrorKind::unavailable, false);
}

QCoro::Task<AssistantReply> DovettaSseAssistantService::respond(AssistantRequest request)
{
    // Deleted from the event loop, because cancelling can resume the question that drops the last
    // reference while the signal is still emitting.
    std::shared_ptr<AssistantCancellationSignal> signal(new AssistantCancellationSignal(), DeleteLater());
    const QString clientMessageId = request.clientMessageId;
    // Registered before the turn is queued, so cancelRequest() and close() also reach a question
    // that is still waiting.
    m_signals.insert(clientMessageId, signal);
    QPointer<DovettaSseAssistantService> self(this);
    // May run long after this call, hence the copies and the QPointer. The lambda is not a
    // coroutine itself; it passes its captures on by value, so the task does not depend on the
    // closure.
    std::function<QCoro::Task<AssistantReply>()> turn = [self, request, signal]() {
        if (!self)
            return dovettaRefusedReply();
        return self->respondTurn(request, signal);
    };
    // The failure is kept and rethrown later so that the signal is unregistered on both paths.
    std::exception_ptr failure;
    std::optional<AssistantReply> reply;
    try {
        reply = co_await m_respondChain.run<AssistantReply>(std::move(turn));
    } catch (...) {
        failure = std::current_exception();
    }
    // A second question with the same id replaces the entry. The first one to finish then finds a
    // signal that is not its own and leaves it, so the second can still be cancelled.
    if (self && self->m_signals.value(clientMessageId) == signal)
        self->m_signals.remove(clientMessageId);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*reply);
}

QCoro::Task<AssistantReply>
DovettaSseAssistantService::respondTurn(AssistantRequest request,
                                        std::shared_ptr<AssistantCancellationSignal> signal)
{
    QPointer<DovettaSseAssistantService> self(this);
    // A question whose turn comes after it was cancelled (a close cancels every question) ends
    // as interrupted, before the state of the service is looked at.
    signal->throwIfCancelled();
    // After the cancel check above, a question cancelled by close() reports interrupted, while one
    // asked after it reports unavailable.
    checkFlags();
    // Blank text is accepted as long as at least one artifact comes with it.
    if (request.text.trimmed().isEmpty() && request.inputArtifactIds.isEmpty())
        throw AssistantException(AssistantErrorKind::badResponse, false);
    // The trimmed id is the one that is checked, posted and kept in m_pending.
    const QString conversationId = request.conversationId.trimmed();
    if (!isDovettaConversationId(conversationId))
        throw AssistantException(AssistantErrorKind::badResponse, false);
    m_activeConversationId = conversationId;

    signal->throwIfCancelled();
    // A close or a cancel must not wait out a connection attempt; the attempt itself runs on.
    co_await signal->race<bool>(ensureStream());
    if (!self)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    signal->throwIfCancelled();

    Json body = credentialBody();
    body["conversationId"] = conversationId.toStdString();
    body["text"] = request.text.toStdString();
    if (!request.inputArtifactIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString& id : request.inputArtifactIds)
            ids.push_back(id.toStdString());
        body["input_artifact_ids"] = std::move(ids);
    }
    // A cancel ends the question at once, and with it this turn of the chain; the post runs on
    // to its own end within the transport's limits.
    const Json data = co_await signal->race<Json>(postQuestion(std::move(body), signal));
    if (!self)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    const std::optional<QString> messageId = readDovettaMessageId(data);
    // A cancel can still arrive after the post has won its race; the reply to come is then marked
    // as unwanted.
    if (signal->isCancelled()) {
        ignoreMessage(*messageId);
        throw AssistantException(AssistantErrorKind::interrupted, true);
    }
    // Asked again because the service may have been closed, rejected or superseded while the post
    // was under way.
    checkFlags();
    // Unlike the flags above, a lost connection is retriable.
    if (!m_connected)
        throw AssistantException(AssistantErrorKind::unavailable, true);

    auto slot = std::make_shared<DovettaReplySlot>();
    m_pending.insert(*messageId, PendingReply{conversationId, slot});
    // The reply can overtake the answer to the post, before its id is known here. Both early
    // stores are emptied for this id, and an error outranks a reply. No await separates this from
    // the insert above.
    const std::optional<AssistantException> earlyError = takeDovettaEntry(m_earlyErrors, *messageId);
    const std::optional<DovettaWireReply> earlyReply = takeDovettaEntry(m_earlyReplies, *messageId);
    if (earlyError)
        slot->fail(*earlyError);
    else if (earlyReply)
        slot->settle(*earlyReply);
    co_return co_await awaitReply(*messageId, slot, signal, request.clientMessageId);
}

QCoro::Task<Json>
DovettaSseAssistantService::postQuestion(Json body, std::shared_ptr<AssistantCancellationSignal> signal)
{
    QPointer<DovettaSseAssistantService> self(this);
    Json data = co_await postEnvelope(QString::fromLatin1("/api/sse/messages"), std::move(body), true,
                                      QString::fromLatin1("question"));
    // The reply of a question cancelled while it was being posted is dropped when it comes.
    if (self && signal->isCancelled()) {
        // When the cancel came during the post, the race in respondTurn() has already thrown, so
        // this is the last place that learns the message id.
        try {
            ignoreMessage(readDovettaMessageId(data));
        } catch (const AssistantException&) {
            // No message id: nothing can arrive for it.
        }
    }
    co_return data;
}

QCoro::Task<AssistantReply>
DovettaSseAssistantService::awaitReply(QString messageId, std::shared_ptr<DovettaReplySlot> slot,
                                       std::shared_ptr<AssistantCancellationSignal> signal,
                                       QString clientMessageId)
{
    QPointer<DovettaSseAssistantService> self(this);
    auto gate = std::make_shared<AssistantRaceGate>();
    std::unique_ptr<Timer, DeleteLater> limit(Clock::instance().createTimer().release());
    connect(slot.get(), &DovettaReplySlot::settled, gate.get(),
            [watched = gate.get()] { watched->end(AssistantRaceEnd::workEnded); });
    connect(signal.get(), &AssistantCancellationSignal::cancelled, gate.get(),
            [watched = gate.get()] { watched->end(AssistantRaceEnd::cancelled); });
    connect(limit.get(), &Timer::timeout, gate.get(),
            [watched = gate.get()] { watched->end(AssistantRaceEnd::timedOut); });
    // The slot may have settled before the connections were made, and a past signal is not
    // repeated, so the state is checked by hand. A reply already present wins over a cancel, and
    // the limit starts only when there is something to wait for.
    if (slot->isSettled())
        gate->end(AssistantRaceEnd::workEnded);
    else if (signal->isCancelled())
        gate->end(AssistantRaceEnd::cancelled);
    else
        limit->start(kReplyWait);
    if (!gate->hasEnded())
        co_await qCoro(gate.get(), &AssistantRaceGate::ended);
    limit->stop();

    if (self) {
        const auto pending = m_pending.constFind(messageId);
        // Removed only if it still holds this question's slot.
        if (pending != m_pending.constEnd() && pending->slot == slot)
            m_pending.erase(pending);
        if (signal->isCancelled())
            ignoreMessage(messageId);
    }
    switch (gate->firstEnd()) {
    case AssistantRaceEnd::cancelled:
        throw AssistantException(AssistantErrorKind::interrupted, true);
    case AssistantRaceEnd::timedOut:
        Log::w(kDovettaServiceLogTag, QString::fromLatin1("reply wait timed out"));
        throw AssistantException(AssistantErrorKind::timeout, true);
    default:
        break;
    }
    // A settled slot holds either an error or a reply, so past this line the reply is there to
    // read.
    if (slot->error())
        throw *slot->error();
    const DovettaWireReply& wire = *slot->reply();
    // Carries the question's own client message id, which the repository compares with its
    // request, not the server's message id.
    co_return AssistantReply{clientMessageId,
                             wire.text,
                             AssistantResultState::success,
                             wire.at,
                             QStringList{QString::fromLatin1(kDovettaSourceLabel)},
                             wire.artifacts,
                             {},
                             wire.unshownFiles};
}

void DovettaSseAssistantService::cancelRequest(const QString& clientMessageId)
{
    // A copy of the shared pointer: cancelling may resume respond(), which takes the entry out of
    // m_signals.
    const std::shared_ptr<AssistantCancellationSignal> signal = m_signals.value(clientMessageId);
    if (signal)
        signal->cancel();
}

QCoro::Task<> DovettaSseAssistantService::close()
{
    if (m_closed)
        co_return;
    // Set before the signals fire, so code resumed by them already finds the service closed.
    m_closed = true;
    Log::i(kDovettaServiceLogTag, QString::fromLatin1("closing"));
    // Taken as a copy because each cancel can remove its entry from m_signals.
    const QList<std::shared_ptr<AssistantCancellationSignal>> registered = m_signals.values();
    QPointer<DovettaSseAssistantService> self(this);
    for (const auto& signal : registered)
        signal->cancel();
    // A question resumed by its cancel may have led to the service being destroyed.
    if (!self)
        co_return;
    // Slots already settled by now ignore this.
    failPending(AssistantException(AssistantErrorKind::unavailable, false));
    if (m_connectedWaiter)
        m_connectedWaiter->fail(AssistantException(AssistantErrorKind::unavailable, false));
    cancelStream();
    m_transport->close();
}

void DovettaSseAssistantService::failPending(const AssistantException& error)
{
    // Settling resumes the waiting question at once, which removes its entry: work on a copy.
    const QList<PendingReply> pending = m_pending.values();
    for (const PendingReply& reply : pending)
        reply.slot->fail(error);
}

void DovettaSseAssistantService::ignoreMessage(const QString& messageId)
{
    takeDovettaEntry(m_earlyReplies, messageId);
    takeDovettaEntry(m_earlyErrors, messageId);
    // Taking the id out first moves a repeated one to the newest end. With a limit of 3 and a, b,
    // c remembered, ignoring d leaves b, c, d, while ignoring a again leaves b, c, a and forgets
    // none.
    m_ignored.removeAll(messageId);
    if (m_ignored.size() >= kMaxRemembered)
        m_ignored.removeFirst();
    m_ignored.append(messageId);
}

} // namespace vandrel
