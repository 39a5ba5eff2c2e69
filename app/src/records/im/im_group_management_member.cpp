/*
 * Converts one row of the member list between JSON and a Fields struct. Decoding fills a local
 * Fields and wraps it only at the end, so an integer that raises leaves no partial member. The
 * nested actions are handed to ImGroupMemberActions in both directions.
 */
#include "records/im/im_group_management_member.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImGroupManagementMember::ImGroupManagementMember(Fields fields)
    : m_fields(std::move(fields))
{
}

ImGroupManagementMember ImGroupManagementMember::fromJson(const Json& object)
{
    Fields f;
    f.principal = stringOrEmpty(object, "principal");
    f.displayNameSnapshot = stringOrEmpty(object, "display_name_snapshot");
    f.avatarSnapshot = stringOrEmpty(object, "avatar_snapshot");
    f.groupRole = stringOrEmpty(object, "group_role");
    f.membershipEpoch = reqInt(object, "membership_epoch");
    f.joinSeq = reqInt(object, "join_seq");
    // Kept optional so that a missing sequence stays distinct from a real 0; the epoch and join
    // sequence above have no such empty state.
    f.leaveSeq = optInt(object, "leave_seq");
    f.actions = ImGroupMemberActions::fromJson(nestedObject(object, "actions"));
    return ImGroupManagementMember(std::move(f));
}

Json ImGroupManagementMember::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    json["principal"] = textJson(f.principal);
    json["display_name_snapshot"] = textJson(f.displayNameSnapshot);
    json["avatar_snapshot"] = textJson(f.avatarSnapshot);
    json["group_role"] = textJson(f.groupRole);
    json["membership_epoch"] = f.membershipEpoch;
    json["join_seq"] = f.joinSeq;
    // The key is written even without a value, so the object has the same 8 keys for each member.
    json["leave_seq"] = optionalIntJson(f.leaveSeq);
    json["actions"] = f.actions.toJson();
    return json;
}

} // namespace vandrel
