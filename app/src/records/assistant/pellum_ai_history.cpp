/*
 * Turns JSON bodies of conversations, messages and prompt templates into the app's own records,
 * and picks a base address whose host is a name. Each decoder takes its list out of the body with
 * pellumListOf and gives none if that fails; from then on a bad entry costs only itself, so an
 * empty list and none mean different things. Query results in a message go through the same table
 * renderer as the live stream. The functions keep no state between calls.
 */
#include "records/assistant/pellum_ai_history.h"

#include "base/log/log.h"
#include "records/artifact/artifact_records.h"
#include "records/assistant/assistant_time.h"
#include "records/assistant/pellum_ai_stream.h"

#include <QStringList>
#include <QUrl>

namespace vandrel {

namespace {

// A missing key, a value of another type and "" all give none. Text made only of blanks passes,
// since the test is on the raw bytes, so callers that need visible text trim and test again.
std::optional<QString> pellumNonEmptyString(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    const std::string& text = found->get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A date-time only when it is a text that parses; anything else counts as missing.
std::optional<qint64> pellumHistoryTime(const Json& object, const char* key)
{
    const std::optional<QString> text = pellumNonEmptyString(object, key);
    if (!text)
        return std::nullopt;
    return parseAssistantTime(*text);
}

// Only a JSON true counts: 1 or "true" reads as false, like a missing key.
bool pellumFlag(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The pointer reaches into `body`, so it is good only while that body lives unchanged. An empty
// array still gives a non-null pointer.
const Json* pellumListOf(const Json& body, const char* key)
{
    if (!body.is_object())
        return nullptr;
    const auto found = body.find(key);
    if (found == body.end() || !found->is_array())
        return nullptr;
    return &*found;
}

void pellumLogDroppedHistoryArtifact(int index, ArtifactDecodeFailure failure)
{
    Log::w(QStringLiteral("assistant-artifact"),
           QStringLiteral("dropped invalid PELLUM history artifact at index %1 (%2)")
               .arg(index)
               .arg(artifactEnumNameText(failure)));
}

// Role, id and a readable created_at are required. The markdown is then put together in a fixed
// order: the text, the tables, the truncation notes.
std::optional<AssistantMessage> pellumDomainMessage(const Json& entry, const QString& conversationId)
{
    const std::optional<QString> role = pellumNonEmptyString(entry, "role");
    AssistantMessageRole messageRole;
    // A missing role is an empty optional, which equals no string, so it drops the entry just as
    // an unknown role does.
    if (role == QStringLiteral("user"))
        messageRole = AssistantMessageRole::user;
    else if (role == QStringLiteral("assistant"))
        messageRole = AssistantMessageRole::assistant;
    else
        return std::nullopt;
    const std::optional<QString> id = pellumNonEmptyString(entry, "id");
    const std::optional<qint64> createdAt = pellumHistoryTime(entry, "created_at");
    if (!id || !createdAt)
        return std::nullopt;

    QStringList parts;
    if (const std::optional<QString> content = pellumNonEmptyString(entry, "content")) {
        if (!content->trimmed().isEmpty())
            parts.append(content->trimmed());
    }
    if (const Json* toolResults = pellumListOf(entry, "tool_results")) {
        for (const Json& result : *toolResults) {
            if (const std::optional<QString> table = pellumQueryResultMarkdown(result))
                parts.append(*table);
        }
    }
    // The notes count as parts, so a message without any text still appears if one of the flags is
    // set.
    if (pellumFlag(entry, "rows_truncated"))
        parts.append(QStringLiteral("> 表格较长，历史里仅保留前 100 行。"));
    if (pellumFlag(entry, "content_truncated"))
        parts.append(QStringLiteral("> 这条较早的历史消息只保留了截断版正文。"));

    QList<ArtifactDescriptorV1> artifacts;
    AssistantUnshownFileCount unshown;
    const auto artifactValue = entry.find("artifacts");
    // The report passed here is made by `unshown`, so its count is read only after this call.
    if (artifactValue != entry.end())
        artifacts = ArtifactDescriptorV1::decodeList(*artifactValue,
                                                     unshown.artifactReport(pellumLogDroppedHistoryArtifact));
    // With no parts and no artifacts the entry still stays if `unshown` counts something; its
    // markdown is then empty.
    if (parts.isEmpty() && artifacts.isEmpty() && unshown.count(false) == 0)
        return std::nullopt;

    AssistantMessage message;
    // Server id 42 becomes "pellum-srv-42", so this is not the bare id the service uses.
    message.id = QStringLiteral("pellum-srv-") + *id;
    message.conversationId = conversationId;
    message.role = messageRole;
    message.markdown = parts.join(QStringLiteral("\n\n"));
    message.status = AssistantMessageStatus::completed;
    message.createdAt = *createdAt;
    message.artifacts = artifacts;
    message.unshownFiles = unshown.count(false);
    if (messageRole == AssistantMessageRole::assistant) {
        message.replyMeta = AssistantReplyMeta{.resultState = AssistantResultState::success,
                                               .isMock = false,
                                               .dataAsOf = *createdAt,
                                               .sourceLabels = {QStringLiteral("Pellum AI")}};
    }
    return message;
}

// An IPv6 literal (QUrl gives it without brackets) or an IPv4 one in any of the forms a
// resolver accepts: a host whose last label is a number is an address, not a name.
bool isPellumIpHost(const QString& host)
{
    if (host.contains(u':'))
        return true;
    // The last label decides: a.b.7 gives "7" and is an address, a.b.com gives "com" and is a
    // name.
    QString last = host.section(u'.', -1);
    // A host may end in the root dot, as in "a.b.7.": the last section is then empty and the one
    // before it is taken.
    if (last.isEmpty())
        last = host.section(u'.', -2, -2);
    if (last.isEmpty())
        return false;
    // Hexadecimal forms, which the digit test below would let through as names.
    if (last.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        return true;
    for (const QChar c : last) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<QList<PellumRemoteConversationSummary>> decodePellumConversationList(const Json& body)
{
    const Json* entries = pellumListOf(body, "conversations");
    if (!entries)
        return std::nullopt;
    QList<PellumRemoteConversationSummary> summaries;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> id = pellumNonEmptyString(entry, "conversation_id");
        const std::optional<qint64> createdAt = pellumHistoryTime(entry, "created_at");
        if (!id || !createdAt)
            continue;
        PellumRemoteConversationSummary summary;
        summary.conversationId = *id;
        const QString title = pellumNonEmptyString(entry, "title").value_or(QString()).trimmed();
        summary.title = title.isEmpty() ? QStringLiteral("历史对话") : title;
        summary.createdAt = *createdAt;
        summary.updatedAt = pellumHistoryTime(entry, "updated_at").value_or(*createdAt);
        // The revision stays unset for 0, negative numbers, and reals such as 5.0. A value of 2^63
        // or more would turn negative when read as qint64, so it is tested as unsigned first.
        const auto revision = entry.find("history_revision");
        // An unsigned value past the signed range is no revision either.
        if (revision != entry.end() && revision->is_number_integer()
            && !(revision->is_number_unsigned() && revision->get<quint64>() > quint64(INT64_MAX))
            && revision->get<qint64>() >= 1)
            summary.historyRevision = revision->get<qint64>();
        summaries.append(summary);
    }
    return summaries;
}

std::optional<QList<AssistantMessage>> decodePellumConversationMessages(const Json& body,
                                                                        const QString& conversationId)
{
    const Json* entries = pellumListOf(body, "messages");
    if (!entries)
        return std::nullopt;
    QList<AssistantMessage> messages;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            continue;
        if (std::optional<AssistantMessage> message = pellumDomainMessage(entry, conversationId))
            messages.append(std::move(*message));
    }
    return messages;
}

std::optional<QList<AssistantPrompt>> decodePellumTemplates(const Json& body)
{
    const Json* entries = pellumListOf(body, "templates");
    if (!entries)
        return std::nullopt;
    QList<AssistantPrompt> prompts;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> id = pellumNonEmptyString(entry, "id");
        const std::optional<QString> name = pellumNonEmptyString(entry, "name");
        const Json* questions = pellumListOf(entry, "questions");
        if (!id || !name || !questions)
            continue;
        // The first question with visible text wins: [7, " ", "a", "b"] gives "a". Without one the
        // template is skipped.
        std::optional<QString> question;
        for (const Json& candidate : *questions) {
            if (!candidate.is_string())
                continue;
            const std::string& text = candidate.get_ref<const std::string&>();
            const QString trimmed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
            if (!trimmed.isEmpty()) {
                question = trimmed;
                break;
            }
        }
        if (!question)
            continue;
        // The size is read before the append, so prompts 0, 1 and 2 are primary. Skipped templates
        // add nothing to the list and use up no primary place.
        prompts.append(AssistantPrompt{.id = QStringLiteral("pellum-template-") + *id,
                                       .name = name->trimmed(),
                                       .question = *question,
                                       .tier = prompts.size() < 3 ? AssistantPromptTier::primary
                                                                  : AssistantPromptTier::more});
    }
    return prompts;
}

std::optional<QString> pellumDomainFormBaseUrl(const PellumBusinessSession& session)
{
    QStringList candidates{session.selectedPellumBaseUrl()};
    candidates.append(session.pellumBaseUrls());
    for (const QString& candidate : candidates) {
        // Strict parsing refuses a malformed address instead of repairing it. One without a scheme
        // parses with an empty host and is passed over too.
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        if (isPellumIpHost(url.host()))
            continue;
        return candidate;
    }
    return std::nullopt;
}

} // namespace vandrel
