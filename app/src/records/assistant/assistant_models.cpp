/*
 * Converts assistant messages, conversations and reply metadata to and from JSON, applies patches
 * to copies, and holds the text rules for titles, partial answers and stopped answers. The small
 * helpers at the top read one field each and raise FormatError naming the key. A conversation's
 * fromJson calls the message's, which calls those of its metadata, so an error in a required field
 * deep inside refuses the whole conversation. File cards and the count of unshown files are the
 * exception: what cannot be read there is dropped and the message survives.
 */
#include "records/assistant/assistant_models.h"

#include "records/assistant/assistant_time.h"
#include "records/wire_rules.h"

#include <algorithm>
#include <limits>

namespace vandrel {

namespace {

// The pointer refers into `object` and is valid while that stays unchanged. A null pointer means
// the key is absent; a JSON null comes back as a pointer to a null value.
const Json* assistantField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The rule text starts with its own space: "id" and " must be a string" give "id must be a
// string".
FormatError assistantFieldError(const char* key, const char* rule)
{
    return FormatError(QString::fromUtf8(key) + QString::fromUtf8(rule));
}

QString assistantRequiredText(const Json& object, const char* key)
{
    const Json* value = assistantField(object, key);
    if (!value || !value->is_string())
        throw assistantFieldError(key, " must be a string");
    return qStringOf(value->get_ref<const std::string&>());
}

// A missing key, a value that is not a string and an unknown name all end in the same error.
template <typename E> E assistantRequiredEnum(const Json& object, const char* key)
{
    const Json* value = assistantField(object, key);
    if (value && value->is_string()) {
        if (const auto parsed = assistantEnumFromName<E>(value->get_ref<const std::string&>()))
            return *parsed;
    }
    throw assistantFieldError(key, " has an unsupported value");
}

qint64 assistantRequiredTime(const Json& object, const char* key)
{
    const Json* value = assistantField(object, key);
    if (value && value->is_string()) {
        if (const auto time = parseAssistantTime(qStringOf(value->get_ref<const std::string&>())))
            return *time;
    }
    throw assistantFieldError(key, " must be an ISO timestamp");
}

bool assistantRequiredBool(const Json& object, const char* key)
{
    const Json* value = assistantField(object, key);
    if (!value || !value->is_boolean())
        throw assistantFieldError(key, " must be a bool");
    return value->get<bool>();
}

// A JSON integer as qint64; unsigned values past 63 bits saturate.
qint64 assistantIntegerOf(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        // The test comes before the cast because a larger value would turn negative:
        // 18446744073709551615 would become -1, but is returned as 9223372036854775807. Callers
        // that refuse negative numbers rely on this.
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
        return raw > max ? std::numeric_limits<qint64>::max() : static_cast<qint64>(raw);
    }
    // Callers test is_number_integer() first; a floating-point value would be converted here
    // without an error.
    return value.get<std::int64_t>();
}

// Optional fields may be left out or written as null, and both read as not set. The pointer test
// has to come first.
bool isAbsentOrNull(const Json* value) { return !value || value->is_null(); }

} // namespace

Json AssistantReplyMeta::toJson() const
{
    Json object = Json::object();
    object["result_state"] = std::string(assistantEnumName(resultState));
    object["is_mock"] = isMock;
    object["data_as_of"] = utf8Of(formatAssistantTime(dataAsOf));
    Json labels = Json::array();
    for (const QString& label : sourceLabels)
        labels.push_back(utf8Of(label));
    object["source_labels"] = std::move(labels);
    return object;
}

// An empty label list is accepted, but the key must be there, and one label that is not a string
// refuses the whole object.
AssistantReplyMeta AssistantReplyMeta::fromJson(const Json& object)
{
    AssistantReplyMeta meta;
    meta.resultState = assistantRequiredEnum<AssistantResultState>(object, "result_state");
    meta.isMock = assistantRequiredBool(object, "is_mock");
    meta.dataAsOf = assistantRequiredTime(object, "data_as_of");
    const Json* labels = assistantField(object, "source_labels");
    if (!labels || !labels->is_array())
        throw FormatError(QStringLiteral("source_labels must be a string list"));
    for (const Json& label : *labels) {
        if (!label.is_string())
            throw FormatError(QStringLiteral("source_labels must be a string list"));
        meta.sourceLabels.append(qStringOf(label.get_ref<const std::string&>()));
    }
    return meta;
}

AssistantMessage AssistantMessage::copyWith(const AssistantMessagePatch& patch) const
{
    AssistantMessage copy = *this;
    // Status is taken without a test, unlike the fields below, so a patch must state it even when
    // it is to stay the same.
    copy.status = patch.status;
    if (patch.markdown)
        copy.markdown = *patch.markdown;
    if (patch.requestId)
        copy.requestId = *patch.requestId;
    if (patch.replyMeta)
        copy.replyMeta = *patch.replyMeta;
    if (patch.failureMeta)
        copy.failureMeta = *patch.failureMeta;
    // A list in the patch replaces the old one whole; nothing is appended.
    if (patch.artifacts)
        copy.artifacts = *patch.artifacts;
    if (patch.assistantFiles)
        copy.assistantFiles = *patch.assistantFiles;
    if (patch.unshownFiles)
        copy.unshownFiles = *patch.unshownFiles;
    return copy;
}

ArtifactDescriptorV1::FailureReport
AssistantUnshownFileCount::artifactReport(ArtifactDescriptorV1::FailureReport then)
{
    // The callback captures `this`, so the counter must outlive it and must not be moved while
    // decoding runs. `then` is tested before the call because calling an empty std::function
    // throws.
    return [this, then = std::move(then)](int index, ArtifactDecodeFailure failure) {
        // A negative index reports a value that is not a list at all, so there is no single file
        // to count. Such a report is still passed on to `then`.
        if (index >= 0)
            ++m_artifacts;
        if (then)
            then(index, failure);
    };
}

AssistantDocFileV1::FailureReport
AssistantUnshownFileCount::documentReport(AssistantDocFileV1::FailureReport then)
{
    return [this, then = std::move(then)](int index, AssistantDocFileDecodeFailure failure) {
        // One report adds one, however many elements it stands for: the documents past the third
        // kept share a single tooMany report.
        if (index >= 0)
            ++m_documents;
        if (then)
            then(index, failure);
    };
}

// Optional fields that are not set, empty file lists and a zero count are left out of the object.
// fromJson reads a missing key as the same state, so the message survives the round trip.
Json AssistantMessage::toJson() const
{
    Json object = Json::object();
    object["id"] = utf8Of(id);
    object["conversation_id"] = utf8Of(conversationId);
    object["role"] = std::string(assistantEnumName(role));
    object["markdown"] = utf8Of(markdown);
    object["status"] = std::string(assistantEnumName(status));
    object["created_at"] = utf8Of(formatAssistantTime(createdAt));
    if (requestId)
        object["request_id"] = utf8Of(*requestId);
    if (replyMeta)
        object["reply_meta"] = replyMeta->toJson();
    if (failureMeta)
        object["failure_meta"] = failureMeta->toJson();
    if (!artifacts.isEmpty()) {
        Json list = Json::array();
        for (const ArtifactDescriptorV1& artifact : artifacts)
            list.push_back(artifact.toJson());
        object["artifacts"] = std::move(list);
    }
    if (!assistantFiles.isEmpty()) {
        Json list = Json::array();
        for (const AssistantDocFileV1& file : assistantFiles)
            list.push_back(file.toJson());
        object["assistant_files"] = std::move(list);
    }
    if (unshownFiles > 0)
        object["unshown_files"] = unshownFiles;
    return object;
}

// Id, conversation, role, text, status and time are required. Request id and the two metadata
// objects may be absent or null, but a value of the wrong type refuses the message.
AssistantMessage AssistantMessage::fromJson(const Json& object)
{
    AssistantMessage message;
    message.id = assistantRequiredText(object, "id");
    message.conversationId = assistantRequiredText(object, "conversation_id");
    message.role = assistantRequiredEnum<AssistantMessageRole>(object, "role");
    message.markdown = assistantRequiredText(object, "markdown");
    message.status = assistantRequiredEnum<AssistantMessageStatus>(object, "status");
    message.createdAt = assistantRequiredTime(object, "created_at");

    const Json* requestId = assistantField(object, "request_id");
    if (!isAbsentOrNull(requestId)) {
        if (!requestId->is_string())
            throw FormatError(QStringLiteral("request_id must be a string or null"));
        message.requestId = qStringOf(requestId->get_ref<const std::string&>());
    }
    const Json* replyMeta = assistantField(object, "reply_meta");
    if (!isAbsentOrNull(replyMeta)) {
        if (!replyMeta->is_object())
            throw FormatError(QStringLiteral("reply_meta must be an object"));
        message.replyMeta = AssistantReplyMeta::fromJson(*replyMeta);
    }
    const Json* failureMeta = assistantField(object, "failure_meta");
    if (!isAbsentOrNull(failureMeta)) {
        if (!failureMeta->is_object())
            throw FormatError(QStringLiteral("failure_meta must be an object"));
        message.failureMeta = AssistantFailureMeta::fromJson(*failureMeta);
    }
    // File cards are lenient: a bad one is dropped, never the message, and counted with the
    // files the answer could not show when it came.
    AssistantUnshownFileCount dropped;
    // A value that is not a list is passed over here without reaching the decoder, so it adds
    // nothing to the count.
    if (const Json* artifacts = assistantField(object, "artifacts"); artifacts && artifacts->is_array())
        message.artifacts = ArtifactDescriptorV1::decodeList(*artifacts, dropped.artifactReport());
    if (const Json* files = assistantField(object, "assistant_files"); files && files->is_array())
        message.assistantFiles = AssistantDocFileV1::decodeList(*files, dropped.documentReport());
    // So is the count: a number it cannot read only loses the notice it stands for.
    int unshown = 0;
    if (const Json* stored = assistantField(object, "unshown_files"); stored && stored->is_number_integer()) {
        const qint64 value = assistantIntegerOf(*stored);
        // Clamped as a 64-bit value before the conversion, since a number beyond the range of int
        // would not survive the narrowing.
        unshown = int(std::clamp<qint64>(value, 0, AssistantMessage::kMaxUnshownFiles));
    }
    // Read after both decodeList calls, because their callbacks fill `dropped`. The sum is made in
    // 64 bits and then capped. A card dropped now is missing from the lists that toJson writes and
    // is part of the count instead, so reading the saved message again does not count it twice.
    message.unshownFiles =
        int(std::min<qint64>(qint64(unshown) + dropped.count(!message.assistantFiles.isEmpty()),
                             AssistantMessage::kMaxUnshownFiles));
    return message;
}

AssistantConversation AssistantConversation::withMessages(QString id, QString title, qint64 createdAt,
                                                          qint64 updatedAt, QList<AssistantMessage> messages)
{
    // Taken before the move below, which may leave `messages` empty by the time the last
    // initializer runs.
    const qint64 count = messages.size();
    return AssistantConversation{.id = std::move(id),
                                 .title = std::move(title),
                                 .createdAt = createdAt,
                                 .updatedAt = updatedAt,
                                 .messages = std::move(messages),
                                 .messageCount = count};
}

AssistantConversation AssistantConversation::copyWith(const AssistantConversationPatch& patch) const
{
    AssistantConversation copy = *this;
    if (patch.title)
        copy.title = *patch.title;
    if (patch.updatedAt)
        copy.updatedAt = *patch.updatedAt;
    // Has to stay ahead of the messageCount patch, so that an explicit count wins: 3 messages with
    // a messageCount of 40 give 40, and without it 3.
    if (patch.messages) {
        copy.messages = *patch.messages;
        copy.messageCount = copy.messages.size();
    }
    if (patch.messageCount)
        copy.messageCount = *patch.messageCount;
    if (patch.messagesLoaded)
        copy.messagesLoaded = *patch.messagesLoaded;
    if (patch.archivedAt)
        copy.archivedAt = *patch.archivedAt;
    return copy;
}

Json AssistantConversation::toJson() const
{
    Json object = Json::object();
    object["id"] = utf8Of(id);
    object["title"] = utf8Of(title);
    object["created_at"] = utf8Of(formatAssistantTime(createdAt));
    object["updated_at"] = utf8Of(formatAssistantTime(updatedAt));
    if (archivedAt)
        object["archived_at"] = utf8Of(formatAssistantTime(*archivedAt));
    // Written apart from the list, so a conversation whose messages are not loaded keeps its
    // count.
    object["message_count"] = messageCount;
    object["messages_loaded"] = messagesLoaded;
    if (historyRevision)
        object["history_revision"] = *historyRevision;
    Json list = Json::array();
    for (const AssistantMessage& message : messages)
        list.push_back(message.toJson());
    // Written even when empty, because fromJson refuses a conversation without this list.
    object["messages"] = std::move(list);
    return object;
}

// Strict except for the archive time. It checks the fields of this conversation and of each
// message, but not whether message ids repeat or belong to it; validateAssistantConversation()
// does that.
AssistantConversation AssistantConversation::fromJson(const Json& object)
{
    const Json* messages = assistantField(object, "messages");
    if (!messages || !messages->is_array())
        throw FormatError(QStringLiteral("messages must be a list"));
    AssistantConversation conversation;
    conversation.id = assistantRequiredText(object, "id");
    conversation.title = assistantRequiredText(object, "title");
    conversation.createdAt = assistantRequiredTime(object, "created_at");
    conversation.updatedAt = assistantRequiredTime(object, "updated_at");
    // A value that is not a string, is empty or does not parse as a time leaves the conversation
    // unarchived instead of refusing it.
    if (const Json* archived = assistantField(object, "archived_at"); archived && archived->is_string()) {
        const QString text = qStringOf(archived->get_ref<const std::string&>());
        if (!text.isEmpty())
            conversation.archivedAt = parseAssistantTime(text);
    }
    for (const Json& element : *messages) {
        if (!element.is_object())
            throw FormatError(QStringLiteral("messages[] must be an object"));
        conversation.messages.append(AssistantMessage::fromJson(element));
    }
    // The size of the list is the default; a stored count replaces it below and may differ from
    // the number of messages present.
    conversation.messageCount = conversation.messages.size();
    if (const Json* count = assistantField(object, "message_count"); !isAbsentOrNull(count)) {
        // The type test comes first so that 5.0 or "5" is refused before the value is read as an
        // integer.
        if (!count->is_number_integer() || assistantIntegerOf(*count) < 0)
            throw FormatError(QStringLiteral("message_count must be a non-negative int or null"));
        conversation.messageCount = assistantIntegerOf(*count);
    }
    // When the key is absent or null, the record keeps its default flag.
    if (const Json* loaded = assistantField(object, "messages_loaded"); !isAbsentOrNull(loaded))
        conversation.messagesLoaded = assistantRequiredBool(object, "messages_loaded");
    if (const Json* revision = assistantField(object, "history_revision"); !isAbsentOrNull(revision)) {
        // Revisions start at 1, so a stored 0 is refused and not taken as "no revision".
        if (!revision->is_number_integer() || assistantIntegerOf(*revision) < 1)
            throw FormatError(QStringLiteral("history_revision must be a positive int or null"));
        conversation.historyRevision = assistantIntegerOf(*revision);
    }
    return conversation;
}

// Builds a reply from an answer's parts, or raises FormatError when there is nothing to show or
// too much.
AssistantReply AssistantReply::create(QString clientMessageId, QString markdown,
                                      AssistantResultState resultState, qint64 dataAsOf,
                                      QStringList sourceLabels, QList<ArtifactDescriptorV1> artifacts,
                                      QList<AssistantDocFileV1> assistantFiles, int unshownFiles)
{
    // Each list is measured against the limit on its own, so both may be full at once.
    const bool tooMany = artifacts.size() > kMaxAttachments || assistantFiles.size() > kMaxAttachments;
    // Files that could not be shown count as content: a blank text with unshownFiles 1 is
    // accepted, while a blank text with 0 or less and no files is refused. This runs before the
    // moves below, which may empty the lists.
    const bool empty =
        isImBlank(markdown) && artifacts.isEmpty() && assistantFiles.isEmpty() && unshownFiles <= 0;
    if (tooMany || empty)
        throw FormatError(QStringLiteral("assistant reply requires markdown or up to three files"));
    return AssistantReply{.clientMessageId = std::move(clientMessageId),
                          .markdown = std::move(markdown),
                          .resultState = resultState,
                          .dataAsOf = dataAsOf,
                          .sourceLabels = std::move(sourceLabels),
                          .artifacts = std::move(artifacts),
                          .assistantFiles = std::move(assistantFiles),
                          .unshownFiles = std::clamp(unshownFiles, 0, AssistantMessage::kMaxUnshownFiles)};
}

AssistantReplyMeta AssistantReply::toMeta() const
{
    return AssistantReplyMeta{
        .resultState = resultState, .isMock = false, .dataAsOf = dataAsOf, .sourceLabels = sourceLabels};
}

// Collapses runs of white space to single spaces, trims both ends and shortens to 24 code points.
// Text of white space alone gives an empty title.
QString assistantTitleForQuestion(const QString& text)
{
    constexpr qsizetype kTitleCodePoints = 24;
    QList<uint> collapsed;
    bool inSpace = false;
    // Works on code points and not on UTF-16 units, so the cut cannot split a character stored as
    // a surrogate pair.
    for (const char32_t c : text.toUcs4()) {
        if (isImWhiteSpace(c)) {
            inSpace = true;
            continue;
        }
        // The space is added only when another character follows, which drops trailing white
        // space; the test for empty drops leading white space. "  How   are you " becomes "How are
        // you".
        if (inSpace && !collapsed.isEmpty())
            collapsed.append(U' ');
        inSpace = false;
        collapsed.append(c);
    }
    if (collapsed.size() > kTitleCodePoints) {
        // Leaves room for the ellipsis: a text of 30 code points becomes 23 plus the ellipsis, 24
        // in all.
        collapsed.resize(kTitleCodePoints - 1);
        collapsed.append(U'\u2026');
    }
    // The length is passed because the list has no terminating zero.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(collapsed.constData()), collapsed.size());
}

// Limits the text in UTF-16 units, so the result may hold fewer visible characters than the limit.
QString assistantBoundedPartialText(const QString& text)
{
    if (text.size() <= kAssistantMaxPartialTextChars)
        return text;
    qsizetype cut = kAssistantMaxPartialTextChars;
    // A high surrogate as the last unit kept has its other half just past the cut. Giving up one
    // more unit avoids ending on half a character.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

// The notice, "generation stopped" in Chinese, becomes part of the answer's text and is later
// searched for there. If the wording changes, answers that end in the old one are no longer
// recognised by assistantStoppedAnswerPartial().
const QString& assistantStoppedNotice()
{
    static const QString notice = QStringLiteral("已停止生成");
    return notice;
}

namespace {

// Shared by the function that joins text and notice and the one that splits them, so both agree on
// the exact ending.
const QString& assistantStoppedSeparator()
{
    static const QString separator = QStringLiteral("\n\n");
    return separator;
}

} // namespace

// "Hello " gives "Hello", an empty line and the notice. Partial text that is blank gives the
// notice alone, without the separator.
QString assistantStoppedAnswerText(const QString& partialText)
{
    const QString kept = partialText.trimmed();
    if (kept.isEmpty())
        return assistantStoppedNotice();
    return kept + assistantStoppedSeparator() + assistantStoppedNotice();
}

// Undoes assistantStoppedAnswerText() up to the trimmed white space: an answer made from "Hello "
// comes back as "Hello".
QString assistantStoppedAnswerPartial(const QString& markdown)
{
    const QString suffix = assistantStoppedSeparator() + assistantStoppedNotice();
    // The notice alone lacks the separator and does not match, so an empty result means either
    // that no partial text was kept or that the answer does not end in the notice.
    if (!markdown.endsWith(suffix))
        return {};
    return markdown.first(markdown.size() - suffix.size()).trimmed();
}

} // namespace vandrel
