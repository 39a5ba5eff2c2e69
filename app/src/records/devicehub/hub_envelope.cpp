/*
 * Converts hub frames between text, JSON and Envelope values. An incoming text goes through
 * parseFrame, which parses it and hands the object to fromJson; an outgoing envelope goes through
 * toJson and then toFrameText. The payload is carried as a raw object, and payloadField gives
 * access to its single values. Stamp and hello have the same pair of conversions.
 */
#include "records/devicehub/hub_envelope.h"

#include "base/errors.h"
#include "records/devicehub/hub_wire_fields.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

namespace vandrel {

StampedMeta StampedMeta::fromJson(const Json& json)
{
    hubwire::requireObject(json, "stamped_meta");
    return StampedMeta{
        .requesterUserId = hubwire::optText(json, "requester_user_id").value_or(QString()),
        .hubReceivedTs = hubwire::reqInt(json, "hub_received_ts"),
        .stampV = hubwire::reqInt(json, "stamp_v"),
    };
}

Json StampedMeta::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "requester_user_id", requesterUserId);
    json["hub_received_ts"] = hubReceivedTs;
    json["stamp_v"] = stampV;
    return json;
}

HelloPayload HelloPayload::fromJson(const Json& json)
{
    hubwire::requireObject(json, "hello");
    return HelloPayload{
        .role = hubwire::reqText(json, "role"),
        .token = hubwire::reqText(json, "token"),
        .userId = hubwire::reqText(json, "user_id"),
    };
}

Json HelloPayload::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "role", role);
    hubwire::putText(json, "token", token);
    hubwire::putText(json, "user_id", userId);
    return json;
}

Envelope Envelope::fromJson(const Json& json)
{
    hubwire::requireObject(json, "envelope");
    Envelope envelope{
        .deviceId = hubwire::reqText(json, "device_id"),
        .sessionId = hubwire::optText(json, "session_id"),
        .kind = hubwire::reqText(json, "kind"),
        .seq = hubwire::reqInt(json, "seq"),
        .corrId = hubwire::optText(json, "corr_id"),
        .ts = hubwire::reqInt(json, "ts"),
        .payload = hubwire::optObject(json, "payload"),
        .stampedMeta = std::nullopt,
    };
    // The stamp is decoded after the other fields. A stamp object that breaks a rule throws and so
    // refuses the whole frame, even if the rest was valid.
    if (const std::optional<Json> stamp = hubwire::optObject(json, "stamped_meta"))
        envelope.stampedMeta = StampedMeta::fromJson(*stamp);
    return envelope;
}

// Text that is not JSON and JSON that is not an object, such as [1], get separate messages; both
// are FormatErrors, so callers need one handler.
Envelope Envelope::parseFrame(const QString& text)
{
    const std::optional<Json> json = parseOutsideJson(text);
    if (!json)
        throw FormatError(QStringLiteral("device hub frame is not JSON"));
    if (!json->is_object())
        throw FormatError(QStringLiteral("device hub frame is not an object"));
    return fromJson(*json);
}

Json Envelope::toJson() const
{
    Json json = Json::object();
    hubwire::putText(json, "device_id", deviceId);
    hubwire::putText(json, "kind", kind);
    json["seq"] = seq;
    json["ts"] = ts;
    hubwire::putOptText(json, "session_id", sessionId);
    hubwire::putOptText(json, "corr_id", corrId);
    if (payload)
        json["payload"] = *payload;
    if (stampedMeta)
        json["stamped_meta"] = stampedMeta->toJson();
    return json;
}

// dump() without arguments gives compact JSON without line breaks.
QString Envelope::toFrameText() const { return qStringOf(toJson().dump()); }

// A frame without a payload gives nullptr, just like a missing key. Treat the pointer as borrowed
// from this envelope and do not keep it once the envelope changes or is gone.
const Json* Envelope::payloadField(const char* key) const
{
    return payload ? hubwire::field(*payload, key) : nullptr;
}

} // namespace vandrel
