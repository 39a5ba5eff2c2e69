/*
 * Runs an assistant provider's calls for a caller and turns their failures into AssistantException
 * or a store result. The public methods hand the shared State to static coroutine steps, so a step
 * in flight keeps the provider, the store and the flags even if the repository is destroyed.
 * Provider calls and the history sync go through runWithinAssistantLimit(), which races the work
 * against a timer; history comes from the server when the provider keeps it, otherwise from the
 * file. close() clears `open` first, and the entry points refuse new work from then on.
 */
#include "state/assistant/assistant_repository.h"

#include "base/activity/activity_registry.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/http/network_reply.h"
#include "records/artifact/artifact_format.h"
#include "records/assistant/assistant_history_file.h"
#include "records/wire_rules.h"

#include <QPointer>
#include <QSet>

#include <exception>
#include <utility>

namespace vandrel {

namespace detail {

// The work's outcome within `limit` on the process clock; the gate's first end says whether
// the work or the limit came first.
template <typename T> struct AssistantLimitedOutcome {
    // Read this before `outcome`: the callers take its value only when the end is workEnded and no
    // error is set.
    AssistantRaceEnd firstEnd = AssistantRaceEnd::none;
    AssistantRaceOutcome<T> outcome;
};

// Races work that is usually already running, since a QCoro task starts when it is created and not
// when it is awaited. Returns normally in either case: a time-out or an exception of the work is
// handed back as data, and the caller decides what it becomes.
template <typename T>
QCoro::Task<AssistantLimitedOutcome<T>> runWithinAssistantLimit(QCoro::Task<T> work,
                                                                std::chrono::milliseconds limit)
{
    auto gate = std::make_shared<AssistantRaceGate>();
    // The timer can end the race inside its own signal; it is released from the event loop.
    std::unique_ptr<Timer, DeleteLater> timer(Clock::instance().createTimer().release());
    // The gate is the context object, so Qt drops the connection together with it and the raw
    // pointer is not used afterwards. Capturing the shared pointer instead would let the
    // connection keep the gate alive.
    QObject::connect(timer.get(), &Timer::timeout, gate.get(),
                     [watched = gate.get()] { watched->end(AssistantRaceEnd::timedOut); });
    timer->start(limit);
    AssistantRaceOutcome<T> outcome = co_await raceAssistantWork<T>(std::move(work), gate);
    // Work that ended first leaves the timer armed; stopping it keeps a late timeout from firing.
    timer->stop();
    co_return AssistantLimitedOutcome<T>{gate->firstEnd(), std::move(outcome)};
}

} // namespace detail

namespace {

const QString kRepositoryLogTag = QStringLiteral("assistant");

// The failure a provider call ends with: an AssistantException as it stands, the limit as a
// retriable time-out, anything else as `unknown` with the given flag.
AssistantException assistantFailureOf(AssistantRaceEnd firstEnd, std::exception_ptr error,
                                      bool unknownRetriable, const char* operation)
{
    // Must come before the rethrow: after a time-out there may be no exception, and rethrowing a
    // null exception_ptr is undefined. Callers come here only with a time-out or with an error
    // set.
    if (firstEnd == AssistantRaceEnd::timedOut) {
        Log::w(kRepositoryLogTag, QString::fromLatin1(operation) + QStringLiteral(" timed out"));
        return AssistantException(AssistantErrorKind::timeout, true);
    }
    try {
        std::rethrow_exception(error);
    } catch (const AssistantException& failure) {
        Log::w(kRepositoryLogTag, QString::fromLatin1(operation) + QStringLiteral(" failed: ")
                                      + assistantEnumDebugText(failure.kind()));
        return failure;
    } catch (...) {
        Log::w(kRepositoryLogTag,
               QString::fromLatin1(operation) + QStringLiteral(" failed: ") + exceptionTypeName(error));
    }
    // `unknownRetriable` matters only here. With false, as respond() passes, a stray
    // std::exception becomes unknown and not retriable; with true, as the message load passes, the
    // same exception becomes retriable.
    return AssistantException(AssistantErrorKind::unknown, unknownRetriable);
}

// A server's conversation list with each id once: the file and the controller hold a conversation
// per id.
QList<AssistantConversation> assistantServerConversations(const QList<AssistantConversation>& listed)
{
    // Filled in by the call below; a listing without repeats leaves it at 0 and logs nothing.
    qsizetype dropped = 0;
    QList<AssistantConversation> unique = uniqueAssistantConversations(listed, &dropped);
    if (dropped > 0)
        Log::w(kRepositoryLogTag,
               QStringLiteral("server history listed %1 repeated conversation id(s); the later ones dropped")
                   .arg(dropped));
    return unique;
}

// A server's messages of one conversation with each id once: a conversation that repeats a
// message id breaks a rule of the history file, and every later save would leave it out.
QList<AssistantMessage> assistantServerMessages(const QList<AssistantMessage>& listed)
{
    qsizetype dropped = 0;
    QList<AssistantMessage> unique = uniqueAssistantMessages(listed, &dropped);
    if (dropped > 0)
        Log::w(
            kRepositoryLogTag,
            QStringLiteral("server history repeated %1 message id(s); the later ones dropped").arg(dropped));
    return unique;
}

// Accepts an empty list. With the limit of 3, four ids are refused before one is looked at; the
// ids a, b, a are refused at the third, because `seen` already holds a.
bool assistantInputArtifactIdsValid(const QStringList& ids)
{
    if (ids.size() > AssistantRepository::kMaxInputArtifacts)
        return false;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!isArtifactOpaqueId(id) || seen.contains(id))
            return false;
        seen.insert(id);
    }
    return true;
}

// A reply must answer this question and carry something to show: text, an artifact or a
// document file (a document-only answer is a whole answer), or the word that its files could not
// be shown.
bool assistantReplyFits(const AssistantRequest& request, const AssistantReply& reply)
{
    // A reply to another question is refused however complete it is, so the caller can match
    // answers to questions by this id.
    if (reply.clientMessageId != request.clientMessageId)
        return false;
    // The limit applies to each list on its own, not to their sum.
    if (reply.artifacts.size() > AssistantReply::kMaxAttachments
        || reply.assistantFiles.size() > AssistantReply::kMaxAttachments)
        return false;
    // Blank text with no attachments still passes when unshownFiles is 2, and is refused when it
    // is 0.
    return !isImBlank(reply.markdown) || !reply.artifacts.isEmpty() || !reply.assistantFiles.isEmpty()
           || reply.unshownFiles > 0;
}

// The provider calls, as coroutines of their own: a provider that throws before it hands back
// a task fails the call the same way as one whose task fails.
QCoro::Task<AssistantReply> callAssistantRespond(std::shared_ptr<AssistantService> service,
                                                 AssistantRequest request)
{
    // The service is a by-value parameter, so the coroutine frame owns a share of it until the
    // provider's task has ended, even if that is long after the time limit.
    co_return co_await service->respond(std::move(request));
}

QCoro::Task<QList<AssistantMessage>> callAssistantMessages(std::shared_ptr<AssistantService> service,
                                                           QString conversationId)
{
    // Not tested for null here: loadMessagesStep() makes the same cast on the same service and
    // refuses the call when it fails.
    auto* remote = dynamic_cast<AssistantRemoteHistorySource*>(service.get());
    co_return co_await remote->loadConversationMessages(std::move(conversationId));
}

QCoro::Task<std::optional<QList<AssistantConversation>>>
callAssistantSync(AssistantRepository::RemoteHistorySync sync,
                  QHash<QString, AssistantHistoryIdentity> identities)
{
    // `sync` is a copy in this frame, so what the function object captured lives as long as the
    // task it returned.
    co_return co_await sync(std::move(identities));
}

QCoro::Task<> callAssistantRename(std::shared_ptr<AssistantService> service, QString conversationId,
                                  QString title)
{
    // The public rename and archive methods check this cast before they create the call, so the
    // interface is present here.
    auto* mutations = dynamic_cast<AssistantRemoteConversationMutationSource*>(service.get());
    co_await mutations->renameRemoteConversation(std::move(conversationId), std::move(title));
}

QCoro::Task<> callAssistantArchive(std::shared_ptr<AssistantService> service, QString conversationId)
{
    auto* mutations = dynamic_cast<AssistantRemoteConversationMutationSource*>(service.get());
    co_await mutations->archiveRemoteConversation(std::move(conversationId));
}

QCoro::Task<> closeAssistantServiceQuietly(std::shared_ptr<AssistantService> service)
{
    // Nothing may escape: closeStep() awaits this before it ends the `closed` gate, and an
    // exception would leave every waiter of close() hanging.
    try {
        co_await service->close();
    } catch (...) {
        Log::w(kRepositoryLogTag,
               QStringLiteral("provider close failed: ") + exceptionTypeName(std::current_exception()));
    }
}

QCoro::Task<> closeArtifactAccessQuietly(std::shared_ptr<ArtifactAccess> access)
{
    try {
        co_await access->close();
    } catch (...) {
        Log::w(kRepositoryLogTag, QStringLiteral("artifact access close failed: ")
                                      + exceptionTypeName(std::current_exception()));
    }
}

} // namespace

// Shared by the repository and its running steps. After construction the code here changes only
// `open` and `closed`.
struct AssistantRepository::State {
    std::shared_ptr<AssistantService> service;
    // Turns null by itself when the registry is destroyed, so a question asked after that runs
    // without a lease.
    QPointer<ActivityRegistry> activityRegistry;
    std::shared_ptr<JsonAssistantHistoryStore> historyStore;
    // Bounds answers, message loads and server mutations; the history sync has its own
    // kRemoteSyncLimit.
    std::chrono::milliseconds requestTimeout{0};
    std::shared_ptr<ArtifactAccess> artifactAccess;
    RemoteHistorySync remoteHistorySync;
    // Goes from true to false once, in close(), and is not set back.
    bool open = true;
    // Ends once the first close has finished; every close waits for it.
    std::shared_ptr<AssistantRaceGate> closed;
};

AssistantRepository::AssistantRepository(std::shared_ptr<AssistantService> service,
                                         ActivityRegistry& activityRegistry,
                                         std::shared_ptr<JsonAssistantHistoryStore> historyStore,
                                         std::chrono::milliseconds requestTimeout,
                                         std::shared_ptr<ArtifactAccess> artifactAccess,
                                         RemoteHistorySync remoteHistorySync)
    : m_state(std::make_shared<State>())
{
    // Both pointers are used later without a null check, so a missing one has to stop construction
    // here.
    if (!service)
        throw ArgumentError(QStringLiteral("service"), QStringLiteral("must not be null"));
    if (!historyStore)
        throw ArgumentError(QStringLiteral("historyStore"), QStringLiteral("must not be null"));
    m_state->service = std::move(service);
    m_state->activityRegistry = &activityRegistry;
    m_state->historyStore = std::move(historyStore);
    m_state->requestTimeout = requestTimeout;
    m_state->artifactAccess =
        artifactAccess ? std::move(artifactAccess) : UnavailableArtifactAccess::instance();
    // May be empty; syncRemoteStep() tests it before calling.
    m_state->remoteHistorySync = std::move(remoteHistorySync);
}

// Does not call close(). Steps still in flight hold their own share of the State and run to their
// end.
AssistantRepository::~AssistantRepository() = default;

// The reference points into the State; a caller that may outlive the repository has to copy the
// shared pointer.
const std::shared_ptr<AssistantService>& AssistantRepository::service() const { return m_state->service; }

std::chrono::milliseconds AssistantRepository::requestTimeout() const { return m_state->requestTimeout; }

const std::shared_ptr<ArtifactAccess>& AssistantRepository::artifactAccess() const
{
    return m_state->artifactAccess;
}

bool AssistantRepository::isOpen() const { return m_state->open; }

QCoro::Task<AssistantReply> AssistantRepository::respond(AssistantRequest request)
{
    // This is a plain function that only forwards; the refusals in respondStep() are thrown inside
    // its coroutine, so the caller meets them when awaiting the task, not at the call.
    return respondStep(m_state, std::move(request));
}

QCoro::Task<AssistantReply> AssistantRepository::respondStep(std::shared_ptr<State> state,
                                                             AssistantRequest request)
{
    // Not retriable, because a closed repository does not open again.
    if (!state->open)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    ActivityLease lease;
    // Taken before the ids are checked, so the refusal below has to give it back as well.
    if (state->activityRegistry)
        lease = state->activityRegistry->acquireBlockingOperation();
    if (!assistantInputArtifactIdsValid(request.inputArtifactIds)) {
        lease.close();
        Log::w(kRepositoryLogTag, QStringLiteral("respond refused: invalid input artifact ids"));
        throw AssistantException(AssistantErrorKind::badResponse, false);
    }
    // `request` is passed as a copy because the original is still needed to check the reply
    // against it.
    detail::AssistantLimitedOutcome<AssistantReply> limited =
        co_await detail::runWithinAssistantLimit<AssistantReply>(
            callAssistantRespond(state->service, request), state->requestTimeout);
    // Released as soon as the wait is over and before the outcome is looked at, so success,
    // failure and time-out all pass through this one line.
    lease.close();
    if (limited.firstEnd != AssistantRaceEnd::workEnded || limited.outcome.error)
        throw assistantFailureOf(limited.firstEnd, limited.outcome.error, false, "respond");
    // Only valid after the check above: a timed-out or failed call has no value to take.
    AssistantReply reply = std::move(*limited.outcome.value);
    if (!assistantReplyFits(request, reply)) {
        Log::w(kRepositoryLogTag, QStringLiteral("respond refused: reply does not fit its request"));
        throw AssistantException(AssistantErrorKind::badResponse, false);
    }
    co_return reply;
}

// Only passes the wish on; the question itself ends through the task respond() returned. Does
// nothing when the repository is closed or the provider cannot cancel.
void AssistantRepository::cancelRequest(const QString& clientMessageId)
{
    if (!m_state->open)
        return;
    auto* cancellable = dynamic_cast<CancellableAssistantService*>(m_state->service.get());
    if (!cancellable)
        return;
    // The caller gets no result from this method, so a provider's exception ends in the log.
    try {
        cancellable->cancelRequest(clientMessageId);
    } catch (...) {
        Log::w(kRepositoryLogTag,
               QStringLiteral("cancel failed: ") + exceptionTypeName(std::current_exception()));
    }
}

QCoro::Task<AssistantLoadResult> AssistantRepository::loadHistory() { return loadHistoryStep(m_state); }

QCoro::Task<AssistantLoadResult> AssistantRepository::loadFileStep(std::shared_ptr<State> state)
{
    // The store may throw as well as return a failure; both reach the caller as a result. The
    // failure is returned after the try block, as is done for saving.
    try {
        co_return co_await state->historyStore->load();
    } catch (...) {
        Log::w(kRepositoryLogTag,
               QStringLiteral("history load failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return AssistantLoadResult::failure(AssistantStoreFailureKind::unknown);
}

QCoro::Task<AssistantLoadResult> AssistantRepository::loadHistoryStep(std::shared_ptr<State> state)
{
    // The `retired` kind tells a closed repository apart from a file that could not be read, which
    // gives other kinds.
    if (!state->open)
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::retired);

    // `remote` is a second view of state->service and stays valid because `state` is held by this
    // coroutine.
    if (auto* remote = dynamic_cast<AssistantRemoteHistorySource*>(state->service.get())) {
        // Carries the outcome out of the try block: C++ does not allow co_await inside a catch
        // handler, so the fallback to the file has to wait until after it.
        bool listed = false;
        QList<AssistantConversation> merged;
        try {
            // The provider bounds its own listing.
            const QList<AssistantConversation> summaries =
                assistantServerConversations(co_await remote->listConversations());
            // An unreadable file counts as an empty one here, so the server's summaries are still
            // returned. If the load throws instead, the handler below gives up the server list
            // too.
            const AssistantLoadResult file = co_await state->historyStore->load();
            merged = mergeAuthoritativeAssistantSummaries(
                summaries, file.ok ? file.conversations : QList<AssistantConversation>());
            listed = true;
        } catch (...) {
            Log::w(kRepositoryLogTag, QStringLiteral("server history unavailable, using the file: ")
                                          + exceptionTypeName(std::current_exception()));
        }
        if (listed)
            co_return AssistantLoadResult::success(std::move(merged));
        // Reads the file afresh and returns it alone; the optional sync belongs to providers
        // without a server history and is not tried here.
        co_return co_await loadFileStep(state);
    }

    // For a provider that keeps no history, the file comes first because the sync is asked with
    // the identities of its conversations. An unreadable file ends the load before the sync is
    // tried.
    AssistantLoadResult file = co_await loadFileStep(state);
    if (!file.ok)
        co_return file;
    std::optional<QList<AssistantConversation>> synced = co_await syncRemoteStep(state, file.conversations);
    // No answer, an empty answer and a repository closed during the sync all leave the file's
    // history as it was read. An empty list from the server therefore removes nothing.
    if (synced && !synced->isEmpty() && state->open)
        co_return AssistantLoadResult::success(mergeAssistantHistories(file.conversations, *synced));
    co_return file;
}

QCoro::Task<std::optional<QList<AssistantConversation>>>
AssistantRepository::syncRemoteStep(std::shared_ptr<State> state, QList<AssistantConversation> conversations)
{
    using Synced = std::optional<QList<AssistantConversation>>;
    // No sync configured gives the same nullopt as a failed one, so loadHistoryStep() has a single
    // case to handle.
    if (!state->remoteHistorySync)
        co_return std::nullopt;
    // Waits at most 20000 ms, whatever the request time-out is, and sends the identities made from
    // the conversations rather than the conversations themselves.
    detail::AssistantLimitedOutcome<Synced> limited = co_await detail::runWithinAssistantLimit<Synced>(
        callAssistantSync(state->remoteHistorySync, assistantHistoryIdentities(conversations)),
        kRemoteSyncLimit);
    if (limited.firstEnd != AssistantRaceEnd::workEnded || limited.outcome.error) {
        // The exception's name is asked for only when the timer did not win, because a time-out
        // may leave no error behind.
        Log::w(kRepositoryLogTag,
               limited.firstEnd == AssistantRaceEnd::timedOut
                   ? QStringLiteral("history sync timed out")
                   : QStringLiteral("history sync failed: ") + exceptionTypeName(limited.outcome.error));
        co_return std::nullopt;
    }
    // The value is itself an optional: the dereference takes off the race's holder, and a sync
    // that answered none still returns nullopt.
    co_return std::move(*limited.outcome.value);
}

QCoro::Task<QList<AssistantMessage>> AssistantRepository::loadConversationMessages(QString conversationId)
{
    return loadMessagesStep(m_state, std::move(conversationId));
}

QCoro::Task<QList<AssistantMessage>> AssistantRepository::loadMessagesStep(std::shared_ptr<State> state,
                                                                           QString conversationId)
{
    auto* remote = dynamic_cast<AssistantRemoteHistorySource*>(state->service.get());
    // A provider without server history gets the same answer as a closed repository: unavailable,
    // not retriable.
    if (!state->open || !remote)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    using Messages = QList<AssistantMessage>;
    detail::AssistantLimitedOutcome<Messages> limited = co_await detail::runWithinAssistantLimit<Messages>(
        callAssistantMessages(state->service, std::move(conversationId)), state->requestTimeout);
    // Passes true, unlike questions and mutations: an unexpected exception while reading messages
    // is reported as retriable.
    if (limited.firstEnd != AssistantRaceEnd::workEnded || limited.outcome.error)
        throw assistantFailureOf(limited.firstEnd, limited.outcome.error, true, "message load");
    co_return assistantServerMessages(*limited.outcome.value);
}

QCoro::Task<AssistantStoreResult> AssistantRepository::saveHistory(QList<AssistantConversation> conversations)
{
    return saveStep(m_state, std::move(conversations));
}

// Runs without a time limit, and its result is whatever the store answers. A save that began
// before close() is not interrupted by it, since `open` is read only at the start.
QCoro::Task<AssistantStoreResult> AssistantRepository::saveStep(std::shared_ptr<State> state,
                                                                QList<AssistantConversation> conversations)
{
    if (!state->open)
        co_return AssistantStoreResult::failure(AssistantStoreFailureKind::retired);
    try {
        co_return co_await state->historyStore->save(std::move(conversations));
    } catch (...) {
        Log::w(kRepositoryLogTag,
               QStringLiteral("history save failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return AssistantStoreResult::failure(AssistantStoreFailureKind::unknown);
}

QCoro::Task<AssistantStoreResult> AssistantRepository::renameRemoteConversation(QString conversationId,
                                                                                QString title)
{
    // Checked before the provider's call is created: a QCoro task starts on creation, so a later
    // check would come after the request had begun.
    if (!m_state->open)
        return readyTask(AssistantStoreResult::failure(AssistantStoreFailureKind::retired));
    auto* mutations = dynamic_cast<AssistantRemoteConversationMutationSource*>(m_state->service.get());
    // A provider without this interface has nothing to change on a server, so the rename counts as
    // done.
    if (!mutations)
        return readyTask(AssistantStoreResult::success());
    // The call is already under way when it is handed over; mutateStep() only adds the limit and
    // turns the outcome into a result.
    return mutateStep(m_state,
                      callAssistantRename(m_state->service, std::move(conversationId), std::move(title)));
}

QCoro::Task<AssistantStoreResult> AssistantRepository::archiveRemoteConversation(QString conversationId)
{
    if (!m_state->open)
        return readyTask(AssistantStoreResult::failure(AssistantStoreFailureKind::retired));
    auto* mutations = dynamic_cast<AssistantRemoteConversationMutationSource*>(m_state->service.get());
    // Success here means only that there was no server copy to archive.
    if (!mutations)
        return readyTask(AssistantStoreResult::success());
    return mutateStep(m_state, callAssistantArchive(m_state->service, std::move(conversationId)));
}

QCoro::Task<AssistantStoreResult> AssistantRepository::mutateStep(std::shared_ptr<State> state,
                                                                  QCoro::Task<> call)
{
    // The race needs a value to carry, so the void task is wrapped into one that yields true; that
    // value is not read.
    detail::AssistantLimitedOutcome<bool> limited = co_await detail::runWithinAssistantLimit<bool>(
        assistantWorkAsBool(std::move(call)), state->requestTimeout);
    if (limited.firstEnd != AssistantRaceEnd::workEnded || limited.outcome.error) {
        // Called for its log line; the exception it returns is dropped. A time-out and a refusal
        // by the server both reach the caller as `unknown`.
        assistantFailureOf(limited.firstEnd, limited.outcome.error, false, "server mutation");
        co_return AssistantStoreResult::failure(AssistantStoreFailureKind::unknown);
    }
    co_return AssistantStoreResult::success();
}

// The first call starts the closing and later ones only wait on the same gate, so the provider is
// closed once however often this is called.
QCoro::Task<> AssistantRepository::close()
{
    if (!m_state->closed) {
        // Cleared before closeStep() starts, so whatever runs during the closing already finds the
        // repository shut.
        m_state->open = false;
        // Has to exist before closeStep() is called: if both closes finish without suspending,
        // that coroutine reaches its last line, which uses the gate, within the call.
        m_state->closed = std::make_shared<AssistantRaceGate>();
        guardedStart(closeStep(m_state), "assistant.repository-close");
    }
    return awaitClosed(m_state);
}

QCoro::Task<> AssistantRepository::closeStep(std::shared_ptr<State> state)
{
    // Both close side by side; a close that fails, at once or later, counts as closed.
    QCoro::Task<> service = closeAssistantServiceQuietly(state->service);
    // Created before the first await, so both closes are running before either is waited for;
    // awaiting each in turn then takes as long as the slower one, not the sum.
    QCoro::Task<> artifacts = closeArtifactAccessQuietly(state->artifactAccess);
    co_await std::move(service);
    co_await std::move(artifacts);
    // Reached in every case because the two quiet closers swallow their exceptions.
    state->closed->end(AssistantRaceEnd::workEnded);
}

QCoro::Task<> AssistantRepository::awaitClosed(std::shared_ptr<State> state)
{
    const std::shared_ptr<AssistantRaceGate> gate = state->closed;
    // The signal is emitted once. A caller that arrives after the closing has finished would wait
    // for ever without this check.
    if (!gate->hasEnded())
        co_await qCoro(gate.get(), &AssistantRaceGate::ended);
}

} // namespace vandrel
