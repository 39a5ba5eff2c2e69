/*
 * Assembles the whole management view from JSON and writes it back. Each nested part is decoded by
 * its own type, and the results are gathered in a local Fields that becomes a view only once all
 * have succeeded. An exception from a part or a member therefore passes straight through to the
 * caller.
 */
#include "records/im/im_group_management_view.h"

#include "records/im/im_record_json.h"
#include "records/im/im_room_summary.h"

#include <utility>

namespace vandrel {

ImGroupManagementView::ImGroupManagementView(Fields fields)
    : m_fields(std::move(fields))
{
}

ImGroupManagementView ImGroupManagementView::fromJson(const Json& object)
{
    Fields f;
    f.schemaVersion = reqInt(object, "schema_version");
    f.roomId = stringOrEmpty(object, "room_id");
    f.roomType = stringOrEmpty(object, "room_type");
    f.phase = stringOrEmpty(object, "phase");
    f.ownership = ImGroupOwnership::fromJson(nestedObject(object, "ownership"));
    f.caller = ImGroupCaller::fromJson(nestedObject(object, "caller"));
    f.capabilities = ImGroupCapabilities::fromJson(nestedObject(object, "capabilities"));
    // The member decoder is passed as a function pointer, so its signature must keep matching what
    // decodeList accepts.
    f.members = ImRoomSummary::decodeList(imField(object, "members"), &ImGroupManagementMember::fromJson);
    return ImGroupManagementView(std::move(f));
}

Json ImGroupManagementView::toJson() const
{
    const Fields& f = m_fields;
    // Starting from an explicit array makes a view without members write [] and not null.
    Json members = Json::array();
    for (const ImGroupManagementMember& member : f.members)
        members.push_back(member.toJson());
    Json json = Json::object();
    json["schema_version"] = f.schemaVersion;
    json["room_id"] = textJson(f.roomId);
    json["room_type"] = textJson(f.roomType);
    json["phase"] = textJson(f.phase);
    json["ownership"] = f.ownership.toJson();
    json["caller"] = f.caller.toJson();
    json["capabilities"] = f.capabilities.toJson();
    json["members"] = std::move(members);
    return json;
}

} // namespace vandrel
