/*
 * Copies a terminal receipt between its JSON object and one Fields value. fromJson reads each key
 * into a local Fields and moves it through the constructor, and toJson writes the same keys back
 * from m_fields. A new field needs a line in both, or it is lost on a round trip.
 */
#include "records/im/im_terminal_receipt.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImTerminalReceipt::ImTerminalReceipt(Fields fields)
    : m_fields(std::move(fields))
{
}

ImTerminalReceipt ImTerminalReceipt::fromJson(const Json& object)
{
    Fields f;
    f.schemaVersion = reqInt(object, "schema_version");
    f.terminalEventId = stringOrEmpty(object, "terminal_event_id");
    f.roomId = stringOrEmpty(object, "room_id");
    f.kind = stringOrEmpty(object, "kind");
    f.membershipEpoch = reqInt(object, "membership_epoch");
    f.actor = ImPrincipalSnapshot::fromJson(nestedObject(object, "actor"));
    f.occurredAt = stringOrEmpty(object, "occurred_at");
    f.leaveSeq = reqInt(object, "leave_seq");
    // Read as optional, unlike the other texts: null means not yet acknowledged, a state an empty
    // string would blur.
    f.ackedAt = stringOrNull(object, "acked_at");
    return ImTerminalReceipt(std::move(f));
}

Json ImTerminalReceipt::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    json["schema_version"] = f.schemaVersion;
    json["terminal_event_id"] = textJson(f.terminalEventId);
    json["room_id"] = textJson(f.roomId);
    json["kind"] = textJson(f.kind);
    json["membership_epoch"] = f.membershipEpoch;
    json["actor"] = f.actor.toJson();
    json["occurred_at"] = textJson(f.occurredAt);
    json["leave_seq"] = f.leaveSeq;
    json["acked_at"] = optionalTextJson(f.ackedAt);
    return json;
}

} // namespace vandrel
