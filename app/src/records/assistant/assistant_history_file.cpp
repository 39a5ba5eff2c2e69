#include "records/assistant/assistant_history_file.h"

#include "records/json_input.h"

#include <QSet>

#include <algorithm>

namespace vandrel {

namespace {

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
    if (schema->is_number_unsigned())
        return schema->get<std::uint64_t>() == 1;
    return schema->get<std::int64_t>() == 1;
}

} // namespace

bool assistantConversationBefore(const AssistantConversation& a, const AssistantConversation& b)
{
    if (a.updatedAt != b.updatedAt)
        return a.updatedAt > b.updatedAt;
    return a.id < b.id;
}

bool assistantMessageBefore(const AssistantMessage& a, const AssistantMessage& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    return a.id < b.id;
}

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
                                                         AssistantBoundingPurpose purpose)
{
    QList<AssistantConversation> kept;
    QSet<QString> seen;
    for (const AssistantConversation& conversation : conversations) {
        if (conversation.messageCount == 0)
            continue;
        if (seen.contains(conversation.id))
            throw FormatError(QStringLiteral("duplicate conversation id"));
        seen.insert(conversation.id);
        AssistantConversation bounded = boundedAssistantConversation(conversation, purpose);
        validateAssistantConversation(bounded);
        kept.append(std::move(bounded));
    }
    std::stable_sort(kept.begin(), kept.end(), assistantConversationBefore);
    // The same buckets as the conversation list on screen, so nothing the user still sees
    // there is missing after the next start.
    QList<AssistantConversation> result;
    int active = 0;
    int archived = 0;
    for (AssistantConversation& conversation : kept) {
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
    Json list = Json::array();
    for (const AssistantConversation& conversation : conversations)
        list.push_back(conversation.toJson());
    Json root = Json::object();
    root["schema_version"] = 1;
    root["conversations"] = std::move(list);
    return QByteArray::fromStdString(root.dump());
}

QList<AssistantConversation> mergeAssistantHistories(const QList<AssistantConversation>& local,
                                                     const QList<AssistantConversation>& remote)
{
    QList<AssistantConversation> merged = local;
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < merged.size(); ++i)
        positions.insert(merged.at(i).id, i);
    for (const AssistantConversation& incoming : remote) {
        if (incoming.messageCount == 0)
            continue;
        const auto found = positions.constFind(incoming.id);
        if (found == positions.constEnd()) {
            positions.insert(incoming.id, merged.size());
            merged.append(incoming);
            continue;
        }
        AssistantConversation& mine = merged[*found];
        if (mine.updatedAt >= incoming.updatedAt)
            continue;
        mine = mine.copyWith(
            AssistantConversationPatch{.updatedAt = incoming.updatedAt, .messages = incoming.messages});
    }
    return merged;
}

QList<AssistantConversation> mergeAuthoritativeAssistantSummaries(const QList<AssistantConversation>& server,
                                                                  const QList<AssistantConversation>& cached)
{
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
