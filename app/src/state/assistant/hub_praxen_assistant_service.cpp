/*
 * Turns a question into one hub command, then waits for a pushed event to settle it. respond()
 * maps failures around answer(), which gets a subscribed transport, listens on it, sends, and
 * sleeps on a gate that the reply, a stop, the deadline or close() can end. Concurrent callers
 * share one load or recovery through a wait object, so m_current, m_loading and m_recovering must
 * be updated before a waiter is woken. Coroutines can outlive the service: after a suspension they
 * check a QPointer before touching members. Once m_closed is set, no new transport is handed out.
 */
#include "state/assistant/hub_praxen_assistant_service.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/http/network_reply.h"
#include "records/assistant/assistant_time.h"
#include "records/praxen/praxen_chat_wire.h"

#include <QCoroSignal>

#include <algorithm>

namespace vandrel {

namespace {

const QString kHubPraxenAssistantTag = QStringLiteral("assistant");

// Not retriable, so initialTransport() gives up at once on a closed service instead of polling
// until its deadline.
const AssistantException kHubPraxenClosed(AssistantErrorKind::unavailable, false);

PraxenDecodeReports hubPraxenDecodeReports()
{
    PraxenDecodeReports reports;
    reports.onArtifact = [](int index, ArtifactDecodeFailure failure) {
        Log::w(QStringLiteral("assistant-artifact"),
               QStringLiteral("dropped invalid Praxen artifact at index %1 (%2)")
                   .arg(index)
                   .arg(artifactEnumNameText(failure)));
    };
    reports.onDocFile = [](int index, AssistantDocFileDecodeFailure failure) {
        // Indexed by the numeric value of the failure, so the names must stay in the order of the
        // enumerators, and a new enumerator needs its name here.
        static const char* const names[] = {"invalidList", "invalidFile", "tooMany"};
        Log::w(QStringLiteral("assistant-doc-file"),
               QStringLiteral("dropped invalid Praxen doc file at index %1 (%2)")
                   .arg(index)
                   .arg(QLatin1String(names[int(failure)])));
    };
    return reports;
}

} // namespace

// What one answer in flight collects from the event stream and the close signal.
struct HubPraxenAnswerState {
    // A gate ended with workEnded has one of `reply` and `error` set; a stop or a timeout may
    // leave both empty.
    std::optional<AssistantReply> reply;
    std::exception_ptr error;
    // The last text reported while the answer streamed: a repeated one is not reported again.
    QString partialText;
};

HubPraxenAssistantService::HubPraxenAssistantService(PraxenHubTransportLoader loader, QObject* parent)
    : QObject(parent)
    , m_loader(std::move(loader))
    , m_titleUpdates(new AssistantTitleUpdates(this))
    , m_partialReplies(new AssistantPartialReplies(this))
{
}

HubPraxenAssistantService::~HubPraxenAssistantService()
{
    // Set first, so that a coroutine resumed from here on finds the service closed. A destructor
    // cannot await, so the transport's close is only started.
    m_closed = true;
    if (m_current)
        guardedStart(m_current->close(), "assistant.praxen.drop");
}

// Rethrows the error to sort it by type, so `error` must not be null. An AssistantException passes
// through unchanged, which lets callers throw their own inside the same try block. For hub
// failures, a closed client becomes unavailable without retry, a timeout stays a timeout with
// retry, and the others become unavailable with retry.
AssistantException HubPraxenAssistantService::assistantFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AssistantException& failure) {
        return failure;
    } catch (const PraxenHubClientException& failure) {
        switch (failure.failure()) {
        case PraxenHubClientFailure::timeout:
            return AssistantException(AssistantErrorKind::timeout, true);
        case PraxenHubClientFailure::closed:
            return AssistantException(AssistantErrorKind::unavailable, false);
        default:
            return AssistantException(AssistantErrorKind::unavailable, true);
        }
    } catch (...) {
        return AssistantException(AssistantErrorKind::unknown, true);
    }
}

void HubPraxenAssistantService::throwIfClosed() const
{
    if (m_closed)
        throw kHubPraxenClosed;
}

// Static and fed only by the shared wait, so a joiner can finish even if the service is destroyed
// while it sleeps. A failed load rethrows its error in each joiner.
QCoro::Task<PraxenHubTransportHandle>
HubPraxenAssistantService::joinWait(std::shared_ptr<HubPraxenTransportWait> wait)
{
    co_await PraxenHubOneShot::outcome(wait->done);
    // A copy: the task's promise moves from any non-const lvalue it is handed, and every
    // joiner of the wait needs the transport.
    co_return PraxenHubTransportHandle(wait->transport);
}

// Gives the current transport, else joins the load in progress, else starts one. `forceRefresh`
// counts only for the caller that starts the load; one that joins takes what the earlier call
// asked for.
QCoro::Task<PraxenHubTransportHandle> HubPraxenAssistantService::transportForUse(bool forceRefresh)
{
    throwIfClosed();
    if (m_current)
        co_return PraxenHubTransportHandle(m_current); // a copy, or the promise would empty m_current
    // Kept in a local because the load may finish inside guardedStart, and runLoad() then has
    // already emptied m_loading.
    std::shared_ptr<HubPraxenTransportWait> wait = m_loading;
    if (!wait) {
        wait = std::make_shared<HubPraxenTransportWait>();
        // Stored before the load starts: a load that finished at once would otherwise be cleared
        // first and stored afterwards, and later callers would join a finished wait.
        m_loading = wait;
        guardedStart(runLoad(forceRefresh, wait), "assistant.praxen.load");
    }
    co_return co_await joinWait(wait);
}

QCoro::Task<> HubPraxenAssistantService::runLoad(bool forceRefresh,
                                                 std::shared_ptr<HubPraxenTransportWait> wait)
{
    QPointer<HubPraxenAssistantService> self(this);
    std::exception_ptr error;
    try {
        wait->transport = co_await loadTransport(forceRefresh);
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared before the outcome is announced. A caller woken by a failure may retry at once, as
    // initialTransport() does, and must start a new load, not join the failed one. The comparison
    // leaves a newer wait alone.
    if (self && m_loading == wait)
        m_loading.reset();
    if (error)
        wait->done->fail(error);
    else
        wait->done->succeed();
}

QCoro::Task<PraxenHubTransportHandle> HubPraxenAssistantService::loadTransport(bool forceRefresh)
{
    QPointer<HubPraxenAssistantService> self(this);
    // A local copy, because the service and its m_loader may be destroyed while the loader's task
    // is still running.
    const PraxenHubTransportLoader loader = m_loader;
    PraxenHubTransportHandle transport = co_await loader(forceRefresh);
    if (!transport)
        throw AssistantException(AssistantErrorKind::unavailable, true);
    // A transport that arrives after closing was never stored in m_current, so nothing else would
    // close it. `self` is tested first because m_closed is readable only while the service lives.
    if (!self || m_closed) {
        co_await transport->close();
        throw kHubPraxenClosed;
    }
    m_current = transport;
    // The connection is kept so that retireTransport() and close() can detach it; otherwise a
    // replaced transport could still deliver titles.
    m_titleListener = connect(
        transport.get(), &PraxenHubTransport::eventReceived, this,
        guarded([this](const PraxenHubEvent& event) { handleTitleEvent(event); }, "assistant.praxen.title"));
    co_return transport;
}

// Polls for a transport until kCredentialWait has passed, retrying only retriable
// AssistantExceptions; other exception types leave at once. With the 5000 ms wait and 100 ms step,
// a failure at 4970 ms sleeps the remaining 30 ms, tries once more at 5000 ms, and if that fails
// too rethrows its error.
QCoro::Task<PraxenHubTransportHandle> HubPraxenAssistantService::initialTransport()
{
    QPointer<HubPraxenAssistantService> self(this);
    const qint64 deadline = Clock::instance().nowMs() + kCredentialWait.count();
    bool waited = false;
    for (;;) {
        std::exception_ptr failure;
        try {
            PraxenHubTransportHandle transport = co_await transportForUse();
            if (waited)
                Log::i(kHubPraxenAssistantTag, QStringLiteral("Praxen Hub credential became available"));
            co_return transport;
        } catch (const AssistantException& error) {
            const qint64 left = deadline - Clock::instance().nowMs();
            if (!error.retriable() || left <= 0) {
                if (waited)
                    Log::w(kHubPraxenAssistantTag, QStringLiteral("Praxen Hub credential wait timed out"));
                throw;
            }
            failure = std::current_exception();
        }
        // Logged on the first failed try only, not on each poll step. `waited` also decides
        // whether the final success or failure is worth a log line.
        if (!waited)
            Log::d(kHubPraxenAssistantTag, QStringLiteral("waiting for principal Praxen Hub credential"));
        waited = true;
        const qint64 left = deadline - Clock::instance().nowMs();
        co_await Clock::instance().sleep(
            std::chrono::milliseconds(std::min<qint64>(kCredentialPollStep.count(), left)));
        if (!self)
            throw kHubPraxenClosed;
    }
}

// Returns a transport with a live event subscription, since the answer comes as an event and not
// as the command's result. A failed subscription gets one reload; if the new transport cannot
// subscribe either, that error goes to the caller.
QCoro::Task<PraxenHubTransportHandle> HubPraxenAssistantService::transportReadyForSend()
{
    QPointer<HubPraxenAssistantService> self(this);
    PraxenHubTransportHandle transport = co_await initialTransport();
    std::exception_ptr failure;
    try {
        co_await transport->ensureEventSubscription();
    } catch (...) {
        // Carried out of the handler because C++ does not allow co_await inside a catch block, and
        // the recovery below has to await.
        failure = std::current_exception();
    }
    if (!failure)
        co_return transport;
    if (!self)
        throw kHubPraxenClosed;
    // Other answers are still listening on this transport, and a reload would close it under them,
    // so only this caller fails. Its own use is not counted yet: answer() adds it after this
    // method returns.
    if (m_useCounts.value(transport.get()) > 0)
        throw assistantFailure(failure);
    Log::w(kHubPraxenAssistantTag, QStringLiteral("Praxen Hub subscription failed; reloading the transport"));
    PraxenHubTransportHandle recovered = co_await recoverTransport(transport);
    co_await recovered->ensureEventSubscription();
    co_return recovered;
}

QCoro::Task<PraxenHubTransportHandle>
HubPraxenAssistantService::recoverTransport(PraxenHubTransportHandle transport)
{
    // Checked first: during a recovery m_current is empty or already new, and callers still
    // holding the broken transport should share that result.
    if (m_recovering)
        co_return co_await joinWait(m_recovering);
    // Somebody has already replaced the broken transport. Use the present one, or the load under
    // way, and do not retire a healthy connection.
    if (transport != m_current)
        co_return co_await transportForUse();
    auto wait = std::make_shared<HubPraxenTransportWait>();
    m_recovering = wait;
    guardedStart(runRecovery(std::move(transport), wait), "assistant.praxen.recover");
    co_return co_await joinWait(wait);
}

QCoro::Task<> HubPraxenAssistantService::runRecovery(PraxenHubTransportHandle transport,
                                                     std::shared_ptr<HubPraxenTransportWait> wait)
{
    QPointer<HubPraxenAssistantService> self(this);
    std::exception_ptr error;
    try {
        // Must come before transportForUse(), which would otherwise hand back the broken transport
        // still stored in m_current.
        retireTransport(transport);
        wait->transport = co_await transportForUse(true);
    } catch (...) {
        error = std::current_exception();
    }
    if (self && m_recovering == wait)
        m_recovering.reset();
    if (error)
        wait->done->fail(error);
    else
        wait->done->succeed();
}

void HubPraxenAssistantService::retireTransport(const PraxenHubTransportHandle& transport)
{
    // Only the current transport is retired, so a late call with an old handle cannot drop its
    // successor.
    if (!transport || transport != m_current)
        return;
    m_current.reset();
    disconnect(m_titleListener);
    guardedStart(transport->close(), "assistant.praxen.retire");
}

// Undoes one increment made by answer(). With two answers on a transport the count goes 2, 1, and
// at 0 the entry is erased, so no raw pointer stays behind as a key once the transport may be
// gone.
void HubPraxenAssistantService::releaseUse(PraxenHubTransport* transport)
{
    const auto it = m_useCounts.find(transport);
    if (it == m_useCounts.end())
        return;
    if (--it.value() <= 0)
        m_useCounts.erase(it);
}

QCoro::Task<AssistantReply> HubPraxenAssistantService::respond(AssistantRequest request)
{
    std::exception_ptr failure;
    try {
        co_return co_await answer(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    throw assistantFailure(failure);
}

// Runs one question from registration to cleanup. Failures after the use is counted are collected
// in `failure`, so that the listener, the cancellation entry and the use count are released on a
// single path before the error is rethrown.
QCoro::Task<AssistantReply> HubPraxenAssistantService::answer(AssistantRequest request)
{
    QPointer<HubPraxenAssistantService> self(this);
    throwIfClosed();
    const QString clientMessageId = request.clientMessageId;
    const QString conversationId = request.conversationId;
    const QString turnId = praxenTurnIdFor(clientMessageId);
    // Registered before the first connect, which can take seconds: a stop meanwhile ends the
    // answer at once, and the question is never sent.
    std::unique_ptr<AssistantCancellationSignal, DeleteLater> cancellation(new AssistantCancellationSignal());
    m_cancellations.insert(clientMessageId, cancellation.get());
    PraxenHubTransportHandle transport;
    std::exception_ptr unready;
    try {
        transport = co_await cancellation->race(transportReadyForSend());
    } catch (...) {
        unready = std::current_exception();
    }
    if (!self)
        throw kHubPraxenClosed;
    // close() cancels every answer too; an answer ended by it fails as closed, not as stopped.
    if (m_closed)
        unready = std::make_exception_ptr(kHubPraxenClosed);
    if (unready) {
        forgetCancellation(clientMessageId, cancellation.get());
        std::rethrow_exception(unready);
    }
    // No suspension lies between receiving the transport and this line, so no other caller can
    // find it unused and retire it in between.
    m_useCounts[transport.get()] += 1;

    auto gate = std::make_shared<AssistantRaceGate>();
    auto state = std::make_shared<HubPraxenAnswerState>();
    // The lambdas hold a raw pointer because the gate is also the context object of their
    // connections, which end when it is destroyed. A shared pointer inside them would keep it
    // alive through its own connections.
    AssistantRaceGate* finish = gate.get();
    // Ends the answer on the first event of its own conversation and turn that settles it.
    connect(
        transport.get(), &PraxenHubTransport::eventReceived, finish,
        guarded(
            [finish, state, conversationId, turnId, clientMessageId,
             partials = m_partialReplies](const PraxenHubEvent& event) {
                // The transport carries events of all conversations. An event without a
                // conversation id matches none, and once the gate has ended, later events can no
                // longer change the outcome.
                if (finish->hasEnded() || event.conversationId != conversationId || event.turnId != turnId)
                    return;
                if (event.event == QLatin1String("message_delta")) {
                    std::optional<QString> text = praxenPartialText(event.data);
                    if (!text || *text == state->partialText || !partials)
                        return;
                    state->partialText = std::move(*text);
                    Q_EMIT partials->partialText(clientMessageId, state->partialText);
                    return;
                }
                if (event.event == QLatin1String("error")) {
                    state->error =
                        std::make_exception_ptr(AssistantException(AssistantErrorKind::unavailable, true));
                } else if (event.event == QLatin1String("done")) {
                    // A "done" that comes after the "message" never gets here, because the gate
                    // has ended by then. Reaching this line means the turn finished without a
                    // usable reply.
                    state->error =
                        std::make_exception_ptr(AssistantException(AssistantErrorKind::badResponse, false));
                } else if (event.event == QLatin1String("message")) {
                    const std::optional<PraxenReplyPayload> payload =
                        praxenReplyPayload(event.data, hubPraxenDecodeReports());
                    // An undecodable message does not settle the answer; a later event, a stop or
                    // the deadline does.
                    if (!payload)
                        return;
                    state->reply = AssistantReply::create(clientMessageId, payload->text,
                                                          AssistantResultState::success, assistantNowMicros(),
                                                          {praxenSourceLabel()}, payload->artifacts,
                                                          payload->assistantFiles, payload->unshownFiles);
                } else {
                    return;
                }
                finish->end(AssistantRaceEnd::workEnded);
            },
            "assistant.praxen.answer"));
    // An answer that already has its result keeps it: setting the error then would turn a received
    // reply into a failure.
    connect(this, &HubPraxenAssistantService::closing, finish, [finish, state] {
        if (!finish->hasEnded())
            state->error = std::make_exception_ptr(kHubPraxenClosed);
        finish->end(AssistantRaceEnd::workEnded);
    });
    connect(cancellation.get(), &AssistantCancellationSignal::cancelled, finish,
            [finish] { finish->end(AssistantRaceEnd::cancelled); });

    std::exception_ptr failure;
    try {
        // Catches a stop that came before the connection above was made and so could not end the
        // gate.
        cancellation->throwIfCancelled();
        const PraxenHubCommandResult sent =
            co_await transport->request(QStringLiteral("praxen_chat_send"), praxenChatSendPayload(request));
        if (!self || m_closed)
            throw kHubPraxenClosed;
        if (!sent.ok)
            throw AssistantException(AssistantErrorKind::unavailable, true);
        // The deadline counts from the accepted send, so neither connecting nor the send itself
        // uses up kAnswerTimeout.
        std::unique_ptr<Timer> deadline = Clock::instance().createTimer();
        connect(deadline.get(), &Timer::timeout, finish,
                [finish] { finish->end(AssistantRaceEnd::timedOut); });
        deadline->setSingleShot(true);
        deadline->start(kAnswerTimeout);
        // The event may arrive before the command's own result does. `ended` has then been emitted
        // already, and waiting for it would last forever.
        if (!finish->hasEnded())
            co_await qCoro(finish, &AssistantRaceGate::ended);
        deadline->stop();
        switch (finish->firstEnd()) {
        case AssistantRaceEnd::cancelled:
            throw AssistantException(AssistantErrorKind::interrupted, true);
        case AssistantRaceEnd::timedOut:
            throw AssistantException(AssistantErrorKind::timeout, true);
        default:
            break;
        }
        if (state->error)
            std::rethrow_exception(state->error);
    } catch (...) {
        failure = std::current_exception();
    }
    // The transport outlives this answer, so its events must be cut off from the gate on success
    // and failure alike.
    disconnect(transport.get(), nullptr, finish, nullptr);
    if (self) {
        forgetCancellation(clientMessageId, cancellation.get());
        releaseUse(transport.get());
    }
    if (failure)
        std::rethrow_exception(failure);
    // Reached only when the gate ended with workEnded and no error, which means the "message"
    // branch stored a reply.
    co_return *state->reply;
}

void HubPraxenAssistantService::forgetCancellation(const QString& clientMessageId,
                                                   AssistantCancellationSignal* signal)
{
    // Compared by pointer: if a second answer under the same id has replaced the entry, the first
    // one finishing must not remove it, or cancelRequest() could no longer stop the second.
    if (const auto it = m_cancellations.find(clientMessageId);
        it != m_cancellations.end() && it.value() == signal)
        m_cancellations.erase(it);
}

void HubPraxenAssistantService::cancelRequest(const QString& clientMessageId)
{
    // An unknown id, or one whose answer has finished, yields a null pointer and the call does
    // nothing.
    if (const QPointer<AssistantCancellationSignal> signal = m_cancellations.value(clientMessageId))
        signal->cancel();
}

void HubPraxenAssistantService::handleTitleEvent(const PraxenHubEvent& event)
{
    if (m_closed || event.event != QLatin1String("title") || !m_titleUpdates)
        return;
    // A missing conversation id becomes an empty string and is dropped below together with blank
    // ones. A title that is absent or not a string leaves `title` unset, and the event is ignored.
    const QString id = event.conversationId.value_or(QString()).trimmed();
    std::optional<QString> title;
    if (event.data) {
        const auto value = event.data->find("title");
        if (value != event.data->end() && value->is_string())
            title = praxenBoundedTitle(QString::fromStdString(value->get<std::string>()));
    }
    if (id.isEmpty() || !title)
        return;
    Q_EMIT m_titleUpdates->titleUpdated(AssistantTitleUpdate{id, *title});
}

QCoro::Task<QList<AssistantConversation>> HubPraxenAssistantService::listConversations()
{
    // Waits for a credential that is still on its way, unlike loadConversationMessages(), which
    // reports the first failure to get a transport.
    PraxenHubTransportHandle transport = co_await initialTransport();
    std::exception_ptr failure;
    QList<AssistantConversation> conversations;
    try {
        Json payload = Json::object();
        payload["limit"] = 50;
        const PraxenHubCommandResult result =
            co_await transport->request(QStringLiteral("praxen_chat_conversation_list"), payload);
        if (!result.ok)
            throw AssistantException(AssistantErrorKind::unavailable, true);
        // A result without a usable list fails the whole call, while a single entry that cannot be
        // converted is left out and the others are kept.
        const std::optional<QList<Json>> entries = praxenWireObjectList(result.data, "conversations");
        if (!entries)
            throw AssistantException(AssistantErrorKind::badResponse, false);
        for (const Json& entry : *entries) {
            if (std::optional<AssistantConversation> conversation = praxenConversationFromWire(entry))
                conversations.append(std::move(*conversation));
        }
        Log::i(kHubPraxenAssistantTag,
               QStringLiteral("loaded %1 Praxen conversations").arg(conversations.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw assistantFailure(failure);
    co_return conversations;
}

QCoro::Task<QList<AssistantMessage>>
HubPraxenAssistantService::loadConversationMessages(QString conversationId)
{
    // The trimmed id is used both in the request and for the messages built from the result. A
    // blank one fails before any transport is requested.
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        throw AssistantException(AssistantErrorKind::badResponse, false);
    PraxenHubTransportHandle transport = co_await transportForUse();
    std::exception_ptr failure;
    QList<AssistantMessage> messages;
    try {
        Json payload = Json::object();
        payload["conversation_id"] = id.toStdString();
        payload["limit"] = 100;
        const PraxenHubCommandResult result =
            co_await transport->request(QStringLiteral("praxen_chat_history"), payload);
        if (!result.ok)
            throw AssistantException(AssistantErrorKind::unavailable, true);
        const std::optional<QList<Json>> entries = praxenWireObjectList(result.data, "messages");
        if (!entries)
            throw AssistantException(AssistantErrorKind::badResponse, false);
        const PraxenDecodeReports reports = hubPraxenDecodeReports();
        for (const Json& entry : *entries) {
            if (std::optional<AssistantMessage> message = praxenMessageFromWire(entry, id, reports))
                messages.append(std::move(*message));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw assistantFailure(failure);
    co_return messages;
}

// Ends the answers in flight, then waits for the transport work to wind down. A second call
// returns at once without waiting for the first.
QCoro::Task<> HubPraxenAssistantService::close()
{
    if (m_closed)
        co_return;
    m_closed = true;
    QPointer<HubPraxenAssistantService> self(this);
    // Emitted before the cancellations below, so that a waiting answer's gate ends first with the
    // closed error and not as a user's stop.
    Q_EMIT closing();
    for (const QPointer<AssistantCancellationSignal>& signal : std::as_const(m_cancellations)) {
        if (signal)
            signal->cancel();
    }
    disconnect(m_titleListener);
    // Everything needed after the awaits is taken into locals here, because the members may be
    // reset, or the service destroyed, before this coroutine resumes.
    PraxenHubTransportHandle current = std::exchange(m_current, {});
    std::shared_ptr<HubPraxenTransportWait> loading = m_loading;
    std::shared_ptr<HubPraxenTransportWait> recovering = m_recovering;
    // A recovery loads a transport of its own, so it is waited for first. Its failure is expected
    // once m_closed is set and is swallowed.
    if (recovering) {
        try {
            co_await PraxenHubOneShot::outcome(recovering->done);
        } catch (...) {
        }
    }
    if (current) {
        co_await current->close();
    } else if (loading) {
        try {
            // A load that finishes after closing normally closes its transport in loadTransport()
            // and fails this wait; a transport that does come through is closed here.
            PraxenHubTransportHandle produced = co_await joinWait(loading);
            if (produced)
                co_await produced->close();
        } catch (...) {
        }
    }
    // Sent last, once the transport work above is over, and only if the service survived the
    // awaits.
    if (self && m_titleUpdates)
        Q_EMIT m_titleUpdates->finished();
}

} // namespace vandrel
