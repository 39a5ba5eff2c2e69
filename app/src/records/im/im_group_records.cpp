/*
 * Decodes the group management reply into nested structs and encodes them back under the same
 * keys. ImGroupManagementView::fromJson drives the work: it hands each nested object to that
 * part's own fromJson and the member array to a list decoder, and toJson mirrors the walk. Text
 * and permission flags fall back to empty or false, whereas a non-numeric required integer raises
 * and abandons the whole view. The functions share no state, so a part can also be decoded alone.
 */
#include "records/im/im_group_records.h"

#include "records/im/im_record_json.h"
#include "records/im/im_room_records.h"

#include <utility>

namespace vandrel {

ImGroupOwnership ImGroupOwnership::fromJson(const Json& object)
{
    QString ownerPrincipal = stringOrEmpty(object, "owner_principal");
    return ImGroupOwnership{std::move(ownerPrincipal), reqInt(object, "owner_version")};
}

Json ImGroupOwnership::toJson() const
{
    Json json = Json::object();
    json["owner_principal"] = textJson(ownerPrincipal);
    json["owner_version"] = ownerVersion;
    return json;
}

ImGroupCaller ImGroupCaller::fromJson(const Json& object)
{
    QString principal = stringOrEmpty(object, "principal");
    QString groupRole = stringOrEmpty(object, "group_role");
    // principal and groupRole are both QString, so swapping their order here or in the struct
    // would still compile and quietly exchange them.
    return ImGroupCaller{std::move(principal), std::move(groupRole), reqInt(object, "membership_epoch")};
}

Json ImGroupCaller::toJson() const
{
    Json json = Json::object();
    json["principal"] = textJson(principal);
    json["group_role"] = textJson(groupRole);
    json["membership_epoch"] = membershipEpoch;
    return json;
}

ImGroupCapabilities ImGroupCapabilities::fromJson(const Json& object)
{
    ImGroupCapabilities caps;
    // A flag of 1 or "true" decodes as false: a permission has to be granted by the literal true,
    // so a malformed value takes a right away rather than adding one.
    caps.canViewMembers = trueOnly(object, "can_view_members");
    caps.canAddMembers = trueOnly(object, "can_add_members");
    caps.canRemoveMembers = trueOnly(object, "can_remove_members");
    caps.canPromoteAdmin = trueOnly(object, "can_promote_admin");
    caps.canDemoteAdmin = trueOnly(object, "can_demote_admin");
    caps.canTransferOwner = trueOnly(object, "can_transfer_owner");
    caps.canLeave = trueOnly(object, "can_leave");
    caps.canDisband = trueOnly(object, "can_disband");
    caps.canRename = trueOnly(object, "can_rename");
    caps.canManageAgentAvatar = trueOnly(object, "can_manage_agent_avatar");
    caps.canRecallOthers = trueOnly(object, "can_recall_others");
    // Presence is recorded apart from the value: "can_rename": "yes" gives canRename false but
    // hasCanRename true, so toJson writes false, while a reply without the key is written back
    // without it.
    caps.hasCanRename = imField(object, "can_rename") != nullptr;
    caps.hasCanManageAgentAvatar = imField(object, "can_manage_agent_avatar") != nullptr;
    caps.hasCanRecallOthers = imField(object, "can_recall_others") != nullptr;
    return caps;
}

Json ImGroupCapabilities::toJson() const
{
    Json json = Json::object();
    json["can_view_members"] = canViewMembers;
    json["can_add_members"] = canAddMembers;
    json["can_remove_members"] = canRemoveMembers;
    json["can_promote_admin"] = canPromoteAdmin;
    json["can_demote_admin"] = canDemoteAdmin;
    json["can_transfer_owner"] = canTransferOwner;
    json["can_leave"] = canLeave;
    json["can_disband"] = canDisband;
    // The second operand covers values built in code: canRename set to true with hasCanRename
    // still false is written too. Decoding that output sets hasCanRename, and as equality compares
    // it as well, the result differs from the original value.
    if (hasCanRename || canRename)
        json["can_rename"] = canRename;
    if (hasCanManageAgentAvatar || canManageAgentAvatar)
        json["can_manage_agent_avatar"] = canManageAgentAvatar;
    if (hasCanRecallOthers || canRecallOthers)
        json["can_recall_others"] = canRecallOthers;
    return json;
}

ImGroupMemberActions ImGroupMemberActions::fromJson(const Json& object)
{
    // All three are bool, so only the order of the calls ties a key to its field; it has to follow
    // the declaration order canPromote, canDemote, canRemove.
    return ImGroupMemberActions{trueOnly(object, "can_promote"), trueOnly(object, "can_demote"),
                                trueOnly(object, "can_remove")};
}

Json ImGroupMemberActions::toJson() const
{
    Json json = Json::object();
    json["can_promote"] = canPromote;
    json["can_demote"] = canDemote;
    json["can_remove"] = canRemove;
    return json;
}

ImGroupManagementMember ImGroupManagementMember::fromJson(const Json& object)
{
    ImGroupManagementMember member;
    member.principal = stringOrEmpty(object, "principal");
    member.displayNameSnapshot = stringOrEmpty(object, "display_name_snapshot");
    member.avatarSnapshot = stringOrEmpty(object, "avatar_snapshot");
    member.groupRole = stringOrEmpty(object, "group_role");
    member.membershipEpoch = reqInt(object, "membership_epoch");
    member.joinSeq = reqInt(object, "join_seq");
    // Unlike the two integers above, this one may be missing; it then stays empty, which is
    // distinct from a sequence number of 0.
    member.leaveSeq = optInt(object, "leave_seq");
    member.actions = ImGroupMemberActions::fromJson(nestedObject(object, "actions"));
    return member;
}

Json ImGroupManagementMember::toJson() const
{
    Json json = Json::object();
    json["principal"] = textJson(principal);
    json["display_name_snapshot"] = textJson(displayNameSnapshot);
    json["avatar_snapshot"] = textJson(avatarSnapshot);
    json["group_role"] = textJson(groupRole);
    json["membership_epoch"] = membershipEpoch;
    json["join_seq"] = joinSeq;
    // The key is written even without a value, as null, unlike the optional capability keys, which
    // are left out.
    json["leave_seq"] = optionalIntJson(leaveSeq);
    json["actions"] = actions.toJson();
    return json;
}

ImGroupManagementView ImGroupManagementView::fromJson(const Json& object)
{
    ImGroupManagementView view;
    view.schemaVersion = reqInt(object, "schema_version");
    view.roomId = stringOrEmpty(object, "room_id");
    view.roomType = stringOrEmpty(object, "room_type");
    view.phase = stringOrEmpty(object, "phase");
    view.ownership = ImGroupOwnership::fromJson(nestedObject(object, "ownership"));
    view.caller = ImGroupCaller::fromJson(nestedObject(object, "caller"));
    view.capabilities = ImGroupCapabilities::fromJson(nestedObject(object, "capabilities"));
    // An exception from one member leaves through here and discards the view, including the parts
    // decoded above.
    view.members = ImRoomSummary::decodeList(imField(object, "members"), &ImGroupManagementMember::fromJson);
    return view;
}

Json ImGroupManagementView::toJson() const
{
    Json memberList = Json::array();
    for (const ImGroupManagementMember& member : members)
        memberList.push_back(member.toJson());
    Json json = Json::object();
    json["schema_version"] = schemaVersion;
    json["room_id"] = textJson(roomId);
    json["room_type"] = textJson(roomType);
    json["phase"] = textJson(phase);
    json["ownership"] = ownership.toJson();
    json["caller"] = caller.toJson();
    json["capabilities"] = capabilities.toJson();
    json["members"] = std::move(memberList);
    return json;
}

} // namespace vandrel
