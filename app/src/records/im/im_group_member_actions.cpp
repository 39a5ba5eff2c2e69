/*
 * Converts the three per-member permission flags between JSON and a small value type, which
 * ImGroupManagementMember nests under "actions".
 */
#include "records/im/im_group_member_actions.h"

namespace vandrel {

ImGroupMemberActions::ImGroupMemberActions(bool canPromote, bool canDemote, bool canRemove)
    : m_canPromote(canPromote)
    , m_canDemote(canDemote)
    , m_canRemove(canRemove)
{
}

ImGroupMemberActions ImGroupMemberActions::fromJson(const Json& object)
{
    // The arguments are three plain bools, so a swapped pair would still compile; {"can_demote":
    // true} must arrive as false, true, false.
    return ImGroupMemberActions(trueOnly(object, "can_promote"), trueOnly(object, "can_demote"),
                                trueOnly(object, "can_remove"));
}

Json ImGroupMemberActions::toJson() const
{
    Json json = Json::object();
    json["can_promote"] = m_canPromote;
    json["can_demote"] = m_canDemote;
    json["can_remove"] = m_canRemove;
    return json;
}

} // namespace vandrel
