/*
 * Holds the conversation history in memory, orders and caps it for display, and exchanges it with
 * the repository. A change to a held conversation follows one path: update the entry, raise
 * m_revision, notify, then save a snapshot through saveAndApply. Repository answers arrive after a
 * wait, so the code first checks that the controller still exists and may still accept them, and
 * looks a conversation's index up again before changing it. The initial load compares m_revision
 * to learn whether the user has already moved on.
 */
#include "state/assistant/assistant_controller.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"
#include "records/assistant/assistant_time.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace vandrel {

namespace {

// Six whole days before the start of today, as the sidebar's "recent" reaches back.
constexpr qint64 kAssistantRecentWindowMs = 518400LL * 1000;

const QString& assistantLoadFailedText()
{
    static const QString text = QStringLiteral("历史暂不可用，仍可继续提问");
    return text;
}

const QString& assistantSaveFailedText()
{
    static const QString text = QStringLiteral("历史未保存，当前对话仍可继续使用");
    return text;
}

const QString& assistantMessagesFailedText()
{
    static const QString text = QStringLiteral("会话历史加载失败，重新点击该会话可重试");
    return text;
}

// Floors microseconds to milliseconds before taking the local day, since division rounds towards
// zero. For -1 the quotient is 0 and the remainder -1, so ms becomes -1 and the moment stays
// before the epoch; 1500 gives 1.
qint64 assistantLocalDayStartMs(qint64 micros)
{
    qint64 ms = micros / 1000;
    if (micros % 1000 != 0 && micros < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms).date().startOfDay().toMSecsSinceEpoch();
}

} // namespace

const QList<AssistantConversation>& AssistantHistoryGroups::at(AssistantHistoryGroup group) const
{
    switch (group) {
    case AssistantHistoryGroup::today:
        return today;
    case AssistantHistoryGroup::recent:
        return recent;
    case AssistantHistoryGroup::earlier:
        return earlier;
    }
    return earlier;
}

static bool assistantInArchiveState(const AssistantConversation& conversation, bool archived)
{
    return conversation.archivedAt.has_value() == archived;
}

// Ends the first-load gate however the load ends, so its waiters never hang.
class AssistantInitialLoadCloser {
public:
    explicit AssistantInitialLoadCloser(std::shared_ptr<AssistantRaceGate> gate)
        : m_gate(std::move(gate))
    {
    }
    // Runs on every way out of the coroutine, early returns and exceptions included. The shared
    // pointer keeps the gate alive even if the controller is gone by then.
    ~AssistantInitialLoadCloser() { m_gate->end(AssistantRaceEnd::workEnded); }
    AssistantInitialLoadCloser(const AssistantInitialLoadCloser&) = delete;
    AssistantInitialLoadCloser& operator=(const AssistantInitialLoadCloser&) = delete;

private:
    std::shared_ptr<AssistantRaceGate> m_gate;
};

// Newest first. The id settles equal times, so the order does not depend on how the list was
// arranged before.
bool AssistantController::conversationBefore(const AssistantConversation& a, const AssistantConversation& b)
{
    if (a.updatedAt != b.updatedAt)
        return a.updatedAt > b.updatedAt;
    return a.id < b.id;
}

// Oldest first, the reverse of conversations; boundedMessages relies on it to cut from the front.
bool AssistantController::messageBefore(const AssistantMessage& a, const AssistantMessage& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    return a.id < b.id;
}

QList<AssistantConversation>
AssistantController::orderedHistory(const QList<AssistantConversation>& conversations)
{
    QList<AssistantConversation> sorted;
    for (const AssistantConversation& conversation : conversations) {
        if (conversation.messageCount > 0)
            sorted.append(conversation);
    }
    // Sorting comes before the caps, so the conversations cut off are the ones updated longest
    // ago.
    std::stable_sort(sorted.begin(), sorted.end(), conversationBefore);
    QList<AssistantConversation> active;
    QList<AssistantConversation> archived;
    for (const AssistantConversation& conversation : sorted) {
        // Active and archived conversations are counted against separate limits, so a large
        // archive cannot push active ones out.
        if (!conversation.archivedAt) {
            if (active.size() < kMaxActiveConversations)
                active.append(conversation);
        } else if (archived.size() < kMaxArchivedConversations) {
            archived.append(conversation);
        }
    }
    if (archived.isEmpty())
        return active;
    // Joining breaks the time order: active 50 and 10 with archived 30 give 50, 10, 30, which the
    // second sort turns into 50, 30, 10.
    QList<AssistantConversation> joined = active + archived;
    std::stable_sort(joined.begin(), joined.end(), conversationBefore);
    return joined;
}

AssistantHistoryGroups AssistantController::groupHistory(const QList<AssistantConversation>& ordered,
                                                         const QDateTime& nowLocal)
{
    AssistantHistoryGroups groups;
    const qint64 todayStart = nowLocal.toLocalTime().date().startOfDay().toMSecsSinceEpoch();
    // With today the 10th the limit is the start of the 4th, in days of 24 hours: the 4th to the
    // 9th are recent, the 3rd is earlier.
    const qint64 recentStart = todayStart - kAssistantRecentWindowMs;
    for (const AssistantConversation& conversation : ordered) {
        if (conversation.archivedAt)
            continue;
        const qint64 dayStart = assistantLocalDayStartMs(conversation.updatedAt);
        if (dayStart >= todayStart)
            groups.today.append(conversation);
        else if (dayStart >= recentStart)
            groups.recent.append(conversation);
        else
            groups.earlier.append(conversation);
    }
    return groups;
}

AssistantHistoryGroups AssistantController::groupedHistory() const
{
    return groupHistory(orderedHistory(m_conversations), Clock::instance().now());
}

QList<AssistantConversation> AssistantController::archivedConversations() const
{
    QList<AssistantConversation> archived;
    for (const AssistantConversation& conversation : orderedHistory(m_conversations)) {
        if (conversation.archivedAt)
            archived.append(conversation);
    }
    // Archive time decides here, not update time; the stable sort leaves equal archive times in
    // update order.
    std::stable_sort(archived.begin(), archived.end(),
                     [](const AssistantConversation& a, const AssistantConversation& b) {
                         return a.archivedAt.value_or(0) > b.archivedAt.value_or(0);
                     });
    return archived;
}

bool AssistantController::currentConversationLoading() const
{
    const qsizetype index = indexOf(m_currentId);
    return index >= 0 && !m_conversations.at(index).messagesLoaded
           && m_messageLoadTickets.contains(m_currentId);
}

// Builds the list handed to a save. History set aside by the initial load is merged in, and the
// held copy wins for an id in both: with B and C held and A and B set aside, A is added and B
// stays as held.
QList<AssistantConversation> AssistantController::historySnapshot() const
{
    if (m_setAsideHistory.isEmpty())
        return orderedHistory(m_conversations);
    QList<AssistantConversation> all = m_conversations;
    for (const AssistantConversation& kept : m_setAsideHistory) {
        if (indexOf(kept.id) < 0)
            all.append(kept);
    }
    return orderedHistory(all);
}

void AssistantController::trimConversationLimit()
{
    QSet<QString> kept;
    for (const AssistantConversation& conversation : orderedHistory(m_conversations))
        kept.insert(conversation.id);
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (qsizetype i = m_conversations.size() - 1; i >= 0; --i) {
        const AssistantConversation& conversation = m_conversations.at(i);
        // Conversations without messages are missing from the ordered list as well; the count
        // check keeps them from being taken for surplus.
        if (conversation.messageCount > 0 && !kept.contains(conversation.id)) {
            // Has to come before removeAt, which ends the life of the entry this id belongs to.
            m_attempts.remove(conversation.id);
            m_conversations.removeAt(i);
        }
    }
}

QList<AssistantMessage> AssistantController::boundedMessages(QList<AssistantMessage> messages)
{
    if (messages.size() > kMaxHeldMessages)
        messages.remove(0, messages.size() - kMaxHeldMessages);
    return messages;
}

// Cleans up what the repository returned: conversations without messages go, and the first of two
// equal ids stays. Messages are put in order before they are bounded, or the cut could take newer
// ones.
QList<AssistantConversation> AssistantController::normalizeLoaded(const QList<AssistantConversation>& loaded)
{
    QList<AssistantConversation> kept;
    QSet<QString> seen;
    for (const AssistantConversation& conversation : loaded) {
        if (conversation.messageCount <= 0 || seen.contains(conversation.id))
            continue;
        seen.insert(conversation.id);
        AssistantConversation normalized = conversation;
        // The history file hands its messages over in this order already; checking costs no copy
        // of a long conversation on the UI thread, sorting does.
        if (!std::is_sorted(normalized.messages.cbegin(), normalized.messages.cend(), messageBefore))
            std::stable_sort(normalized.messages.begin(), normalized.messages.end(), messageBefore);
        normalized.messages = boundedMessages(normalized.messages);
        kept.append(normalized);
    }
    return orderedHistory(kept);
}

// Kind and text change together. A text without a kind marks a failed message load, which a later
// successful load may clear.
void AssistantController::setNotice(std::optional<AssistantStoreFailureKind> kind,
                                    std::optional<QString> text)
{
    m_noticeKind = kind;
    m_noticeText = std::move(text);
}

void AssistantController::applySaveResult(const AssistantStoreResult& result)
{
    if (result.ok) {
        // Success clears whatever notice is up, and views are told just when there was one.
        if (m_noticeText) {
            setNotice(std::nullopt, std::nullopt);
            notifyIfActive();
        }
        return;
    }
    setNotice(result.failureKind.value_or(AssistantStoreFailureKind::unknown), assistantSaveFailedText());
    notifyIfActive();
}

QCoro::Task<> AssistantController::saveAndApply()
{
    QPointer<AssistantController> self(this);
    const qint64 generation = m_generation;
    const QString principal = m_principalNamespace;
    // The snapshot is taken before the wait, so a later change needs a save of its own.
    const AssistantStoreResult result = co_await m_repository->saveHistory(historySnapshot());
    if (self && isSameEpoch(generation, principal))
        applySaveResult(result);
}

QCoro::Task<> AssistantController::loadInitialHistory()
{
    // Lives until the coroutine ends, so the gate's waiters also wait while the first
    // conversation's messages load at the bottom.
    const AssistantInitialLoadCloser closer(m_initialized);
    QPointer<AssistantController> self(this);
    const qint64 generation = m_generation;
    const QString principal = m_principalNamespace;
    const qint64 revision = m_revision;
    const std::shared_ptr<AssistantRepository> repository = m_repository;
    const AssistantLoadResult result = co_await repository->loadHistory();
    if (!self || !isSameEpoch(generation, principal))
        co_return;
    m_historyLoading = false;
    if (!result.ok) {
        setNotice(result.failureKind.value_or(AssistantStoreFailureKind::unknown), assistantLoadFailedText());
        notifyIfActive();
        co_return;
    }
    const QList<AssistantConversation> loaded = normalizeLoaded(result.conversations);
    if (m_revision == revision) {
        m_conversations.clear();
        if (loaded.isEmpty()) {
            installFreshDraft(false);
        } else {
            m_conversations = loaded;
            m_currentId = loaded.first().id;
        }
        setNotice(std::nullopt, std::nullopt);
    } else {
        // The user moved on before the history arrived; keep what was read for the saves.
        m_setAsideHistory = loaded;
    }
    notifyIfActive();
    // The history came from the provider, so it is reachable now even if it was not when the
    // controller started; restored answers' artifacts need the contract.
    retryArtifactContract();
    // Skipped when the loaded history was set aside, since the current conversation did not come
    // from it.
    if (m_revision == revision)
        co_await loadConversationMessagesIfNeeded(m_currentId);
}

QCoro::Task<> AssistantController::loadConversationMessagesIfNeeded(QString conversationId)
{
    // The ticket also works as a lock: a second call for the same conversation returns while the
    // first is waiting.
    if (m_fenced || m_messageLoadTickets.contains(conversationId))
        co_return;
    const qsizetype index = indexOf(conversationId);
    if (index < 0 || m_conversations.at(index).messagesLoaded)
        co_return;
    const qint64 ticket = ++m_ticketCounter;
    m_messageLoadTickets.insert(conversationId, ticket);
    notifyIfActive();

    QPointer<AssistantController> self(this);
    const qint64 generation = m_generation;
    const QString principal = m_principalNamespace;
    const std::shared_ptr<AssistantRepository> repository = m_repository;
    // Stays empty on failure, which keeps a failed load apart from a conversation with no
    // messages.
    std::optional<QList<AssistantMessage>> answer;
    try {
        answer.emplace(co_await repository->loadConversationMessages(conversationId));
    } catch (...) {
        answer.reset();
    }
    if (!self || !isSameEpoch(generation, principal)
        || m_messageLoadTickets.value(conversationId, -1) != ticket)
        co_return;
    // Removed before the index check, so that a conversation that has vanished leaves no ticket
    // behind to block a later load.
    m_messageLoadTickets.remove(conversationId);
    const qsizetype current = indexOf(conversationId);
    if (current < 0)
        co_return;
    if (!answer) {
        setNotice(std::nullopt, assistantMessagesFailedText());
        notifyIfActive();
        co_return;
    }
    QList<AssistantMessage> messages = *answer;
    std::stable_sort(messages.begin(), messages.end(), messageBefore);
    AssistantConversation conversation = m_conversations.at(current);
    // The count may exceed the messages held: 60 known and 55 received stay 60, while 40 known and
    // 55 received become 55. It is taken from the answer before the list is bounded.
    conversation.messageCount = std::max<qint64>(conversation.messageCount, answer->size());
    conversation.messages = boundedMessages(messages);
    conversation.messagesLoaded = true;
    m_conversations[current] = conversation;
    // Clears a failed message load's text but leaves a store failure, which has a kind, on show.
    if (!m_noticeKind)
        m_noticeText.reset();
    ++m_revision;
    notifyIfActive();
    co_await saveAndApply();
}

void AssistantController::applyTitleUpdate(const AssistantTitleUpdate& update)
{
    if (m_fenced)
        return;
    const qsizetype index = indexOf(update.conversationId);
    if (index < 0 || m_conversations.at(index).messageCount <= 0)
        return;
    const QString title = assistantTitleForQuestion(update.title);
    // An unchanged title ends here, which avoids a needless revision and save.
    if (title.isEmpty() || title == m_conversations.at(index).title)
        return;
    m_conversations[index].title = title;
    ++m_revision;
    notifyIfActive();
    guardedStart(persistGeneratedTitle(), "assistant.title-save");
}

QCoro::Task<> AssistantController::persistGeneratedTitle() { co_await saveAndApply(); }

QCoro::Task<> AssistantController::renameConversation(QString conversationId, QString title)
{
    if (m_fenced)
        co_return;
    const qsizetype index = indexOf(conversationId);
    if (index < 0 || m_conversations.at(index).messageCount <= 0)
        co_return;
    const QString normalized = assistantTitleForQuestion(title);
    if (normalized.isEmpty() || normalized == m_conversations.at(index).title)
        co_return;
    QPointer<AssistantController> self(this);
    // The remote rename goes first; if it fails, the local title stays as it was and the failure
    // is shown as a save notice.
    const AssistantStoreResult remote =
        co_await m_repository->renameRemoteConversation(conversationId, normalized);
    if (!self || m_fenced)
        co_return;
    if (!remote.ok) {
        applySaveResult(remote);
        co_return;
    }
    // The list may have changed during the wait, so the first index is no longer usable.
    const qsizetype current = indexOf(conversationId);
    if (current < 0 || m_conversations.at(current).messageCount <= 0)
        co_return;
    m_conversations[current].title = normalized;
    ++m_revision;
    notifyIfActive();
    co_await saveAndApply();
}

QCoro::Task<> AssistantController::archiveConversation(QString conversationId)
{
    return setArchivedAt(std::move(conversationId), assistantNowMicros());
}

QCoro::Task<> AssistantController::unarchiveConversation(QString conversationId)
{
    return setArchivedAt(std::move(conversationId), std::nullopt);
}

QCoro::Task<> AssistantController::setArchivedAt(QString conversationId, std::optional<qint64> archivedAt)
{
    if (m_fenced)
        co_return;
    const qsizetype index = indexOf(conversationId);
    if (index < 0 || m_conversations.at(index).messageCount <= 0
        || assistantInArchiveState(m_conversations.at(index), archivedAt.has_value()))
        co_return;
    // Archiving asks the repository first; unarchiving goes straight to the local change and the
    // save.
    if (archivedAt) {
        QPointer<AssistantController> self(this);
        const AssistantStoreResult remote = co_await m_repository->archiveRemoteConversation(conversationId);
        if (!self || m_fenced)
            co_return;
        if (!remote.ok) {
            applySaveResult(remote);
            co_return;
        }
    }
    // Checked again because another call may have archived or removed the conversation during the
    // wait.
    const qsizetype current = indexOf(conversationId);
    if (current < 0 || m_conversations.at(current).messageCount <= 0
        || assistantInArchiveState(m_conversations.at(current), archivedAt.has_value()))
        co_return;
    m_conversations[current].archivedAt = archivedAt;
    ++m_revision;
    // An archived conversation does not stay current. The fresh draft is installed before the
    // notification, so views see both changes together.
    if (archivedAt && conversationId == m_currentId)
        installFreshDraft(true);
    notifyIfActive();
    co_await saveAndApply();
}

} // namespace vandrel
