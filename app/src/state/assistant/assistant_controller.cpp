/*
 * Keeps one identity's assistant conversations in memory and runs each question through save, ask,
 * complete and save again against the repository. A turn is recorded in m_attempts under its
 * conversation id. After each suspension the coroutine checks that its token is still the recorded
 * one before it touches any state, so a stopped, replaced or disposed turn ends quietly. State
 * changes are made on copies or in place between suspensions, then announced through
 * notifyIfActive(). Fencing raises the generation and clears the tokens, which outdates all work
 * started before it.
 */
#include "state/assistant/assistant_controller.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "base/platform/guarded_start.h"
#include "records/assistant/assistant_time.h"

#include <QPointer>
#include <QRandomGenerator>

#include <QCoroSignal>

#include <algorithm>
#include <array>
#include <limits>

namespace vandrel {

namespace {

// A multiple of three, so the base64 form comes out at exactly 24 characters with no padding to
// strip.
constexpr qsizetype kConversationIdRandomBytes = 18;

QString assistantFailureText(AssistantErrorKind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. The return after the switch covers a value outside the
    // enumeration.
    switch (kind) {
    case AssistantErrorKind::unauthenticated:
        return QStringLiteral("登录状态已失效，请重新登录");
    case AssistantErrorKind::forbidden:
        return QStringLiteral("当前账号无权使用此能力，请联系管理员");
    case AssistantErrorKind::timeout:
        return QStringLiteral("回答超时，请重试");
    case AssistantErrorKind::unavailable:
        return QStringLiteral("服务暂不可用，请稍后重试");
    case AssistantErrorKind::badResponse:
        return QStringLiteral("回答数据异常，请稍后再试");
    case AssistantErrorKind::unknown:
        return QStringLiteral("回答失败，请稍后再试");
    case AssistantErrorKind::interrupted:
        return QStringLiteral("上次回答被中断，可重试");
    }
    return QStringLiteral("回答失败，请稍后再试");
}

// The title of a conversation's first question.
QString assistantFirstQuestionTitle(const QString& trimmedText,
                                    const QList<ArtifactDescriptorV1>& attachments)
{
    // Tries the text first, then the name of the first attachment, then a fixed title. A question
    // of "" with report.pdf attached is therefore titled from "report.pdf".
    const QString fromText = assistantTitleForQuestion(trimmedText);
    if (!fromText.isEmpty())
        return fromText;
    if (!attachments.isEmpty())
        return assistantTitleForQuestion(attachments.first().name);
    return QStringLiteral("包含附件的对话");
}

} // namespace

AssistantController::AssistantController(ActivityRegistry& activityRegistry, QString principalNamespace,
                                         BusinessProviderCode providerCode,
                                         std::shared_ptr<AssistantRepository> repository, QObject* parent)
    : QObject(parent)
    , m_activityRegistry(&activityRegistry)
    , m_principalNamespace(std::move(principalNamespace))
    , m_providerCode(providerCode)
    , m_repository(std::move(repository))
    , m_initialized(std::make_shared<AssistantRaceGate>())
{
    // Tests the member, not the parameter: the parameter has been moved from by now and its
    // content can't be relied on.
    if (m_principalNamespace.isEmpty())
        throw ArgumentError(QStringLiteral("principalNamespace"), QStringLiteral("must not be empty"));
    // Must come before the service look-ups below, which dereference the repository.
    if (!m_repository)
        throw ArgumentError(QStringLiteral("repository"), QStringLiteral("must not be null"));
    // Gives m_currentId a real conversation before anything can ask for it. Passing false leaves
    // m_revision at 0, so this starting draft is not counted as a change.
    installFreshDraft(false);
    // Title updates are an optional ability of the service: one that doesn't implement the source
    // interface, or returns null from it, simply leaves m_titleConnection unset, and disconnecting
    // that later does nothing.
    if (auto* source = dynamic_cast<AssistantTitleUpdateSource*>(m_repository->service().get())) {
        if (AssistantTitleUpdates* updates = source->titleUpdates()) {
            m_titleConnection = connect(updates, &AssistantTitleUpdates::titleUpdated, this,
                                        [this](const AssistantTitleUpdate& update) {
                                            guardedCall([this, &update] { applyTitleUpdate(update); },
                                                        "assistant.title-update");
                                        });
        }
    }
    if (AssistantPartialReplies* partials = m_repository->service()->partialReplies()) {
        m_partialConnection =
            connect(partials, &AssistantPartialReplies::partialText, this,
                    [this](const QString& requestId, const QString& text) {
                        guardedCall([this, &requestId, &text] { applyPartialText(requestId, text); },
                                    "assistant.partial-text");
                    });
    }
    // Started without waiting: the constructor returns while m_historyLoading may still be true,
    // and send(), retry() and stopResponse() refuse until it clears. Callers that need the history
    // wait on initialization().
    guardedStart(loadInitialHistory(), "assistant.initial-history");
    // Cards and the attachment button read the contract; no operation runs before they are
    // shown, so the contract is settled here rather than by the first operation.
    guardedStart(prepareArtifactContract(), "assistant.artifact-contract");
}

void AssistantController::retryArtifactContract()
{
    if (m_fenced || m_disposed)
        return;
    // Reading the contract can throw, so the check sits inside the try. A contract that already
    // lets artifacts be shown is left alone, which makes this cheap to call after each successful
    // answer.
    try {
        if (artifactAccess()->contract().canPresentArtifacts())
            return;
    } catch (const std::exception&) {
        // A provider session that is no longer current is not asked.
        return;
    }
    guardedStart(prepareArtifactContract(), "assistant.artifact-contract-retry");
}

// The text is the whole answer so far, not an addition: "Hel" followed by "Hello" leaves "Hello"
// in the message.
void AssistantController::applyPartialText(const QString& requestId, const QString& text)
{
    if (m_fenced)
        return;
    // Answers in flight are one per conversation, so this look-up stays as short as that list.
    Attempt attempt;
    // m_attempts is keyed by conversation id while the provider reports by request id, so the
    // entry has to be searched for.
    for (const Attempt& candidate : std::as_const(m_attempts)) {
        if (candidate && candidate->requestId == requestId) {
            attempt = candidate;
            break;
        }
    }
    // Text that arrives after the turn was stopped or finished ends here, so it can't overwrite
    // the final answer. A true result also means the conversation exists, which is why the index
    // below is used without a check for -1.
    if (!attempt || !attemptIsCurrent(attempt, true))
        return;
    const qsizetype index = indexOf(attempt->conversationId);
    QList<AssistantMessage>& messages = m_conversations[index].messages;
    for (AssistantMessage& message : messages) {
        // Both ids must match. retry() keeps the message id but mints a new request id, so the
        // message id alone would not tell two runs of the same answer apart.
        if (message.id != attempt->replyMessageId || message.requestId != attempt->requestId)
            continue;
        QString bounded = assistantBoundedPartialText(text);
        // An unchanged text sends no signal, which spares the views a redraw for nothing.
        if (message.markdown == bounded)
            return;
        // Only the views hear of it: the history is written when the answer ends, not per piece.
        message.markdown = std::move(bounded);
        notifyIfActive();
        return;
    }
}

AssistantController::~AssistantController()
{
    // A controller let go without dispose() still must not leave its provider open.
    if (!m_fenced)
        dispose();
}

const std::shared_ptr<ArtifactAccess>& AssistantController::artifactAccess() const
{
    return m_repository->artifactAccess();
}

// Returns -1 for an unknown id. The position holds only until the list changes, so look it up
// again after a suspension rather than keeping it.
qsizetype AssistantController::indexOf(const QString& conversationId) const
{
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations.at(i).id == conversationId)
            return i;
    }
    return -1;
}

std::optional<AssistantConversation> AssistantController::conversation(const QString& conversationId) const
{
    const qsizetype index = indexOf(conversationId);
    if (index < 0)
        return std::nullopt;
    return m_conversations.at(index);
}

AssistantConversation AssistantController::currentConversation() const
{
    const qsizetype index = indexOf(m_currentId);
    // An unknown current id yields an empty conversation instead of an error, so currentMessages()
    // is then an empty list.
    return index < 0 ? AssistantConversation{} : m_conversations.at(index);
}

QList<AssistantMessage> AssistantController::currentMessages() const
{
    return currentConversation().messages;
}

// Replacing in place keeps the position, so conversations() stays in the order of first adding
// even when an old conversation gets a new turn.
void AssistantController::storeConversation(const AssistantConversation& conversation)
{
    const qsizetype index = indexOf(conversation.id);
    if (index < 0)
        m_conversations.append(conversation);
    else
        m_conversations[index] = conversation;
}

void AssistantController::removeConversation(const QString& conversationId)
{
    const qsizetype index = indexOf(conversationId);
    if (index >= 0)
        m_conversations.removeAt(index);
}

// The counter keeps ids apart when the clock returns the same microsecond twice. The first send()
// mints three in a row, with counters 1, 2 and 3, so its two message ids differ even at equal
// times.
QString AssistantController::mintId(const QString& prefix)
{
    ++m_idCounter;
    return prefix + u'-' + QString::number(assistantNowMicros()) + u'-' + QString::number(m_idCounter);
}

QString AssistantController::mintConversationId()
{
    // Five 32-bit words make 20 bytes, the smallest whole number of words that holds the 18
    // needed; the last two bytes go unused.
    std::array<quint32, 5> words{};
    // The system generator draws from the operating system's random source and needs no seeding,
    // so ids don't repeat from one run to the next as they could with a fixed seed.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), kConversationIdRandomBytes);
    // The URL alphabet uses '-' and '_' in place of '+' and '/'. With the prefix an id is 26
    // characters long.
    return QStringLiteral("c_")
           + QString::fromLatin1(
               bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void AssistantController::installFreshDraft(bool raiseRevision)
{
    const qint64 now = assistantNowMicros();
    // messagesLoaded is true because a new conversation has nothing to fetch; with false,
    // sendingDisabled() would block its first question. The count of 0 marks it as one that
    // leaveCurrentIfEmpty() may remove.
    const AssistantConversation draft{.id = mintConversationId(),
                                      .title = QStringLiteral("新对话"),
                                      .createdAt = now,
                                      .updatedAt = now,
                                      .messages = {},
                                      .messageCount = 0,
                                      .messagesLoaded = true};
    storeConversation(draft);
    m_currentId = draft.id;
    if (raiseRevision)
        ++m_revision;
}

// Leaves m_currentId naming a removed conversation when it removes one, so the caller must set a
// new current id before anything reads it.
void AssistantController::leaveCurrentIfEmpty()
{
    const qsizetype index = indexOf(m_currentId);
    // Tests the count rather than the message list: a conversation whose messages are not loaded
    // yet can have an empty list and still hold a history.
    if (index >= 0 && m_conversations.at(index).messageCount == 0)
        m_conversations.removeAt(index);
}

void AssistantController::notifyIfActive()
{
    // Comes before the signal so that listeners find the lease already matching the drafts. It
    // also runs when fenced, when no signal is sent.
    syncAttachmentDraftLease();
    if (!m_fenced && !m_disposed)
        Q_EMIT changed();
}

// Work that outlives a suspension keeps the generation it started under. fenceState() raises
// m_generation, so work begun under 1 no longer matches once the value is 2.
bool AssistantController::isSameEpoch(qint64 generation, const QString& principalNamespace) const
{
    return !m_fenced && generation == m_generation && principalNamespace == m_principalNamespace;
}

// Three things must hold: the epoch is unchanged, this very token is recorded for its
// conversation, and the reply message still exists under the same request id. With requirePending
// the reply must also still be unanswered. A null token is never current.
bool AssistantController::attemptIsCurrent(const Attempt& attempt, bool requirePending) const
{
    if (!attempt || !isSameEpoch(attempt->generation, attempt->principalNamespace))
        return false;
    const auto recorded = m_attempts.constFind(attempt->conversationId);
    // Compares pointers, not fields: a token is current by being the recorded object, so replacing
    // or removing the map entry is enough to end a turn.
    if (recorded == m_attempts.constEnd() || recorded.value() != attempt)
        return false;
    const qsizetype index = indexOf(attempt->conversationId);
    if (index < 0)
        return false;
    for (const AssistantMessage& message : m_conversations.at(index).messages) {
        if (message.id == attempt->replyMessageId && message.conversationId == attempt->conversationId
            && message.requestId == attempt->requestId)
            return !requirePending || message.status == AssistantMessageStatus::pending;
    }
    return false;
}

bool AssistantController::isConversationSending(const QString& conversationId) const
{
    // value() gives a null token for a conversation with no turn, and attemptIsCurrent() answers
    // false for it. A finished turn whose last save is still running also counts as not sending.
    return attemptIsCurrent(m_attempts.value(conversationId), true);
}

bool AssistantController::sendingDisabled() const
{
    if (m_fenced || m_historyLoading)
        return true;
    const qsizetype index = indexOf(m_currentId);
    // A question can't be added until the earlier messages are held, because the next state is
    // built by appending to that list.
    if (index < 0 || !m_conversations.at(index).messagesLoaded || m_messageLoadTickets.contains(m_currentId))
        return true;
    // One draft that is still uploading or has failed holds back the whole question; it has to
    // finish, be retried or be removed first.
    for (const AssistantAttachmentDraft& draft : draftsOf(m_currentId)) {
        if (!draft.isSendable())
            return true;
    }
    return isSending();
}

// Returns a time later than every message held, even if the clock stepped back. With now at 1000,
// a latest message at 900 gives 1000, one at 1000 gives 1001 and one at 1200 gives 1201.
qint64 AssistantController::nextMessageTime(const AssistantConversation& conversation) const
{
    const qint64 now = assistantNowMicros();
    qint64 latest = now - 1;
    for (const AssistantMessage& message : conversation.messages)
        latest = std::max(latest, message.createdAt);
    return latest >= now ? latest + 1 : now;
}

qint64 AssistantController::nextConversationUpdate(const AssistantConversation& conversation)
{
    const qint64 now = assistantNowMicros();
    // Makes each update strictly later than the one before: with updatedAt at 1200 and the clock
    // at 1000 the result is 1201. Otherwise a changed conversation could sort below its earlier
    // place.
    return now > conversation.updatedAt ? now : conversation.updatedAt + 1;
}

// Everything up to runAttempt() runs without a suspension, so what the checks found still holds
// when the turn is recorded. Parameters are taken by value because the coroutine outlives the
// call.
QCoro::Task<bool> AssistantController::send(QString text, std::optional<QString> scenarioId)
{
    Q_UNUSED(scenarioId);
    const QString trimmed = text.trimmed();
    QList<ArtifactDescriptorV1> ready;
    bool allReady = true;
    for (const AssistantAttachmentDraft& draft : draftsOf(m_currentId)) {
        // The descriptor is dereferenced without a check of its own, so isSendable() must stay
        // true only for drafts that have one.
        if (draft.isSendable())
            ready.append(*draft.descriptor);
        else
            allReady = false;
    }
    // Text or an attachment is enough on its own. Nothing has been changed at this point, so a
    // refusal leaves the conversation and its drafts as they were.
    if ((trimmed.isEmpty() && ready.isEmpty()) || ready.size() > kMaxReadyAttachments || !allReady
        || sendingDisabled() || isConversationSending(m_currentId))
        co_return false;

    const AssistantConversation previous = currentConversation();
    const QString requestId = mintId(QStringLiteral("request"));
    const QString userId = mintId(QStringLiteral("message"));
    const QString replyId = mintId(QStringLiteral("message"));
    const qint64 userTime = nextMessageTime(previous);
    // One microsecond after the question, so ordering by time keeps the answer below it.
    const qint64 replyTime = userTime + 1;

    const AssistantMessage question{.id = userId,
                                    .conversationId = previous.id,
                                    .role = AssistantMessageRole::user,
                                    .markdown = trimmed,
                                    .status = AssistantMessageStatus::completed,
                                    .createdAt = userTime,
                                    .artifacts = ready};
    // The pending reply is stored before anything is asked, giving partial text and the final
    // answer a message to land in. It alone carries the request id; the question has none.
    const AssistantMessage reply{.id = replyId,
                                 .conversationId = previous.id,
                                 .role = AssistantMessageRole::assistant,
                                 .markdown = QString(),
                                 .status = AssistantMessageStatus::pending,
                                 .createdAt = replyTime,
                                 .requestId = requestId};
    const bool firstQuestion = previous.messageCount == 0;
    AssistantConversation next = previous;
    next.messages = boundedMessages(previous.messages + QList<AssistantMessage>{question, reply});
    // The count may be a server's, any number up to the top of its range.
    next.messageCount = previous.messageCount > std::numeric_limits<qint64>::max() - 2
                            ? std::numeric_limits<qint64>::max()
                            : previous.messageCount + 2;
    next.messagesLoaded = true;
    next.updatedAt = replyTime;
    if (firstQuestion)
        next.title = assistantFirstQuestionTitle(trimmed, ready);

    auto attempt =
        std::make_shared<const AttemptToken>(AttemptToken{.generation = m_generation,
                                                          .principalNamespace = m_principalNamespace,
                                                          .conversationId = previous.id,
                                                          .replyMessageId = replyId,
                                                          .requestId = requestId});
    // The token and the pending reply must both be in place before notifyIfActive(), or views
    // reacting to the signal would read isSending() as false and offer to send again.
    m_attempts.insert(previous.id, attempt);
    storeConversation(next);
    // Works because the descriptors were copied into `ready` and the question above. Dropping the
    // drafts before the signal keeps views from showing them both as sent and as unsent.
    dropSentDrafts(previous.id);
    ++m_revision;
    trimConversationLimit();
    notifyIfActive();

    QStringList artifactIds;
    for (const ArtifactDescriptorV1& descriptor : ready)
        artifactIds.append(descriptor.artifactId);
    // clientMessageId is the token's request id, the same value that partial text is matched by
    // and that stopResponse() cancels.
    AssistantRequest request{.clientMessageId = requestId,
                             .conversationId = previous.id,
                             .text = trimmed,
                             .generateTitle = firstQuestion,
                             .inputArtifactIds = artifactIds};
    co_await runAttempt(std::move(attempt), std::move(request));
    co_return true;
}

// The token, not the caller, decides whether this run may still write. Each co_await can resume
// after the controller was destroyed or the turn was stopped, so `self` is tested first and the
// token second, before any member is used.
QCoro::Task<> AssistantController::runAttempt(Attempt attempt, AssistantRequest request)
{
    QPointer<AssistantController> self(this);
    // A local owner keeps the repository alive through the awaits even if the controller goes away
    // meanwhile.
    const std::shared_ptr<AssistantRepository> repository = m_repository;
    // Saves the question with its pending reply before asking, so a turn cut off by the end of the
    // program has already been handed to the store.
    const AssistantStoreResult firstSave = co_await repository->saveHistory(historySnapshot());
    // A turn stopped during this save returns here, and the provider is never asked.
    if (!self || !attemptIsCurrent(attempt, true))
        co_return;
    applySaveResult(firstSave);

    std::optional<AssistantReply> reply;
    std::optional<AssistantFailureMeta> failure;
    try {
        reply.emplace(co_await repository->respond(std::move(request)));
    } catch (const AssistantException& error) {
        failure = error.toFailureMeta();
    } catch (...) {
        // Anything else that is thrown is also turned into a failure. If it escaped,
        // completeAttempt() would not run and the reply would stay pending, blocking further
        // questions in the conversation.
        failure = AssistantFailureMeta{AssistantErrorKind::unknown, false};
    }
    // After a stop the reply message already has its final text, so a late answer or error must be
    // dropped here.
    if (!self || !attemptIsCurrent(attempt, true))
        co_return;
    completeAttempt(attempt, reply, failure);
    ++m_revision;
    notifyIfActive();

    const AssistantStoreResult secondSave = co_await repository->saveHistory(historySnapshot());
    // Passes false because the reply is now completed or failed; asking for pending would reject
    // every turn at this point. A retry started during the save has recorded its own token, and
    // this run then leaves the outcome to it.
    if (!self || !attemptIsCurrent(attempt, false))
        co_return;
    applySaveResult(secondSave);
    // Removes the entry only if it is still this run's token, so the token of a newer turn in the
    // same conversation stays.
    if (m_attempts.value(attempt->conversationId) == attempt)
        m_attempts.remove(attempt->conversationId);
}

// Expects a turn the caller has just found current. A reply wins over a failure, and with neither
// the default failure is used; runAttempt() sets exactly one of them.
void AssistantController::completeAttempt(const Attempt& attempt, const std::optional<AssistantReply>& reply,
                                          const std::optional<AssistantFailureMeta>& failure)
{
    const qsizetype index = indexOf(attempt->conversationId);
    if (index < 0)
        return;
    AssistantConversation conversation = m_conversations.at(index);
    for (AssistantMessage& message : conversation.messages) {
        if (message.id != attempt->replyMessageId || message.requestId != attempt->requestId)
            continue;
        if (reply) {
            // Replaces any partial text with the full answer. failureMeta is given explicitly as
            // empty because a completed answer must carry no failure.
            message =
                message.copyWith(AssistantMessagePatch{.status = AssistantMessageStatus::completed,
                                                       .markdown = reply->markdown,
                                                       .replyMeta = reply->toMeta(),
                                                       .failureMeta = std::optional<AssistantFailureMeta>(),
                                                       .artifacts = reply->artifacts,
                                                       .assistantFiles = reply->assistantFiles,
                                                       .unshownFiles = reply->unshownFiles});
        } else {
            const AssistantFailureMeta meta = failure.value_or(AssistantFailureMeta{});
            // The failure text takes the place of partial text already shown, unlike a stop, which
            // builds its text from what had arrived.
            message = message.copyWith(AssistantMessagePatch{.status = AssistantMessageStatus::failed,
                                                             .markdown = assistantFailureText(meta.errorKind),
                                                             .replyMeta = std::optional<AssistantReplyMeta>(),
                                                             .failureMeta = meta});
        }
        break;
    }
    conversation.updatedAt = nextConversationUpdate(conversation);
    conversation.messageCount = conversation.messages.size();
    m_conversations[index] = conversation;
    // Answers carry artifacts, which need the contract; the provider has just answered, so
    // whatever kept the first negotiation from it (a hub still connecting) is likely over.
    if (reply)
        retryArtifactContract();
}

// Runs a failed answer again in place: the reply keeps its message id and position, gets a new
// request id and goes back to pending. The message is looked for in all conversations, so it need
// not be in the current one.
QCoro::Task<bool> AssistantController::retry(QString messageId)
{
    if (m_fenced || m_historyLoading)
        co_return false;
    qsizetype conversationIndex = -1;
    qsizetype messageIndex = -1;
    // The inner break leaves just the message loop; the condition on conversationIndex ends the
    // outer one.
    for (qsizetype c = 0; c < m_conversations.size() && conversationIndex < 0; ++c) {
        const QList<AssistantMessage>& messages = m_conversations.at(c).messages;
        for (qsizetype m = 0; m < messages.size(); ++m) {
            if (messages.at(m).id == messageId) {
                conversationIndex = c;
                messageIndex = m;
                break;
            }
        }
    }
    // An answer at position 0 has no question before it to ask again, and reading the message at
    // position -1 below would be out of range.
    if (conversationIndex < 0 || messageIndex == 0)
        co_return false;
    AssistantConversation conversation = m_conversations.at(conversationIndex);
    if (!conversation.messagesLoaded || isConversationSending(conversation.id))
        co_return false;
    // Copied before the entry is overwritten, since the new version is built from it and its id
    // goes into the token.
    const AssistantMessage failed = conversation.messages.at(messageIndex);
    const AssistantMessage question = conversation.messages.at(messageIndex - 1);
    // The failure must be marked retriable and directly follow a user message. A completed,
    // pending or non-retriable answer is refused with nothing changed.
    if (failed.role != AssistantMessageRole::assistant || failed.status != AssistantMessageStatus::failed
        || !failed.failureMeta || !failed.failureMeta->retriable
        || question.role != AssistantMessageRole::user)
        co_return false;

    // A new id separates this run from the failed one: text still arriving under the old id no
    // longer matches any token.
    const QString requestId = mintId(QStringLiteral("request"));
    conversation.messages[messageIndex] =
        failed.copyWith(AssistantMessagePatch{.status = AssistantMessageStatus::pending,
                                              .markdown = QString(),
                                              .requestId = std::optional<QString>(requestId),
                                              .replyMeta = std::optional<AssistantReplyMeta>(),
                                              .failureMeta = std::optional<AssistantFailureMeta>()});
    conversation.messageCount = conversation.messages.size();
    conversation.updatedAt = nextConversationUpdate(conversation);

    auto attempt =
        std::make_shared<const AttemptToken>(AttemptToken{.generation = m_generation,
                                                          .principalNamespace = m_principalNamespace,
                                                          .conversationId = conversation.id,
                                                          .replyMessageId = failed.id,
                                                          .requestId = requestId});
    m_attempts.insert(conversation.id, attempt);
    storeConversation(conversation);
    ++m_revision;
    notifyIfActive();

    QStringList artifactIds;
    for (const ArtifactDescriptorV1& descriptor : question.artifacts)
        artifactIds.append(descriptor.artifactId);
    // The request is rebuilt from the stored question, attachments included, so a retry doesn't
    // depend on drafts, which were dropped when the question was first sent.
    AssistantRequest request{.clientMessageId = requestId,
                             .conversationId = conversation.id,
                             .text = question.markdown,
                             .generateTitle = false,
                             .inputArtifactIds = artifactIds};
    co_await runAttempt(std::move(attempt), std::move(request));
    co_return true;
}

// Ends the turn locally without waiting for the provider. The waiting runAttempt() finds its token
// gone when it resumes and leaves this result alone.
QCoro::Task<bool> AssistantController::stopResponse(QString conversationId)
{
    if (m_fenced || m_historyLoading)
        co_return false;
    // Holds its own reference, because the map entry is removed below while the request id is
    // still needed for the cancel.
    const Attempt attempt = m_attempts.value(conversationId);
    if (!attempt || !attemptIsCurrent(attempt, true))
        co_return false;
    const qsizetype index = indexOf(conversationId);
    AssistantConversation conversation = m_conversations.at(index);
    qsizetype replyIndex = -1;
    for (qsizetype m = 0; m < conversation.messages.size(); ++m) {
        const AssistantMessage& message = conversation.messages.at(m);
        if (message.id == attempt->replyMessageId && message.requestId == attempt->requestId
            && message.status == AssistantMessageStatus::pending)
            replyIndex = m;
    }
    if (replyIndex < 0)
        co_return false;

    // The token goes before the cancel, so whatever the cancel sets off already finds the turn
    // outdated and can't mark the reply a second time.
    m_attempts.remove(conversationId);
    m_repository->cancelRequest(attempt->requestId);
    // The final text is built from the partial answer received so far, and the interrupted kind
    // tells a stop from a provider error.
    conversation.messages[replyIndex] =
        conversation.messages.at(replyIndex)
            .copyWith(AssistantMessagePatch{
                .status = AssistantMessageStatus::failed,
                .markdown = assistantStoppedAnswerText(conversation.messages.at(replyIndex).markdown),
                .replyMeta = std::optional<AssistantReplyMeta>(),
                .failureMeta = AssistantFailureMeta{AssistantErrorKind::interrupted, true}});
    conversation.updatedAt = nextConversationUpdate(conversation);
    m_conversations[index] = conversation;
    ++m_revision;
    notifyIfActive();

    // The token no longer exists, so the save result is tied to the epoch instead. These copies
    // are taken before the suspension because the controller may be gone after it.
    const qint64 generation = m_generation;
    const QString principal = m_principalNamespace;
    QPointer<AssistantController> self(this);
    const AssistantStoreResult saved = co_await m_repository->saveHistory(historySnapshot());
    if (self && self->isSameEpoch(generation, principal))
        applySaveResult(saved);
    // True means the answer was stopped; a failed save doesn't change that.
    co_return true;
}

QCoro::Task<bool> AssistantController::stopCurrentResponse() { return stopResponse(m_currentId); }

// The order matters: drafts are discarded and the empty conversation removed while m_currentId
// still names the old one. Called after installFreshDraft(), leaveCurrentIfEmpty() would remove
// the new draft. An answer running in the old conversation goes on, since its token is not
// touched.
void AssistantController::newConversation()
{
    if (m_fenced)
        return;
    guardedStart(discardDrafts(m_currentId), "assistant.discard-drafts");
    leaveCurrentIfEmpty();
    installFreshDraft(true);
    notifyIfActive();
}

bool AssistantController::selectConversation(const QString& conversationId)
{
    if (m_fenced || indexOf(conversationId) < 0)
        return false;
    if (conversationId != m_currentId) {
        guardedStart(discardDrafts(m_currentId), "assistant.discard-drafts");
        // Must run before m_currentId changes, or it would test the conversation being opened
        // instead of the one being left.
        leaveCurrentIfEmpty();
        m_currentId = conversationId;
        ++m_revision;
        notifyIfActive();
    }
    // Also runs when the conversation is already current, so selecting it again can start a load
    // that is still needed.
    guardedStart(loadConversationMessagesIfNeeded(conversationId), "assistant.load-messages");
    return true;
}

QCoro::Task<> AssistantController::initialization() const { return waitForGate(m_initialized); }

// Static and given its own reference to the gate, so a waiter doesn't depend on the controller
// staying alive.
QCoro::Task<> AssistantController::waitForGate(std::shared_ptr<AssistantRaceGate> gate)
{
    // A gate that has already ended won't send its signal again, so waiting on it without this
    // check would never return.
    if (!gate->hasEnded())
        co_await qCoro(gate.get(), &AssistantRaceGate::ended);
}

// Makes all running work outdated at once: the flag and the new generation fail the epoch checks,
// and the cleared maps leave no token or ticket to match. There is no way back, since m_fenced is
// never reset.
void AssistantController::fenceState()
{
    m_fenced = true;
    ++m_generation;
    m_attempts.clear();
    m_messageLoadTickets.clear();
    cancelAllDraftTasks();
}

// Can be called repeatedly; the second call returns at the fence. Fencing comes first so that
// nothing set off by closing the repository can still change the conversations.
void AssistantController::dispose()
{
    if (m_fenced)
        return;
    fenceState();
    disconnect(m_titleConnection);
    disconnect(m_partialConnection);
    // Started but not awaited, since dispose() is not a coroutine. drain() is the way to wait for
    // the closing.
    guardedStart(m_repository->close(), "assistant.repository-close");
    m_disposed = true;
    // Waiters of the first load must not hang on a controller that will never load.
    m_initialized->end(AssistantRaceEnd::cancelled);
    // Drops every receiver of changed, whoever connected it, so no view hears from a disposed
    // controller.
    disconnect(this, &AssistantController::changed, nullptr, nullptr);
}

QCoro::Task<> AssistantController::drain() const
{
    // A null repository makes the task complete at once when dispose() was never called. Otherwise
    // close() is called a second time to be awaited, so it must accept repeated calls.
    return drainRepository(m_disposed ? m_repository : nullptr);
}

// Holds the repository by value, so waiting for the close can go on after the controller is
// destroyed.
QCoro::Task<> AssistantController::drainRepository(std::shared_ptr<AssistantRepository> repository)
{
    if (repository)
        co_await repository->close();
}

} // namespace vandrel
