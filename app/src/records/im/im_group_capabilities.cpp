/*
 * Decodes the caller's group permissions into one Fields struct and writes them back. Three of the
 * flags carry a companion presence flag, set while decoding and consulted while encoding, so that
 * a reply lacking those keys is not written back with them.
 */
#include "records/im/im_group_capabilities.h"

#include <utility>

namespace vandrel {

ImGroupCapabilities::ImGroupCapabilities(Fields fields)
    : m_fields(std::move(fields))
{
}

ImGroupCapabilities ImGroupCapabilities::fromJson(const Json& object)
{
    Fields f;
    f.canViewMembers = trueOnly(object, "can_view_members");
    f.canAddMembers = trueOnly(object, "can_add_members");
    f.canRemoveMembers = trueOnly(object, "can_remove_members");
    f.canPromoteAdmin = trueOnly(object, "can_promote_admin");
    f.canDemoteAdmin = trueOnly(object, "can_demote_admin");
    f.canTransferOwner = trueOnly(object, "can_transfer_owner");
    f.canLeave = trueOnly(object, "can_leave");
    f.canDisband = trueOnly(object, "can_disband");
    f.canRename = trueOnly(object, "can_rename");
    f.canManageAgentAvatar = trueOnly(object, "can_manage_agent_avatar");
    f.canRecallOthers = trueOnly(object, "can_recall_others");
    // Presence needs its own lookup because trueOnly gives false both for a missing key and for a
    // false one. The presence flags also count in operator==, so {} and {"can_rename": false}
    // decode to unequal values.
    f.hasCanRename = imField(object, "can_rename") != nullptr;
    f.hasCanManageAgentAvatar = imField(object, "can_manage_agent_avatar") != nullptr;
    f.hasCanRecallOthers = imField(object, "can_recall_others") != nullptr;
    return ImGroupCapabilities(std::move(f));
}

Json ImGroupCapabilities::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    json["can_view_members"] = f.canViewMembers;
    json["can_add_members"] = f.canAddMembers;
    json["can_remove_members"] = f.canRemoveMembers;
    json["can_promote_admin"] = f.canPromoteAdmin;
    json["can_demote_admin"] = f.canDemoteAdmin;
    json["can_transfer_owner"] = f.canTransferOwner;
    json["can_leave"] = f.canLeave;
    json["can_disband"] = f.canDisband;
    // The second test matters for Fields filled in by hand with canRename set but hasCanRename
    // left false; without it the permission would be lost. A received "can_rename": 1 is written
    // back as false.
    if (f.hasCanRename || f.canRename)
        json["can_rename"] = f.canRename;
    if (f.hasCanManageAgentAvatar || f.canManageAgentAvatar)
        json["can_manage_agent_avatar"] = f.canManageAgentAvatar;
    if (f.hasCanRecallOthers || f.canRecallOthers)
        json["can_recall_others"] = f.canRecallOthers;
    return json;
}

} // namespace vandrel
