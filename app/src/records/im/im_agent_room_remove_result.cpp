/*
 * Reads one integer and drops it, so that a non-numeric value raises.
 */
#include "records/im/im_agent_room_remove_result.h"

namespace vandrel {

ImAgentRoomRemoveResult ImAgentRoomRemoveResult::fromJson(const Json& object)
{
    reqInt(object, "leave_seq");
    return ImAgentRoomRemoveResult();
}

} // namespace vandrel
