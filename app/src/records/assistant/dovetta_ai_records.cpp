/*
 * Checks the JSON of the assistant API and turns it into the assistant's own records. The small
 * helpers treat a missing or mistyped member as none or empty and leave the verdict to the
 * readers, which refuse the whole element when a field they need is absent. Replies and history
 * messages share the artifact decoding and its count of dropped entries, so an answer whose
 * artifacts were all dropped still counts as having content. No state is kept between calls.
 */
#include "records/assistant/dovetta_ai_records.h"

#include "base/log/log.h"
#include "records/assistant/assistant_contract.h"
#include "records/assistant/assistant_time.h"
#include "records/json_input.h"

#include <QRegularExpression>

#include <cmath>

namespace vandrel {

namespace {

const QString kDovettaArtifactLogTag = QStringLiteral("assistant-artifact");

// Being noreturn, it lets the readers dereference an optional or pointer right after the check
// that calls it.
[[noreturn]] void refuseDovettaAnswer() { throw AssistantException(AssistantErrorKind::badResponse, false); }

// The result points into `object`, which must outlive it. A key that is present with a JSON null
// gives a pointer, not nullptr, so the callers still test the type.
const Json* dovettaMember(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> dovettaTrimmedText(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value->get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Unlike dovettaTrimmedText, this does not tell a missing text from a blank one; it serves fields
// that may be blank when artifacts make up for it.
QString dovettaTextOrEmpty(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    return QString::fromStdString(value->get<std::string>()).trimmed();
}

// The lowest value taken is the caller's `minimum`: 0 for a turn count, 1 for a history revision.
// Numbers written with a fraction are not taken, even 3.0.
std::optional<qint64> dovettaPositiveInteger(const Json* value, qint64 minimum)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // The upper bound is tested before the cast, because a larger unsigned value would not fit
        // in a qint64.
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()) || qint64(number) < minimum)
            return std::nullopt;
        return qint64(number);
    }
    if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        if (number < minimum)
            return std::nullopt;
        return qint64(number);
    }
    return std::nullopt;
}

} // namespace

bool isDovettaConversationId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return pattern.match(id).hasMatch();
}

Json readDovettaEnvelope(const std::optional<QString>& body)
{
    if (!body)
        refuseDovettaAnswer();
    const std::optional<Json> parsed = parseOutsideJson(*body);
    if (!parsed || !parsed->is_object())
        refuseDovettaAnswer();
    const Json* code = dovettaMember(*parsed, "code");
    const Json* data = dovettaMember(*parsed, "data");
    if (code == nullptr || !code->is_number() || *code != 0 || data == nullptr || !data->is_object())
        refuseDovettaAnswer();
    // Returned as a copy, since `data` points into `parsed`, which ends with this call.
    return *data;
}

std::optional<qint64> readDovettaTime(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_string())
        return parseAssistantTime(QString::fromStdString(value->get<std::string>()));
    if (!value->is_number())
        return std::nullopt;
    // Milliseconds within what a date can hold (about 273,000 years either side of 1970), so
    // the count in microseconds cannot overflow.
    constexpr double kMaxDovettaMillis = 8.64e15;
    const double millis = std::trunc(value->get<double>());
    // This must come before the cast to qint64, which is undefined for a double out of range. The
    // bound lies below 2^53, so whole milliseconds within it are exact as doubles; a fraction has
    // been cut, so 1500.9 becomes 1500 and then 1500000 microseconds.
    if (!std::isfinite(millis) || std::fabs(millis) > kMaxDovettaMillis)
        return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return qint64(value->get<std::int64_t>()) * 1000;
    return qint64(millis) * 1000;
}

QList<ArtifactDescriptorV1> readDovettaArtifacts(const Json* value, int* unshown)
{
    if (value == nullptr)
        return {};
    // The report handed to decodeList refers back to this counter, so the counter has to live
    // until decoding is done, and its count is read after that.
    AssistantUnshownFileCount dropped;
    QList<ArtifactDescriptorV1> artifacts = ArtifactDescriptorV1::decodeList(
        *value, dropped.artifactReport([](int index, ArtifactDecodeFailure failure) {
            Log::w(kDovettaArtifactLogTag, QStringLiteral("dropped invalid Dovetta artifact at index %1 (%2)")
                                               .arg(index)
                                               .arg(artifactEnumNameText(failure)));
        }));
    // False because no documents are read here, so lost artifacts count. When `value` is null the
    // function has already returned and `*unshown` is untouched; callers therefore start it at 0.
    if (unshown)
        *unshown = dropped.count(false);
    return artifacts;
}

std::optional<QString> dovettaEventConversation(const Json& data)
{
    return dovettaTrimmedText(dovettaMember(data, "conversationId"));
}

DovettaReplyEvent readDovettaReplyEvent(const Json& data, qint64 nowMicros)
{
    DovettaReplyEvent event;
    event.reply.text = dovettaTextOrEmpty(dovettaMember(data, "text"));
    event.reply.artifacts = readDovettaArtifacts(dovettaMember(data, "artifacts"), &event.reply.unshownFiles);
    if (event.reply.text.isEmpty() && event.reply.artifacts.isEmpty() && event.reply.unshownFiles == 0)
        refuseDovettaAnswer();
    const Json* token = dovettaMember(data, "contextToken");
    if (token == nullptr || !token->is_string())
        refuseDovettaAnswer();
    const QString tokenText = QString::fromStdString(token->get<std::string>());
    // The message id is what follows the last colon, so "a:b:42" gives "42". A token without a
    // colon, or ending in one, holds no id and is refused.
    const qsizetype colon = tokenText.lastIndexOf(u':');
    if (colon < 0 || colon + 1 >= tokenText.size())
        refuseDovettaAnswer();
    event.messageId = tokenText.mid(colon + 1);
    // A reply is kept even when its time cannot be read, whereas the list readers below refuse an
    // element without a readable creation time.
    event.reply.at = readDovettaTime(dovettaMember(data, "at")).value_or(nowMicros);
    return event;
}

QString readDovettaMessageId(const Json& data)
{
    const std::optional<QString> id = dovettaTrimmedText(dovettaMember(data, "messageId"));
    if (!id)
        refuseDovettaAnswer();
    return *id;
}

AssistantConversation readDovettaConversation(const Json& element)
{
    if (!element.is_object())
        refuseDovettaAnswer();
    const std::optional<QString> id = dovettaTrimmedText(dovettaMember(element, "id"));
    if (!id || !isDovettaConversationId(*id))
        refuseDovettaAnswer();
    const std::optional<qint64> turns = dovettaPositiveInteger(dovettaMember(element, "turnCount"), 0);
    // The cap leaves room for the doubling below, where a turn counts as two messages: 7 turns
    // give 14.
    if (!turns || *turns > std::numeric_limits<qint64>::max() / 2)
        refuseDovettaAnswer();
    const std::optional<QString> title = dovettaTrimmedText(dovettaMember(element, "title"));
    if (!title)
        refuseDovettaAnswer();
    const std::optional<qint64> createdAt = readDovettaTime(dovettaMember(element, "createdAt"));
    const std::optional<qint64> lastActiveAt = readDovettaTime(dovettaMember(element, "lastActiveAt"));
    if (!createdAt || !lastActiveAt)
        refuseDovettaAnswer();
    // The older key wins whenever it is present, even with a value that is not taken.
    const Json* revision = dovettaMember(element, "history_revision");
    if (revision == nullptr)
        revision = dovettaMember(element, "historyRevision");

    AssistantConversation conversation;
    conversation.id = *id;
    conversation.title = *title;
    conversation.createdAt = *createdAt;
    conversation.updatedAt = *lastActiveAt;
    conversation.messageCount = *turns * 2;
    // The element supplies just the count, so `messages` stays empty and this flag tells that
    // state from a conversation that has none.
    conversation.messagesLoaded = false;
    // A missing, mistyped or zero revision becomes none and does not refuse the conversation.
    conversation.historyRevision = dovettaPositiveInteger(revision, 1);
    return conversation;
}

AssistantMessage readDovettaMessage(const Json& element, const QString& conversationId)
{
    if (!element.is_object())
        refuseDovettaAnswer();
    const Json* role = dovettaMember(element, "role");
    if (role == nullptr || !role->is_string())
        refuseDovettaAnswer();
    const std::string roleName = role->get<std::string>();
    // The match is exact, so the choice of role further down can treat whatever is not "user" as
    // the assistant.
    if (roleName != "user" && roleName != "assistant")
        refuseDovettaAnswer();
    const std::optional<qint64> createdAt = readDovettaTime(dovettaMember(element, "createdAt"));
    if (!createdAt)
        refuseDovettaAnswer();
    const QString text = dovettaTextOrEmpty(dovettaMember(element, "text"));
    int unshown = 0;
    QList<ArtifactDescriptorV1> artifacts =
        readDovettaArtifacts(dovettaMember(element, "artifacts"), &unshown);
    if (text.isEmpty() && artifacts.isEmpty() && unshown == 0)
        refuseDovettaAnswer();
    const std::optional<QString> id = dovettaTrimmedText(dovettaMember(element, "id"));
    if (!id)
        refuseDovettaAnswer();

    AssistantMessage message;
    message.id = *id;
    message.conversationId = conversationId;
    message.role = roleName == "user" ? AssistantMessageRole::user : AssistantMessageRole::assistant;
    message.markdown = text;
    message.status = AssistantMessageStatus::completed;
    message.createdAt = *createdAt;
    message.artifacts = std::move(artifacts);
    message.unshownFiles = unshown;
    // A user's message gets no reply details. For an answer, the creation time also serves as the
    // time of its data.
    if (message.role == AssistantMessageRole::assistant)
        message.replyMeta = AssistantReplyMeta{AssistantResultState::success, false, *createdAt,
                                               QStringList{QString::fromLatin1(kDovettaSourceLabel)}};
    return message;
}

} // namespace vandrel
