/*
 * Decodes room messages and their nested records from JSON, encodes them again, and derives the
 * texts that rows and the room list show. ImMessage::fromJson reads the message type and the
 * restricted flag first, hands nested values to their own decoders, and finally parses an agent
 * envelope into the message's memo. It also notes which optional keys were present, and toJson
 * relies on those flags. For a preview, previewText picks one text by restriction, type and link,
 * then cuts it to the bound. Code that changes an agent message's content should call
 * rememberAgentText again, or each read parses the envelope anew.
 */
#include "records/im/im_message.h"

#include "records/im/im_preview_text.h"
#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

namespace {

// An empty list gives an empty JSON array, not null.
template <typename T> Json arrayOf(const QList<T>& records)
{
    Json array = Json::array();
    for (const T& record : records)
        array.push_back(record.toJson());
    return array;
}

// The result refers to one of the two arguments, so the fallback must live as long as the result
// is used.
const Json& valueOr(const Json* value, const Json& fallback) { return value != nullptr ? *value : fallback; }

// The whole one-line text of a message, before the preview's bound.
QString imUnboundedPreviewText(const ImMessage& message)
{
    // Tested before anything else, so no part of a withheld message's content reaches the preview.
    if (message.restricted)
        return QStringLiteral("[内容不可见]");
    if (message.msgType == QLatin1String("file")) {
        const std::optional<ImArtifactEnvelope> envelope = message.artifactEnvelope();
        if (!envelope)
            return QStringLiteral("[不支持的消息]");
        if (const auto& descriptor = envelope->descriptor)
            return imMediaCompactSummary(ImMediaPresentationKind::file, descriptor->name);
        // The facts are read without a test: an envelope that has no descriptor must carry them.
        return imMediaCompactSummary(envelope->facts->kind, envelope->facts->name);
    }
    if (message.msgType == QLatin1String("forward_bundle"))
        return imForwardBundlePreviewText(message.content);
    // Tested before the plain text, which would otherwise show the link itself.
    if (message.linkPresentation())
        return QStringLiteral("分享链接");
    return imTrimmed(message.displayText());
}

} // namespace

// --- ImMention -------------------------------------------------------------------------------

ImMention ImMention::fromJson(const Json& object)
{
    return ImMention{stringOrEmpty(object, "kind"), stringOrEmpty(object, "id"),
                     stringOrNull(object, "display")};
}

Json ImMention::toJson() const
{
    Json json = Json::object();
    json["kind"] = utf8Of(kind);
    json["id"] = utf8Of(id);
    if (display)
        json["display"] = utf8Of(*display);
    return json;
}

// --- ImReplyRef ------------------------------------------------------------------------------

std::optional<ImReplyRef> ImReplyRef::tryFromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    return fromJson(value);
}

ImReplyRef ImReplyRef::fromJson(const Json& object)
{
    // The values follow the field order of the struct. The last three are all booleans, so a swap
    // would compile unnoticed; the very last records that the key was there, not what it held.
    return ImReplyRef{reqInt(object, "msg_id"),
                      reqInt(object, "room_seq"),
                      stringOrEmpty(object, "sender_principal"),
                      stringOrEmpty(object, "sender_display"),
                      stringOrEmpty(object, "excerpt"),
                      trueOnly(object, "excerpt_restricted"),
                      trueOnly(object, "excerpt_recalled"),
                      imField(object, "excerpt_recalled") != nullptr};
}

Json ImReplyRef::toJson() const
{
    Json json = Json::object();
    json["msg_id"] = msgId;
    json["room_seq"] = roomSeq;
    json["sender_principal"] = utf8Of(senderPrincipal);
    json["sender_display"] = utf8Of(senderDisplay);
    json["excerpt"] = utf8Of(excerpt);
    json["excerpt_restricted"] = excerptRestricted;
    // A key received as false is written back as false. A reference that came without the key
    // gains it once asRecalled has set the flag.
    if (hasExcerptRecalledKey || excerptRecalled)
        json["excerpt_recalled"] = excerptRecalled;
    return json;
}

ImReplyRef ImReplyRef::asRecalled() const
{
    // Works on a copy, so the reference held by the original message keeps its excerpt.
    ImReplyRef recalled = *this;
    recalled.excerpt = QString();
    recalled.excerptRecalled = true;
    return recalled;
}

// --- ImVoiceTranscript -----------------------------------------------------------------------

std::optional<ImVoiceTranscript> ImVoiceTranscript::tryFromProjection(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    QString status = stringOrEmpty(value, "status");
    if (status.isEmpty())
        return std::nullopt;
    return ImVoiceTranscript{std::move(status), stringOrEmpty(value, "text")};
}

Json ImVoiceTranscript::toJson() const
{
    Json json = Json::object();
    json["status"] = utf8Of(status);
    json["text"] = utf8Of(text);
    return json;
}

// --- ImBundlePreview -------------------------------------------------------------------------

QList<ImBundlePreview> ImBundlePreview::decodeList(const Json* value)
{
    QList<ImBundlePreview> previews;
    if (value == nullptr || !value->is_array())
        return previews;
    for (const Json& entry : *value) {
        // The bound counts kept previews, not entries: of five entries with a blank second one,
        // the first, third and fourth are kept and the fifth is never looked at.
        if (previews.size() >= kMaxPreviews)
            break;
        const Json* name = imField(entry, "sender_display_name");
        const Json* summary = imField(entry, "summary");
        if (name == nullptr || summary == nullptr || !name->is_string() || !summary->is_string())
            continue;
        ImBundlePreview preview{imTrimmed(stringOrEmptyValue(name)), imTrimmed(stringOrEmptyValue(summary))};
        // Tested after trimming, so a name or summary made only of spaces drops the entry.
        if (!preview.senderDisplayName.isEmpty() && !preview.summary.isEmpty())
            previews.append(std::move(preview));
    }
    return previews;
}

Json ImBundlePreview::toJson() const
{
    Json json = Json::object();
    json["sender_display_name"] = utf8Of(senderDisplayName);
    json["summary"] = utf8Of(summary);
    return json;
}

QString imForwardBundlePreviewText(const std::optional<QString>& content)
{
    const QString trimmed = imTrimmed(content.value_or(QString()));
    // Only the first character is looked at, so an ordinary text such as "[ok] done" also gives
    // the placeholder, while "  hello " gives "hello".
    if (trimmed.isEmpty() || trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        return QStringLiteral("[聊天记录]");
    return trimmed;
}

// --- ImMessage: the wire form ----------------------------------------------------------------

ImMessage ImMessage::fromJson(const Json& object)
{
    // A null Json that stands in for a missing key, so the decoders below get a value that is not
    // an object. It is static because valueOr hands out a reference to it.
    static const Json kAbsent;
    ImMessage m;
    // These two steer how the rest is read.
    m.msgType = stringOrEmpty(object, "msg_type");
    m.restricted = trueOnly(object, "restricted");

    m.roomSeq = reqInt(object, "room_seq");
    m.senderRole = stringOrEmpty(object, "sender_role");
    m.createdAt = stringOrEmpty(object, "created_at");
    m.msgId = optInt(object, "msg_id");
    m.roomId = strictString(object, "room_id");
    m.senderPrincipal = strictString(object, "sender_principal");
    m.content = strictString(object, "content");
    m.sensitivity = strictString(object, "sensitivity");
    m.source = strictString(object, "source");
    m.sourceTs = optInt(object, "source_ts");
    m.sourceSeq = optInt(object, "source_seq");

    m.mentions = objectList<ImMention>(object, "mentions", &ImMention::fromJson);
    // The previews quote chat text, so a restricted message keeps none even when the key was sent.
    if (!m.restricted && m.msgType == QLatin1String("forward_bundle"))
        m.bundlePreview = ImBundlePreview::decodeList(imField(object, "bundle_preview"));

    const Json* managementEvent = imField(object, "management_event");
    // Set even for a restricted message, whose event is not decoded; toJson then still writes the
    // key, without an event.
    m.hasManagementEventKey = managementEvent != nullptr;
    if (!m.restricted && managementEvent != nullptr)
        m.managementEvent = ImManagementEvent::tryFromJson(*managementEvent);

    // Decoded for restricted messages too; the quote carries its own restricted flag for its
    // excerpt.
    m.reply = ImReplyRef::tryFromJson(valueOr(imField(object, "reply"), kAbsent));

    const Json* system = imField(object, "system");
    m.hasSystemKey = system != nullptr;
    m.system = ImSystemProjections::fromSystem(valueOr(system, kAbsent), m.restricted);

    const Json* recalled = imField(object, "recalled");
    m.hasRecalledKey = recalled != nullptr;
    // Needs msgId and roomSeq, so it must stay below their reads. A message without an id passes
    // 0.
    m.recalled = ImRecallInfo::tryFromProjection(valueOr(recalled, kAbsent), m.msgId.value_or(0), m.roomSeq);

    if (!m.restricted)
        m.voiceTranscript =
            ImVoiceTranscript::tryFromProjection(valueOr(imField(object, "voice_transcript"), kAbsent));

    const Json* listened = imField(object, "listened");
    // Any value but a boolean leaves the field null, meaning unknown.
    if (listened != nullptr && listened->is_boolean())
        m.listened = listened->get<bool>();
    m.corrId = strictString(object, "corr_id");
    m.policyVersion = stringOrEmpty(object, "policy_version");
    // Must come after msgType and content are read: the first decides whether there is anything to
    // parse, and the second is the text the memo is tied to.
    m.rememberAgentText();
    return m;
}

Json ImMessage::toJson() const
{
    Json json = Json::object();
    json["room_seq"] = roomSeq;
    json["sender_role"] = textJson(senderRole);
    json["msg_type"] = textJson(msgType);
    json["created_at"] = textJson(createdAt);
    json["msg_id"] = optionalIntJson(msgId);
    json["room_id"] = optionalTextJson(roomId);
    json["sender_principal"] = optionalTextJson(senderPrincipal);
    json["content"] = optionalTextJson(content);
    json["sensitivity"] = optionalTextJson(sensitivity);
    json["source"] = optionalTextJson(source);
    json["source_ts"] = optionalIntJson(sourceTs);
    json["source_seq"] = optionalIntJson(sourceSeq);
    json["mentions"] = arrayOf(mentions);
    // An empty list leaves the key out, even if an empty array was received; "mentions" above is
    // written either way.
    if (!bundlePreview.isEmpty())
        json["bundle_preview"] = arrayOf(bundlePreview);
    // The flag covers a received key that gave no event; the second test covers an event set in
    // code on a message that was never decoded. The system and recalled keys below follow the same
    // rule.
    if (hasManagementEventKey || managementEvent)
        json["management_event"] = optionalRecordJson(managementEvent);
    json["reply"] = optionalRecordJson(reply);
    if (hasSystemKey || !system.isEmpty())
        json["system"] = system.toJson();
    if (hasRecalledKey || recalled)
        json["recalled"] = recalled ? recalled->toProjectionJson() : Json(nullptr);
    json["voice_transcript"] = optionalRecordJson(voiceTranscript);
    json["listened"] = optionalBoolJson(listened);
    json["corr_id"] = optionalTextJson(corrId);
    json["restricted"] = restricted;
    json["policy_version"] = textJson(policyVersion);
    return json;
}

// --- ImMessage: derived values ---------------------------------------------------------------

std::optional<PrincipalKind> ImMessage::senderKind() const
{
    if (!senderPrincipal)
        return std::nullopt;
    return principalKindOf(*senderPrincipal);
}

RoleKind ImMessage::senderRoleKind() const { return roleKindOf(senderRole); }

qint64 ImMessage::createdAtEpochSeconds() const { return epochSecondsOf(createdAt); }

bool ImMessage::isAgentEnvelope() const { return msgType == QLatin1String("agent"); }

void ImAgentTextMemo::fill(const std::optional<QString>& content, std::optional<QString> text)
{
    // Tells a kept failure from an empty memo: a malformed envelope is stored with a null text,
    // and this flag is what shows that it was already tried.
    m_filled = true;
    m_source = content;
    m_text = std::move(text);
}

// The returned pointer leads into the memo itself, so it must not be kept past the next fill or
// the life of the message.
const std::optional<QString>* ImAgentTextMemo::find(const std::optional<QString>& content) const
{
    if (!m_filled || content.has_value() != m_source.has_value())
        return nullptr;
    // Both contents are absent here, which counts as a match.
    if (!content)
        return &m_text;
    // The same buffer is the same text (a change to the content detaches it from the one
    // kept here); a different buffer of equal text is compared, far cheaper than a parse.
    if (content->constData() == m_source->constData() && content->size() == m_source->size())
        return &m_text;
    return *content == *m_source ? &m_text : nullptr;
}

// For other message types an earlier memo is left as it is, which does no harm because
// decodedAgentText checks the type before asking the memo. A failed parse is stored as well, so a
// malformed envelope is not parsed again for each row.
void ImMessage::rememberAgentText()
{
    if (!isAgentEnvelope())
        return;
    const std::optional<ImAgentEnvelope> envelope = ImAgentEnvelope::tryDecode(content);
    agentTextMemo.fill(content, envelope ? std::optional<QString>(envelope->text) : std::nullopt);
}

std::optional<QString> ImMessage::decodedAgentText() const
{
    if (!isAgentEnvelope())
        return std::nullopt;
    // There are two kinds of null here: a null pointer means nothing is kept for this content and
    // leads to a parse, while a pointer to an empty optional means the envelope is known to be
    // malformed and ends the call.
    if (const std::optional<QString>* kept = agentTextMemo.find(content))
        return *kept;
    // This result is not stored, since the method is const; until rememberAgentText runs, each
    // call for a changed content parses again.
    const std::optional<ImAgentEnvelope> envelope = ImAgentEnvelope::tryDecode(content);
    if (!envelope)
        return std::nullopt;
    return envelope->text;
}

QString ImMessage::displayText() const
{
    if (!content)
        return QString();
    if (!isAgentEnvelope())
        return *content;
    // A malformed envelope falls back to the raw content, so the row shows its source text rather
    // than nothing.
    return decodedAgentText().value_or(*content);
}

QString imPreviewPrefix(const QString& text)
{
    if (text.size() <= kImPreviewMaxLength)
        return text;
    qsizetype cut = kImPreviewMaxLength;
    // A character outside the basic plane takes two UTF-16 units. If the last unit kept is the
    // first half of such a pair, the cut moves back by one: with a bound of 10 and an emoji in
    // units 9 and 10, counted from 0, the result has 9 units and no broken half.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

// The text is trimmed before it is cut, so leading spaces do not use up the bound.
QString ImMessage::previewText() const { return imPreviewPrefix(imUnboundedPreviewText(*this)); }

std::optional<ImLinkPresentation> ImMessage::linkPresentation() const
{
    // Only a plain text message can be a link, and its content is its display text as it
    // stands: an agent's envelope is not parsed to be turned down.
    return projectImLink(!mentions.isEmpty(), msgType, recalled.has_value(), restricted,
                         content.value_or(QString()));
}

std::optional<ImArtifactEnvelope> ImMessage::artifactEnvelope() const
{
    // Checked here so that callers need not do it themselves: the content of a restricted or
    // recalled file message is never parsed.
    if (restricted || recalled || msgType != QLatin1String("file"))
        return std::nullopt;
    return ImArtifactEnvelope::fromContent(content);
}

} // namespace vandrel
