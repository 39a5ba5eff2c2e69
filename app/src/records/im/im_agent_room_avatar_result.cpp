/*
 * Reads two version and sequence numbers just so that a non-numeric one raises.
 */
#include "records/im/im_agent_room_avatar_result.h"

namespace vandrel {

ImAgentRoomAvatarResult ImAgentRoomAvatarResult::fromJson(const Json& object)
{
    reqInt(object, "profile_version");
    reqInt(object, "system_room_seq");
    return ImAgentRoomAvatarResult();
}

} // namespace vandrel
