/*
 * Reads two integers and drops them, since only the error for a non-numeric value matters.
 */
#include "records/im/im_agent_room_add_result.h"

namespace vandrel {

ImAgentRoomAddResult ImAgentRoomAddResult::fromJson(const Json& object)
{
    reqInt(object, "agent_membership_epoch");
    reqInt(object, "join_seq");
    return ImAgentRoomAddResult();
}

} // namespace vandrel
