// The wire form of ImMessage: lenient field-by-field decoding and the encoder that writes
// the same keys back.
#include "records/im/im_message.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

namespace {

// An empty list gives an empty JSON array, not null, because the array exists before the loop
// runs.
template <typename T>
Json arrayOf(const QList<T>& records)
{
    Json array = Json::array();
    for (const T& record : records)
        array.push_back(record.toJson());
    return array;
}

// Lets a missing member pass through the same decoder as a present one. The result is a reference,
// so the fallback must outlive its use; fromJson passes a static.
const Json& valueOr(const Json* value, const Json& fallback)
{
    return value != nullptr ? *value : fallback;
}

} // namespace

ImMessage ImMessage::fromJson(const Json& object)
{
    // A default-built Json is null and so not an object, which makes the try decoders for the
    // reply and the recall return none for a missing key.
    static const Json kAbsent;
    ImMessageFields f;
    // These two steer how the rest is read.
    f.msgType = stringOrEmpty(object, "msg_type");
    // Must be read before the parts below: it keeps the bundle preview, management event and voice
    // transcript from being decoded, and is handed to the system decoder.
    f.restricted = trueOnly(object, "restricted");

    f.roomSeq = reqInt(object, "room_seq");
    f.senderRole = stringOrEmpty(object, "sender_role");
    f.createdAt = stringOrEmpty(object, "created_at");
    f.msgId = optInt(object, "msg_id");
    f.roomId = strictString(object, "room_id");
    f.senderPrincipal = strictString(object, "sender_principal");
    f.content = strictString(object, "content");
    f.sensitivity = strictString(object, "sensitivity");
    f.source = strictString(object, "source");
    f.sourceTs = optInt(object, "source_ts");
    f.sourceSeq = optInt(object, "source_seq");

    f.mentions = objectList<ImMention>(object, "mentions", &ImMention::fromJson);
    if (!f.restricted && f.msgType == QLatin1String("forward_bundle"))
        f.bundlePreview = ImBundlePreview::decodeList(imField(object, "bundle_preview"));

    const Json* managementEvent = imField(object, "management_event");
    // Presence is kept apart from the decoded value. When the message is restricted, or the value
    // does not decode, toJson still writes the key, as null.
    f.hasManagementEventKey = managementEvent != nullptr;
    if (!f.restricted && managementEvent != nullptr)
        f.managementEvent = ImManagementEvent::tryFromJson(*managementEvent);

    f.reply = ImReplyRef::tryFromJson(valueOr(imField(object, "reply"), kAbsent));

    const Json* system = imField(object, "system");
    f.hasSystemKey = system != nullptr;
    f.system = ImSystemProjections::fromSystem(valueOr(system, kAbsent), f.restricted);

    const Json* recalled = imField(object, "recalled");
    f.hasRecalledKey = recalled != nullptr;
    // The projection does not name its target, so the message's own id and sequence number are
    // passed in and must already be read. Without a msg_id the target id becomes 0, which
    // ImRecallInfo::valid() refuses, and no recall is kept.
    f.recalled = ImRecallInfo::tryFromProjection(valueOr(recalled, kAbsent), f.msgId.value_or(0), f.roomSeq);

    if (!f.restricted)
        f.voiceTranscript = ImVoiceTranscript::tryFromProjection(valueOr(imField(object, "voice_transcript"), kAbsent));

    const Json* listened = imField(object, "listened");
    // A value that is not a boolean leaves the field unset, not false, and toJson then writes
    // null.
    if (listened != nullptr && listened->is_boolean())
        f.listened = listened->get<bool>();
    f.corrId = strictString(object, "corr_id");
    f.policyVersion = stringOrEmpty(object, "policy_version");
    return ImMessage(std::move(f));
}

Json ImMessage::toJson() const
{
    const ImMessageFields& f = m_fields;
    Json json = Json::object();
    json["room_seq"] = f.roomSeq;
    json["sender_role"] = textJson(f.senderRole);
    json["msg_type"] = textJson(f.msgType);
    json["created_at"] = textJson(f.createdAt);
    json["msg_id"] = optionalIntJson(f.msgId);
    json["room_id"] = optionalTextJson(f.roomId);
    json["sender_principal"] = optionalTextJson(f.senderPrincipal);
    json["content"] = optionalTextJson(f.content);
    json["sensitivity"] = optionalTextJson(f.sensitivity);
    json["source"] = optionalTextJson(f.source);
    json["source_ts"] = optionalIntJson(f.sourceTs);
    json["source_seq"] = optionalIntJson(f.sourceSeq);
    json["mentions"] = arrayOf(f.mentions);
    if (!f.bundlePreview.isEmpty())
        json["bundle_preview"] = arrayOf(f.bundlePreview);
    // The flag covers a key that was received without a usable value; the second test covers a
    // record that is set while the flag is not.
    if (f.hasManagementEventKey || f.managementEvent)
        json["management_event"] = optionalRecordJson(f.managementEvent);
    json["reply"] = optionalRecordJson(f.reply);
    if (f.hasSystemKey || !f.system.isEmpty())
        json["system"] = f.system.toJson();
    // The projection form leaves out the target ids, matching fromJson, which takes them from
    // msg_id and room_seq.
    if (f.hasRecalledKey || f.recalled)
        json["recalled"] = f.recalled ? f.recalled->toProjectionJson() : Json(nullptr);
    json["voice_transcript"] = optionalRecordJson(f.voiceTranscript);
    json["listened"] = optionalBoolJson(f.listened);
    json["corr_id"] = optionalTextJson(f.corrId);
    json["restricted"] = f.restricted;
    json["policy_version"] = textJson(f.policyVersion);
    return json;
}

} // namespace vandrel
