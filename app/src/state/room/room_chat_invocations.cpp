// The agent runs that messages of an open room trigger: what the service reports for them, the
// polling while any of them is still queued or running, and the retry of a failed run.

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "state/room/room_chat_controller.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kInvocationsLogTag = QStringLiteral("im.room");

// The service answers the runs of at most this many triggering messages per request.
constexpr qsizetype kInvocationStatusSlice = 100;

bool mentionsAnAgent(const ImMessage& message)
{
    return std::any_of(message.mentions.cbegin(), message.mentions.cend(),
                       [](const ImMention& mention) { return mention.isAgent(); });
}

} // namespace

// A message without an id, or one with no known runs, yields an empty list.
QList<ImAgentInvocation> RoomChatController::invocationsFor(std::optional<qint64> triggerMsgId) const
{
    if (!triggerMsgId)
        return {};
    const auto held = m_invocations.find(*triggerMsgId);
    return held == m_invocations.end() ? QList<ImAgentInvocation>() : held->second;
}

// Looked up by the triggering message's sequence number, whereas invocationsFor takes its message
// id; the two are not interchangeable.
QList<ImAgentPresentationStatus> RoomChatController::presentationsFor(std::optional<qint64> triggerSeq) const
{
    if (!triggerSeq)
        return {};
    for (const RoomAgentPresentationGroup& group : m_presentations) {
        if (group.triggerSeq == *triggerSeq)
            return group.statuses;
    }
    return {};
}

// The triggering message must be among those held in m_messages, since its sender is compared with
// the user's own principal. If it is not held, the answer is false.
bool RoomChatController::canRetryInvocation(const ImAgentInvocation& invocation) const
{
    if (!invocation.canRetry() || !m_myPrincipal)
        return false;
    // Only the sender of the triggering message may start its agent again.
    for (const auto& [seq, message] : m_messages) {
        if (message.msgId && *message.msgId == invocation.triggerMsgId)
            return message.senderPrincipal && *message.senderPrincipal == *m_myPrincipal;
    }
    return false;
}

// --- refresh -------------------------------------------------------------------------------

QCoro::Task<> RoomChatController::refreshAgentState()
{
    if (m_disposed || m_fatalKind || !m_agentApi)
        co_return;
    // A request during a running refresh leaves a mark instead of starting a second one. Five such
    // requests still cause one further pass, made by runInvocationRefreshes.
    if (m_invocationRefreshInFlight) {
        m_invocationRefreshAgain = true;
        co_return;
    }
    co_await runInvocationRefreshes();
}

QCoro::Task<> RoomChatController::runInvocationRefreshes()
{
    QPointer<RoomChatController> self(this);
    do {
        co_await performInvocationRefresh();
        // Everything is checked again after the wait, the guarded pointer first: the controller
        // may be gone, the room stopped, or another refresh under way.
        if (!self || m_disposed || m_fatalKind || m_invocationRefreshInFlight || !m_invocationRefreshAgain)
            co_return;
        m_invocationRefreshAgain = false;
    } while (true);
}

// One full pass: collect the messages that mention an agent, ask for their runs slice by slice,
// then replace the held runs as a whole. The old runs stay visible until every slice has
// succeeded.
QCoro::Task<> RoomChatController::performInvocationRefresh()
{
    if (m_disposed || m_fatalKind || m_invocationRefreshInFlight)
        co_return;

    QList<qint64> ids;
    // Used twice: to keep an id from being asked for twice, and later to ignore answers for
    // messages that were not asked about.
    QSet<qint64> asked;
    for (const auto& [seq, message] : m_messages) {
        if (message.msgId && *message.msgId >= 1 && mentionsAnAgent(message)
            && !asked.contains(*message.msgId)) {
            asked.insert(*message.msgId);
            ids.append(*message.msgId);
        }
    }
    // The pending poll is superseded by this refresh. False leaves the generation alone, since
    // nothing in flight needs discarding.
    stopInvocationPolling(false);
    if (ids.isEmpty()) {
        // Listeners are told only if there was something to clear.
        if (!m_invocations.empty() || m_invocationError) {
            m_invocations.clear();
            m_invocationError.reset();
            notify();
        }
        co_return;
    }

    // Set before the first wait, so that later calls see a refresh under way. The mark is cleared
    // along with it: requests made up to now are served by this pass.
    m_invocationRefreshInFlight = true;
    m_invocationRefreshAgain = false;
    // If stopInvocationPolling(true) raises the counter during the wait, the answers belong to an
    // outdated state and are thrown away.
    const quint64 generation = m_invocationGeneration;
    notify();

    // m_messages is walked by sequence number, so the ids need not come out in order. With 250 ids
    // the loop asks for 100, 100 and 50, as mid() shortens the last slice.
    std::sort(ids.begin(), ids.end());
    QPointer<RoomChatController> self(this);
    std::shared_ptr<ImAgentApi> api = m_agentApi;
    const QString roomId = m_roomId;
    QList<ImAgentInvocation> gathered;
    std::optional<ImErrorKind> failure;
    QString otherFailure;
    bool failed = false;
    // One slice after another: the service is asked about at most one slice at a time.
    for (qsizetype start = 0; start < ids.size(); start += kInvocationStatusSlice) {
        try {
            gathered.append(
                co_await api->agentInvocationStatus(roomId, ids.mid(start, kInvocationStatusSlice)));
        } catch (const ImApiException& error) {
            failure = error.kind();
            failed = true;
        } catch (...) {
            otherFailure = errorTypeName(std::current_exception());
            failed = true;
        }
        // Must come before any member is read, because the controller may have been deleted during
        // the request.
        if (!self || m_disposed)
            co_return;
        if (failed || generation != m_invocationGeneration)
            break;
    }

    // Cleared before the generation check: returning with it still set would block later
    // refreshes.
    m_invocationRefreshInFlight = false;
    if (generation != m_invocationGeneration)
        co_return;

    if (!failed) {
        std::map<qint64, QList<ImAgentInvocation>> grouped;
        for (ImAgentInvocation& invocation : gathered) {
            // Keeps runs that can be matched: their trigger was asked about and they have an id,
            // which replaceInvocation and retryInvocation compare by.
            if (invocation.triggerMsgId > 0 && asked.contains(invocation.triggerMsgId)
                && !invocation.invocationId.isEmpty())
                grouped[invocation.triggerMsgId].append(std::move(invocation));
        }
        m_invocations = std::move(grouped);
        m_invocationError.reset();
    } else if (failure && (*failure == ImErrorKind::sessionInvalid || *failure == ImErrorKind::notMember)) {
        // These two kinds concern the session or membership itself, so they go to the room's own
        // failure handling instead of the invocation error.
        noteFailure(*failure);
    } else if (failure) {
        // The last known runs stay in place beside the error text. While that error is set,
        // scheduleInvocationPolling starts no timer.
        m_invocationError = roomErrorText(*failure);
    } else {
        m_invocationError = roomErrorText(ImErrorKind::unknown);
        Log::w(kInvocationsLogTag,
               QStringLiteral("invocation status failed room=%1 err=%2").arg(m_roomId, otherFailure));
    }
    scheduleInvocationPolling();
    // A failure that stopped the room has published it already.
    notify();
}

// --- polling -------------------------------------------------------------------------------

void RoomChatController::scheduleInvocationPolling()
{
    if (m_disposed || !m_attached || m_fatalKind || m_invocationError)
        return;
    // Polling goes on while at least one held run asks for it; once none does, no timer is set and
    // it ends by itself.
    bool pending = false;
    for (const auto& [trigger, invocations] : m_invocations) {
        pending = pending
                  || std::any_of(invocations.cbegin(), invocations.cend(),
                                 [](const ImAgentInvocation& run) { return run.needsPolling(); });
    }
    if (!pending)
        return;
    stopInvocationPolling(false);
    // The callback carries the current generation, so a timeout from before an invalidation does
    // nothing.
    const quint64 generation = m_invocationGeneration;
    m_invocationPollTimer = Clock::instance().createTimer();
    m_invocationPollTimer->setSingleShot(true);
    connect(m_invocationPollTimer.get(), &Timer::timeout, this,
            guarded([this, generation] { onInvocationPollTimer(generation); }, "im.room.invocation-poll"));
    // Single shot: the next poll is scheduled when the refresh it starts has finished, so slow
    // requests do not pile up.
    m_invocationPollTimer->start(invocationPollInterval);
}

void RoomChatController::onInvocationPollTimer(quint64 generation)
{
    // This is the timer whose signal is running: it goes once the event loop is back.
    if (m_invocationPollTimer)
        m_invocationPollTimer.release()->deleteLater();
    if (m_disposed || !m_attached || generation != m_invocationGeneration)
        return;
    guardedStart(refreshAgentState(), "im.room.agent-state");
}

// Dropping the timer cancels the next poll. With true, a request already waiting for its answer
// also has that answer discarded when it arrives.
void RoomChatController::stopInvocationPolling(bool invalidateInFlight)
{
    m_invocationPollTimer.reset();
    if (invalidateInFlight)
        ++m_invocationGeneration;
}

// --- retry ---------------------------------------------------------------------------------

void RoomChatController::replaceInvocation(const ImAgentInvocation& invocation)
{
    // Indexing creates an empty list when the trigger has no runs yet, so a new run is simply
    // appended below.
    QList<ImAgentInvocation>& runs = m_invocations[invocation.triggerMsgId];
    for (ImAgentInvocation& held : runs) {
        if (held.invocationId == invocation.invocationId) {
            held = invocation;
            return;
        }
    }
    runs.append(invocation);
}

// Returns nullopt if the retry is not allowed or the room ended during the wait. When the service
// refuses, the error is stored for the screen and also thrown to the caller.
QCoro::Task<std::optional<ImAgentInvocationRetryResult>>
RoomChatController::retryInvocation(ImAgentInvocation invocation)
{
    if (m_disposed || m_fatalKind || !m_agentApi || !canRetryInvocation(invocation))
        co_return std::nullopt;
    // Held by value, since a refresh may replace m_invocations during the wait.
    std::optional<ImAgentInvocation> held;
    if (const auto runs = m_invocations.find(invocation.triggerMsgId); runs != m_invocations.end()) {
        for (const ImAgentInvocation& run : runs->second) {
            if (run.invocationId == invocation.invocationId)
                held = run;
        }
    }
    // The held record is the one the service last confirmed: its attempt is what it expects.
    if (!held || !held->canRetry())
        co_return std::nullopt;

    QPointer<RoomChatController> self(this);
    std::shared_ptr<ImAgentApi> api = m_agentApi;
    std::optional<ImAgentInvocationRetryResult> result;
    std::optional<ImApiException> refusal;
    try {
        result = co_await api->agentInvocationRetry(held->attempt, held->invocationId);
    } catch (const ImApiException& error) {
        // Kept until after the liveness check, so a caller whose room has ended gets nullopt, not
        // an exception.
        refusal = error;
    }
    if (!self || m_disposed || m_fatalKind)
        co_return std::nullopt;

    if (refusal) {
        m_invocationError = roomErrorText(refusal->kind());
        // The service's current attempt is what the screen should offer next.
        if (refusal->kind() == ImErrorKind::conflict || refusal->isRetriable())
            guardedStart(refreshAgentState(), "im.room.agent-state");
        notify();
        throw *refusal;
    }
    replaceInvocation(result->invocation);
    // The error must go before scheduling, because scheduleInvocationPolling returns early while
    // one is set and the restarted run would not be followed.
    m_invocationError.reset();
    scheduleInvocationPolling();
    notify();
    co_return result;
}

} // namespace vandrel
