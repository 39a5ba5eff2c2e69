/*
 * Fetches the server conversations that are new or changed against the local identities. A sync
 * lists the summaries, drops repeated ids, selects the changed ones up to a limit, and loads their
 * messages in small batches, each of which must end before the next starts. Only an unreadable
 * list makes the whole sync answer none; a conversation whose fetch fails is just left out. The
 * steps are static and take copies, so a running sync does not depend on the object that started
 * it.
 */
#include "state/assistant/pellum_assistant_remote_history.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/assistant/assistant_history_file.h"
#include "state/assistant/assistant_race.h"

#include <QSet>

#include <QCoroSignal>

#include <algorithm>
#include <memory>
#include <vector>

namespace vandrel {

static const QString kPellumRemoteHistoryTag = QStringLiteral("assistant");

// The shared results of one batch of fetches, and the gate that ends when the last is in.
struct PellumHydrateBatch {
    // One slot per fetch, so the results keep the server's order whichever fetch ends first.
    std::vector<std::optional<AssistantConversation>> results;
    int pending = 0;
    std::shared_ptr<AssistantRaceGate> allDone = std::make_shared<AssistantRaceGate>();
};

// Runs one fetch and counts it off. The count falls after the try block, for a failed fetch as
// well; otherwise one failure would leave syncStep waiting for a batch that never ends.
static QCoro::Task<> pellumHydrateInto(QCoro::Task<std::optional<AssistantConversation>> fetch,
                                       std::shared_ptr<PellumHydrateBatch> batch, size_t slot)
{
    try {
        batch->results[slot] = co_await std::move(fetch);
    } catch (...) {
        // A fetch that failed leaves its conversation out; the others still count.
    }
    if (--batch->pending == 0)
        batch->allDone->end(AssistantRaceEnd::workEnded);
}

PellumAssistantRemoteHistory::PellumAssistantRemoteHistory(PellumBusinessSession session,
                                                           PellumAiV3ApiClient client)
    : m_session(std::move(session))
    , m_client(std::move(client))
{
}

QCoro::Task<std::optional<QList<AssistantConversation>>>
PellumAssistantRemoteHistory::syncByIdentity(QHash<QString, AssistantHistoryIdentity> identities) const
{
    return syncStep(m_session, m_client, std::move(identities));
}

AssistantRepository::RemoteHistorySync PellumAssistantRemoteHistory::asRepositorySync() const
{
    // The lambda is not a coroutine itself: it passes copies to syncStep, so its captures need not
    // outlive the call.
    return [session = m_session, client = m_client](QHash<QString, AssistantHistoryIdentity> identities) {
        return syncStep(session, client, std::move(identities));
    };
}

// For the ids a, b, a the result is a, b, and the warning counts 3 - 2 = 1 dropped.
QList<PellumRemoteConversationSummary>
PellumAssistantRemoteHistory::uniqueSummaries(const QList<PellumRemoteConversationSummary>& summaries)
{
    QList<PellumRemoteConversationSummary> unique;
    QSet<QString> seen;
    for (const PellumRemoteConversationSummary& summary : summaries) {
        if (seen.contains(summary.conversationId))
            continue;
        seen.insert(summary.conversationId);
        unique.append(summary);
    }
    if (unique.size() < summaries.size())
        Log::w(kPellumRemoteHistoryTag,
               QStringLiteral("server history listed %1 repeated conversation id(s); the later ones dropped")
                   .arg(summaries.size() - unique.size()));
    return unique;
}

QList<PellumRemoteConversationSummary>
PellumAssistantRemoteHistory::selectChanged(const QList<PellumRemoteConversationSummary>& summaries,
                                            const QHash<QString, AssistantHistoryIdentity>& identities)
{
    QList<PellumRemoteConversationSummary> selected;
    for (const PellumRemoteConversationSummary& summary : summaries) {
        // The limit counts selected summaries, not examined ones, so unchanged conversations at
        // the head of the list take no place. Once 20 are selected, the rest is left out of this
        // sync.
        if (selected.size() >= kMaxConversationsPerSync)
            break;
        const auto local = identities.constFind(summary.conversationId);
        // An id unknown locally is always fetched. With a server revision any difference counts
        // and the times are ignored; without one the server's time must be strictly later, so
        // equal times mean unchanged.
        const bool changed = local == identities.constEnd() ? true
                             : summary.historyRevision.has_value()
                                 ? summary.historyRevision != local->historyRevision
                                 : summary.updatedAt > local->updatedAt;
        if (changed)
            selected.append(summary);
    }
    return selected;
}

QCoro::Task<std::optional<QList<AssistantConversation>>>
PellumAssistantRemoteHistory::syncStep(PellumBusinessSession session, PellumAiV3ApiClient client,
                                       QHash<QString, AssistantHistoryIdentity> identities)
{
    const std::optional<QList<PellumRemoteConversationSummary>> summaries =
        co_await client.listConversations(session);
    // None is kept apart from an empty list: a server without conversations goes on and answers an
    // empty list.
    if (!summaries)
        co_return std::nullopt;
    const QList<PellumRemoteConversationSummary> selected =
        selectChanged(uniqueSummaries(*summaries), identities);
    QList<AssistantConversation> conversations;
    // Ten selected conversations run as batches of 4, 4 and 2, starting at 0, 4 and 8.
    for (qsizetype start = 0; start < selected.size(); start += kFetchBatchSize) {
        const qsizetype count = std::min<qsizetype>(kFetchBatchSize, selected.size() - start);
        auto batch = std::make_shared<PellumHydrateBatch>();
        batch->results.resize(size_t(count));
        // Set to the full count before any fetch starts. A fetch can end at once, and counting up
        // along the way would let the first one close the gate early.
        batch->pending = int(count);
        for (qsizetype i = 0; i < count; ++i)
            guardedStart(
                pellumHydrateInto(hydrate(session, client, selected.at(start + i)), batch, size_t(i)),
                "pellum.history");
        // If all fetches ended while being started, the signal has already gone out, and waiting
        // for it now would never finish.
        if (!batch->allDone->hasEnded())
            co_await qCoro(batch->allDone.get(), &AssistantRaceGate::ended);
        for (std::optional<AssistantConversation>& conversation : batch->results) {
            if (conversation)
                conversations.append(std::move(*conversation));
        }
    }
    co_return conversations;
}

QCoro::Task<std::optional<AssistantConversation>>
PellumAssistantRemoteHistory::hydrate(PellumBusinessSession session, PellumAiV3ApiClient client,
                                      PellumRemoteConversationSummary summary)
{
    std::optional<QList<AssistantMessage>> messages =
        co_await client.fetchConversationMessages(session, summary.conversationId);
    // A conversation without readable messages is skipped rather than passed on empty.
    if (!messages || messages->isEmpty())
        co_return std::nullopt;
    // Done before sorting, so the copy kept of a repeated id is the first in the server's order,
    // not the earliest by time.
    qsizetype repeated = 0;
    *messages = uniqueAssistantMessages(*messages, &repeated);
    if (repeated > 0)
        Log::w(
            kPellumRemoteHistoryTag,
            QStringLiteral("server history repeated %1 message id(s); the later ones dropped").arg(repeated));
    // Stable, so messages with the same creation time stay in the order the server gave them.
    std::stable_sort(
        messages->begin(), messages->end(),
        [](const AssistantMessage& a, const AssistantMessage& b) { return a.createdAt < b.createdAt; });
    AssistantConversation conversation = AssistantConversation::withMessages(
        summary.conversationId, summary.title, summary.createdAt, summary.updatedAt, std::move(*messages));
    // Carried over from the summary, since selectChanged goes by the revision wherever the server
    // gives one.
    conversation.historyRevision = summary.historyRevision;
    co_return conversation;
}

} // namespace vandrel
