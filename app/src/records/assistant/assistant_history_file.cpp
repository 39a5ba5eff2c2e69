/*
 * Turns the saved assistant history into conversation records and back, and merges local
 * conversations with a server's. Reading is strict: decodeAssistantHistory raises at the first
 * broken record but applies no size limits; boundAssistantConversations does that as a separate
 * step, for loading and for saving. Encoding writes its list in the order given, so a caller that
 * wants the limits and the newest-first order has to bound the list first. The merge functions
 * match conversations by id and return new lists that are neither bounded nor validated. No state
 * is kept between calls.
 */
#include "records/assistant/assistant_history_file.h"

#include "records/json_input.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

namespace {

// Sorts a copy of the messages oldest first so that the surplus can be cut from the front: with
// 103 messages and a limit of 100, excess is 3 and the three oldest go. The sort has to come
// before the cut, or recent messages could be lost.
AssistantConversation boundedAssistantConversation(const AssistantConversation& conversation,
                                                   AssistantBoundingPurpose purpose)
{
    QList<AssistantMessage> messages = conversation.messages;
    std::stable_sort(messages.begin(), messages.end(), assistantMessageBefore);
    const qsizetype excess = messages.size() - AssistantHistoryBounds::kMaxMessagesPerConversation;
    if (excess > 0)
        messages.remove(0, excess);
    if (purpose == AssistantBoundingPurpose::loading) {
        // A reply still pending when the file was written was cut off by the end of the run.
        for (AssistantMessage& message : messages) {
            if (message.status != AssistantMessageStatus::pending)
                continue;
            // Status and failure meta have to change together, because the validation that follows
            // refuses a failed message without failure_meta.
            message = message.copyWith(AssistantMessagePatch{
                .status = AssistantMessageStatus::failed,
                .replyMeta = std::optional<AssistantReplyMeta>(),
                .failureMeta = AssistantFailureMeta{AssistantErrorKind::interrupted, true},
            });
        }
    }
    AssistantConversation bounded = conversation;
    bounded.messages = std::move(messages);
    return bounded;
}

// "schema_version" is exactly the JSON integer 1 (not 1.0, not "1").
bool isAssistantHistorySchemaOne(const Json& root)
{
    const auto schema = root.find("schema_version");
    if (schema == root.end() || !schema->is_number_integer())
        return false;
    // The JSON parser stores non-negative integers as unsigned, while a tree built in code from an
    // int holds a signed one. Each form is compared in its own type, so a huge unsigned value is
    // never narrowed before the test.
    if (schema->is_number_unsigned())
        return schema->get<std::uint64_t>() == 1;
    return schema->get<std::int64_t>() == 1;
}

} // namespace

bool assistantConversationBefore(const AssistantConversation& a, const AssistantConversation& b)
{
    if (a.updatedAt != b.updatedAt)
        return a.updatedAt > b.updatedAt;
    // Ids settle equal times, so which conversation falls past a limit does not depend on the
    // order of the input.
    return a.id < b.id;
}

bool assistantMessageBefore(const AssistantMessage& a, const AssistantMessage& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    return a.id < b.id;
}

// Checks the rules that parsing one field at a time cannot see, and stops at the first broken one.
// Message ids must be unique within their conversation; the same id in two conversations passes
// here. Failure meta on a message that has not failed is accepted. messageCount is not compared
// with the list, because a record can carry a count without its messages.
void validateAssistantConversation(const AssistantConversation& conversation)
{
    if (conversation.id.isEmpty())
        throw FormatError(QStringLiteral("conversation id must not be empty"));
    QSet<QString> seen;
    for (const AssistantMessage& message : conversation.messages) {
        if (message.id.isEmpty() || seen.contains(message.id))
            throw FormatError(QStringLiteral("message id must be non-empty and unique"));
        seen.insert(message.id);
        if (message.conversationId != conversation.id)
            throw FormatError(QStringLiteral("message conversation id mismatch"));
        if (message.status == AssistantMessageStatus::failed && !message.failureMeta)
            throw FormatError(QStringLiteral("failed message requires failure_meta"));
    }
}

QList<AssistantConversation> boundAssistantConversations(const QList<AssistantConversation>& conversations,
                                                         AssistantBoundingPurpose purpose, qsizetype* skipped)
{
    QList<AssistantConversation> kept;
    QSet<QString> seen;
    qsizetype left = 0;
    for (const AssistantConversation& conversation : conversations) {
        // Tests the count and not the list, so a conversation with a count of 5 whose messages are
        // not loaded stays in. One that is passed over here does not add to `skipped`, and its id
        // is not remembered.
        if (conversation.messageCount == 0)
            continue;
        try {
            if (seen.contains(conversation.id))
                throw FormatError(QStringLiteral("duplicate conversation id"));
            AssistantConversation bounded = boundedAssistantConversation(conversation, purpose);
            validateAssistantConversation(bounded);
            // The id is remembered only once validation has passed. When saving, a broken
            // conversation followed by a good one with the same id therefore loses the first and
            // keeps the second.
            seen.insert(conversation.id);
            kept.append(std::move(bounded));
        } catch (const FormatError&) {
            // What is read back must hold every rule; what is about to be written loses only the
            // conversation that breaks one, so one bad record cannot stop every later save.
            if (purpose == AssistantBoundingPurpose::loading)
                throw;
            ++left;
        }
    }
    // Covers the conversations that broke a rule, not those cut by the limits below. When loading
    // raises, this line is not reached and the caller's variable keeps its old value.
    if (skipped)
        *skipped = left;
    std::stable_sort(kept.begin(), kept.end(), assistantConversationBefore);
    // The same buckets as the conversation list on screen, so nothing the user still sees
    // there is missing after the next start.
    QList<AssistantConversation> result;
    int active = 0;
    int archived = 0;
    for (AssistantConversation& conversation : kept) {
        // The reference lets one loop fill both buckets. As `kept` is already sorted, the most
        // recently updated of each kind get the places: of 52 active and 3 archived conversations,
        // 50 and 3 remain, still in one order by time. A full bucket skips the element instead of
        // ending the loop, since the other may have room.
        int& bucket = conversation.archivedAt ? archived : active;
        const int limit = conversation.archivedAt ? AssistantHistoryBounds::kMaxArchivedConversations
                                                  : AssistantHistoryBounds::kMaxActiveConversations;
        if (bucket >= limit)
            continue;
        ++bucket;
        result.append(std::move(conversation));
    }
    return result;
}

QList<AssistantConversation> decodeAssistantHistory(QByteArrayView bytes)
{
    const std::optional<Json> root = parseOutsideJson(bytes);
    if (!root)
        throw FormatError(QStringLiteral("history is not JSON"));
    if (!root->is_object())
        throw FormatError(QStringLiteral("history root must be an object"));
    // Tested before any record is read, so that a file of another schema is reported as such and
    // not as a broken record.
    if (!isAssistantHistorySchemaOne(*root))
        throw FormatError(QStringLiteral("unsupported history schema"));
    const auto list = root->find("conversations");
    if (list == root->end() || !list->is_array())
        throw FormatError(QStringLiteral("conversations must be a list"));
    QList<AssistantConversation> conversations;
    QSet<QString> seen;
    for (const Json& element : *list) {
        if (!element.is_object())
            throw FormatError(QStringLiteral("conversation must be an object"));
        AssistantConversation conversation = AssistantConversation::fromJson(element);
        // Runs before the duplicate test, so two conversations with empty ids are reported for the
        // empty id and not as duplicates.
        validateAssistantConversation(conversation);
        if (seen.contains(conversation.id))
            throw FormatError(QStringLiteral("duplicate conversation id"));
        seen.insert(conversation.id);
        conversations.append(std::move(conversation));
    }
    return conversations;
}

QByteArray encodeAssistantHistory(const QList<AssistantConversation>& conversations)
{
    // With the largest qint64 as the limit, nothing is trimmed in practice.
    return encodeAssistantHistoryWithin(conversations, std::numeric_limits<qint64>::max());
}

// Keeps a leading run of the list. An empty history takes 39 bytes (head 37, tail 2);
// conversations of 100, 200 and 300 bytes bring it to 641 with two commas. With maxBytes 400 the
// last one goes, 340 remain and `dropped` is 1.
QByteArray encodeAssistantHistoryWithin(const QList<AssistantConversation>& conversations, qint64 maxBytes,
                                        qsizetype* dropped)
{
    // The compact text of the whole object is its parts' texts joined, so each conversation is
    // encoded once, on its own, and the file never exists twice in memory as a JSON tree and
    // as text.
    static constexpr std::string_view head = R"({"schema_version":1,"conversations":[)";
    static constexpr std::string_view tail = "]}";
    std::vector<std::string> parts;
    parts.reserve(size_t(conversations.size()));
    qint64 total = qint64(head.size() + tail.size());
    for (const AssistantConversation& conversation : conversations) {
        parts.push_back(conversation.toJson().dump());
        // Each part after the first also pays for the comma in front of it.
        total += qint64(parts.back().size()) + (parts.size() > 1 ? 1 : 0);
    }
    size_t count = parts.size();
    while (count > 0 && total > maxBytes) {
        --count;
        // `count` is already lowered here, so above zero means the removed part had a comma before
        // it. This must mirror the sum above, or the limit is tested against a wrong length.
        total -= qint64(parts[count].size()) + (count > 0 ? 1 : 0);
    }
    if (dropped)
        *dropped = qsizetype(parts.size() - count);
    QByteArray bytes;
    // `total` has followed each removal, so it is the exact length of the output.
    bytes.reserve(qsizetype(total));
    bytes.append(head.data(), qsizetype(head.size()));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            bytes.append(',');
        bytes.append(parts[i].data(), qsizetype(parts[i].size()));
    }
    bytes.append(tail.data(), qsizetype(tail.size()));
    return bytes;
}

// Compares ids alone, not content. `dropped` is overwritten, not added to.
QList<AssistantMessage> uniqueAssistantMessages(const QList<AssistantMessage>& messages, qsizetype* dropped)
{
    QList<AssistantMessage> unique;
    unique.reserve(messages.size());
    QSet<QString> seen;
    seen.reserve(messages.size());
    for (const AssistantMessage& message : messages) {
        if (seen.contains(message.id))
            continue;
        seen.insert(message.id);
        unique.append(message);
    }
    if (dropped)
        *dropped = messages.size() - unique.size();
    return unique;
}

// A later copy of an id is dropped even if its updated time is newer, so the order of the input
// decides.
QList<AssistantConversation> uniqueAssistantConversations(const QList<AssistantConversation>& conversations,
                                                          qsizetype* dropped)
{
    QList<AssistantConversation> unique;
    unique.reserve(conversations.size());
    QSet<QString> seen;
    seen.reserve(conversations.size());
    for (const AssistantConversation& conversation : conversations) {
        if (seen.contains(conversation.id))
            continue;
        seen.insert(conversation.id);
        unique.append(conversation);
    }
    if (dropped)
        *dropped = conversations.size() - unique.size();
    return unique;
}

// Starts from the local list and keeps its order; new conversations go to the end, so the result
// is not sorted by time.
QList<AssistantConversation> mergeAssistantHistories(const QList<AssistantConversation>& local,
                                                     const QList<AssistantConversation>& remote)
{
    QList<AssistantConversation> merged = local;
    // Holds indexes and not pointers, because appending to `merged` may move its elements.
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < merged.size(); ++i)
        positions.insert(merged.at(i).id, i);
    for (const AssistantConversation& incoming : remote) {
        if (incoming.messageCount == 0)
            continue;
        const auto found = positions.constFind(incoming.id);
        if (found == positions.constEnd()) {
            // Recording the new position makes a second remote entry with this id compete with the
            // first by updated time instead of being appended again.
            positions.insert(incoming.id, merged.size());
            merged.append(incoming);
            continue;
        }
        AssistantConversation& mine = merged[*found];
        // On equal times the local copy stays as it is.
        if (mine.updatedAt >= incoming.updatedAt)
            continue;
        // Title, archive time and revision remain the local ones. copyWith also sets the message
        // count to the size of the list it is given.
        mine = mine.copyWith(
            AssistantConversationPatch{.updatedAt = incoming.updatedAt, .messages = incoming.messages});
    }
    return merged;
}

// The server decides which conversations exist and in what order. A cached copy that is not the
// same revision lends its archive time and nothing else.
QList<AssistantConversation> mergeAuthoritativeAssistantSummaries(const QList<AssistantConversation>& server,
                                                                  const QList<AssistantConversation>& cached)
{
    // The pointers refer to elements of `cached`, which is not changed while they are in use. The
    // contains test keeps the first entry of a repeated id, where insert alone would keep the
    // last.
    QHash<QString, const AssistantConversation*> byId;
    for (const AssistantConversation& conversation : cached) {
        if (!byId.contains(conversation.id))
            byId.insert(conversation.id, &conversation);
    }
    QList<AssistantConversation> merged;
    merged.reserve(server.size());
    for (const AssistantConversation& summary : server) {
        const AssistantConversation* mine = byId.value(summary.id, nullptr);
        AssistantConversation result = summary;
        // Archiving is the user's own organisation; the server's archive time is never used.
        result.archivedAt = mine ? mine->archivedAt : std::nullopt;
        if (mine && mine->messagesLoaded) {
            // A revision from the server decides alone: 7 against a cached 7 matches even if the
            // times differ, and a cached copy without a revision does not match. When the server
            // gives none, count and updated time must both agree.
            const bool same = summary.historyRevision ? mine->historyRevision == summary.historyRevision
                                                      : mine->messageCount == summary.messageCount
                                                            && mine->updatedAt == summary.updatedAt;
            if (same) {
                result.messages = mine->messages;
                result.messageCount = summary.messageCount;
                result.messagesLoaded = true;
            }
        }
        merged.append(std::move(result));
    }
    return merged;
}

// If an id occurs twice, the later conversation's identity replaces the earlier one.
QHash<QString, AssistantHistoryIdentity>
assistantHistoryIdentities(const QList<AssistantConversation>& conversations)
{
    QHash<QString, AssistantHistoryIdentity> identities;
    for (const AssistantConversation& conversation : conversations)
        identities.insert(conversation.id,
                          AssistantHistoryIdentity{conversation.updatedAt, conversation.historyRevision});
    return identities;
}

} // namespace vandrel
