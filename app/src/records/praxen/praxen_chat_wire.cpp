/*
 * Reads the hub's JSON for replies, partial texts, conversations and history messages into
 * assistant records, and builds the payload that sends a question. Small field helpers turn absent
 * or wrongly typed values into none or an empty text, and each reader then decides whether the
 * record can do without them. Replies and history messages decode their artifacts and document
 * files alike, through reports that also count dropped entries, so a message left with dropped
 * files alone still comes through. No state is kept between calls.
 */
#include "records/praxen/praxen_chat_wire.h"

#include "records/assistant/assistant_time.h"
#include "records/wire_rules.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vandrel {

namespace {

constexpr qsizetype kPraxenTurnIdLength = 40;
constexpr qsizetype kPraxenTitleCodePoints = 25;

// A trimmed non-empty string, or none.
std::optional<QString> praxenWireString(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    const QString text = qStringOf(value->get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The first key, or the second when the first is absent or null.
const Json* praxenFieldOr(const Json& object, const char* first, const char* second)
{
    // Only absence or null leads to the second key. An empty string or a value of the wrong type
    // under the first one still wins: "content": "" beside "text": "Hi" reads as empty.
    const Json* value = imField(object, first);
    if (value == nullptr || value->is_null())
        value = imField(object, second);
    return value;
}

// A numeric time counts as none; only strings reach the parser.
std::optional<qint64> praxenWireDate(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return parseAssistantTime(qStringOf(value->get<std::string>()).trimmed());
}

// Absent, wrongly typed and blank values all give an empty text, for fields whose lack does not by
// itself discard the record. praxenWireString is the counterpart for required ones.
QString praxenTrimmedText(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    return qStringOf(value->get<std::string>()).trimmed();
}

QList<ArtifactDescriptorV1> praxenArtifacts(const Json& holder, const PraxenDecodeReports& reports)
{
    // An absent list goes to the decoder as JSON null, so the decoder alone settles what absence
    // means.
    const Json* value = imField(holder, "artifacts");
    return ArtifactDescriptorV1::decodeList(value == nullptr ? Json() : *value, reports.onArtifact);
}

QList<AssistantDocFileV1> praxenDocFiles(const Json& holder, const PraxenDecodeReports& reports)
{
    const Json* value = praxenFieldOr(holder, "assistant_files", "assistantFiles");
    return AssistantDocFileV1::decodeList(value == nullptr ? Json() : *value, reports.onDocFile);
}

} // namespace

QString praxenSourceLabel() { return QStringLiteral("Personal Praxen"); }

std::optional<PraxenReplyPayload> praxenReplyPayload(const std::optional<Json>& data,
                                                     const PraxenDecodeReports& reports)
{
    if (!data || !data->is_object())
        return std::nullopt;
    const Json* message = imField(*data, "message");
    PraxenReplyPayload reply;
    // The lists are read from the object that holds the text. With {"message": {"content": "Hi",
    // "artifacts": […]}} that is the inner object, and lists beside "message" are ignored; with
    // {"message": "Hi", "artifacts": […]} it is the data itself.
    const Json* holder = &*data;
    if (message != nullptr && message->is_string()) {
        reply.text = praxenTrimmedText(message);
    } else if (message != nullptr && message->is_object()) {
        reply.text = praxenTrimmedText(praxenFieldOr(*message, "content", "text"));
        holder = message;
    } else {
        // Reached when "message" is absent, and also when it is null, a number or a list.
        reply.text = praxenTrimmedText(imField(*data, "content"));
    }
    // The counter is fed through the wrapped reports while both lists decode, so count() has to
    // come after them and the counter must outlive them.
    AssistantUnshownFileCount unshown;
    const PraxenDecodeReports counted{unshown.artifactReport(reports.onArtifact),
                                      unshown.documentReport(reports.onDocFile)};
    reply.artifacts = praxenArtifacts(*holder, counted);
    reply.assistantFiles = praxenDocFiles(*holder, counted);
    reply.unshownFiles = unshown.count(!reply.assistantFiles.isEmpty());
    // Dropped entries alone are enough for a reply: no text and no kept file but an unshownFiles
    // of 1 still returns one, so the loss can be shown.
    if (reply.text.isEmpty() && reply.artifacts.isEmpty() && reply.assistantFiles.isEmpty()
        && reply.unshownFiles == 0)
        return std::nullopt;
    if (!reply.assistantFiles.isEmpty())
        reply.artifacts.clear();
    return reply;
}

std::optional<QString> praxenPartialText(const std::optional<Json>& data)
{
    if (!data || !data->is_object())
        return std::nullopt;
    // The same three shapes as in praxenReplyPayload, but only the value is picked here, so that
    // its length can be limited before any conversion.
    const Json* message = imField(*data, "message");
    const Json* value = nullptr;
    if (message != nullptr && message->is_string())
        value = message;
    else if (message != nullptr && message->is_object())
        value = praxenFieldOr(*message, "content", "text");
    else
        value = imField(*data, "content");
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    const std::string& raw = value->get_ref<const std::string&>();
    // A runaway text is not converted whole only to be cut: four bytes of UTF-8 at most make one
    // UTF-16 code unit or two, so this many bytes always cover the bound.
    const std::string_view head(raw.data(),
                                std::min<size_t>(raw.size(), size_t(kAssistantMaxPartialTextChars) * 4));
    // The byte cut may split a character, but the damage lies past the bound. For a bound of 1000,
    // 4000 bytes of three-byte characters hold 1333 whole ones and a stray byte, and the text is
    // cut long before that.
    QString text = assistantBoundedPartialText(QString::fromUtf8(head.data(), qsizetype(head.size())));
    // Trimming serves the test alone; the text returned keeps the white space at its ends.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> praxenBoundedTitle(const QString& text)
{
    const QString collapsed = assistantTitleForQuestion(text);
    if (collapsed.isEmpty())
        return std::nullopt;
    // The shared rule already cuts at 25 code points and more, to 23 and "…".
    static_assert(kPraxenTitleCodePoints == 25);
    return collapsed;
}

QString praxenTurnIdFor(const QString& clientMessageId)
{
    QString id = clientMessageId;
    id.replace(u':', u'_');
    // The cut applies to the id without the prefix, so the longest result is 14 + 40 = 54
    // characters. "a:b" gives "turn_lumadeck_a_b", and the same client id gives the same turn id
    // each time.
    return QStringLiteral("turn_lumadeck_") + id.left(kPraxenTurnIdLength);
}

Json praxenChatSendPayload(const AssistantRequest& request)
{
    Json payload = Json::object();
    payload["conversation_id"] = utf8Of(request.conversationId);
    payload["text"] = utf8Of(request.text);
    payload["content_format"] = "text";
    payload["client_message_id"] = utf8Of(request.clientMessageId);
    // Optional keys are left out altogether, not sent as false or as an empty list.
    if (request.generateTitle)
        payload["generate_title"] = true;
    if (!request.inputArtifactIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString& id : request.inputArtifactIds)
            ids.push_back(utf8Of(id));
        payload["input_artifact_ids"] = std::move(ids);
    }
    return payload;
}

std::optional<AssistantConversation> praxenConversationFromWire(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    // Checked before anything else, so a count of the wrong type raises even when the id or time
    // is missing too. An absent or null count only makes the entry none, further down.
    const Json* count = imField(entry, "messageCount");
    if (count != nullptr && !count->is_null() && !count->is_number())
        throw FormatError(QStringLiteral("messageCount must be a number"));
    const std::optional<QString> id = praxenWireString(imField(entry, "conversationId"));
    const std::optional<qint64> updatedAt =
        praxenWireDate(praxenFieldOr(entry, "updatedAt", "lastOccurredAt"));
    if (!id || !updatedAt || count == nullptr || count->is_null())
        return std::nullopt;
    AssistantConversation conversation;
    conversation.id = *id;
    // A missing or blank title does not cost the entry; it gets the default title instead.
    conversation.title =
        praxenBoundedTitle(praxenTrimmedText(imField(entry, "title"))).value_or(QStringLiteral("新对话"));
    conversation.updatedAt = *updatedAt;
    // Without a readable creation time the conversation counts as created when it was last
    // updated.
    conversation.createdAt = praxenWireDate(imField(entry, "createdAt")).value_or(*updatedAt);
    // A negative count becomes 0.
    conversation.messageCount = std::max<qint64>(0, truncatedInteger(*count));
    conversation.messagesLoaded = false;
    // A revision that is absent, not an exact integer or below 1 leaves the field unset, and the
    // conversation is still returned.
    const std::optional<qint64> revision =
        exactIntegerValue(praxenFieldOr(entry, "history_revision", "historyRevision"));
    if (revision && *revision >= 1)
        conversation.historyRevision = revision;
    return conversation;
}

std::optional<AssistantMessage> praxenMessageFromWire(const Json& entry, const QString& conversationId,
                                                      const PraxenDecodeReports& reports)
{
    if (!entry.is_object())
        return std::nullopt;
    std::optional<QString> id;
    // Ids may be numbers or strings: 42 and "42" both end as "praxen-42". A float that is not
    // finite has no integer form, so the id stays none and the entry is dropped below.
    if (const Json* wireId = imField(entry, "id"); wireId != nullptr && wireId->is_number()) {
        if (!wireId->is_number_float() || std::isfinite(wireId->get<double>()))
            id = QString::number(truncatedInteger(*wireId));
    } else {
        // Also taken when the key is absent: the null pointer gives none.
        id = praxenWireString(wireId);
    }
    const std::optional<qint64> at = praxenWireDate(praxenFieldOr(entry, "occurredAt", "sourceCreatedAt"));
    const std::optional<QString> direction = praxenWireString(imField(entry, "direction"));
    if (!id || id->isEmpty() || !at || !direction)
        return std::nullopt;
    const QString content = praxenTrimmedText(imField(entry, "content"));
    AssistantUnshownFileCount unshown;
    const PraxenDecodeReports counted{unshown.artifactReport(reports.onArtifact),
                                      unshown.documentReport(reports.onDocFile)};
    QList<ArtifactDescriptorV1> artifacts = praxenArtifacts(entry, counted);
    const QList<AssistantDocFileV1> files = praxenDocFiles(entry, counted);
    const int unshownFiles = unshown.count(!files.isEmpty());
    if (content.isEmpty() && artifacts.isEmpty() && files.isEmpty() && unshownFiles == 0)
        return std::nullopt;
    if (!files.isEmpty())
        artifacts.clear();

    AssistantMessage message;
    message.id = QStringLiteral("praxen-") + *id;
    message.conversationId = conversationId;
    // Only the exact text "inbound" marks the user's side; another non-empty direction, known or
    // not, is read as the assistant's.
    message.role =
        *direction == QLatin1String("inbound") ? AssistantMessageRole::user : AssistantMessageRole::assistant;
    message.markdown = content;
    message.status = AssistantMessageStatus::completed;
    message.createdAt = *at;
    // May stay none without costing the message. An empty "clientMessageId" does not fall back to
    // "turnId", as only an absent or null one does.
    message.requestId = praxenWireString(praxenFieldOr(entry, "clientMessageId", "turnId"));
    // User messages carry no reply details; an answer's take the time of the message itself.
    if (message.role == AssistantMessageRole::assistant)
        message.replyMeta =
            AssistantReplyMeta{AssistantResultState::success, false, *at, {praxenSourceLabel()}};
    message.artifacts = std::move(artifacts);
    message.assistantFiles = files;
    message.unshownFiles = unshownFiles;
    return message;
}

std::optional<QList<Json>> praxenWireObjectList(const Json& data, const char* key)
{
    if (!data.is_object())
        return std::nullopt;
    const Json* list = imField(data, key);
    if (list == nullptr || !list->is_array())
        return std::nullopt;
    QList<Json> entries;
    // Entries that are not objects are skipped: [{…}, 3, {…}] gives two. An empty list gives an
    // empty result, which callers can tell from none.
    for (const Json& entry : *list) {
        if (entry.is_object())
            entries.append(entry);
    }
    return entries;
}

} // namespace vandrel
