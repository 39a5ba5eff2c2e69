/*
 * Builds the room value from "room_id" alone, with an empty id as the fallback.
 */
#include "records/im/im_agent_room.h"

#include <utility>

namespace vandrel {

ImAgentRoom::ImAgentRoom(QString roomId)
    : m_roomId(std::move(roomId))
{
}

ImAgentRoom ImAgentRoom::fromJson(const Json& object)
{
    return ImAgentRoom(stringOrEmpty(object, "room_id"));
}

} // namespace vandrel
