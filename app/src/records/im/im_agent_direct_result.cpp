/*
 * Decodes the nested room first and the membership epoch second; if the epoch read throws, the
 * decoded room is discarded and the caller gets no result.
 */
#include "records/im/im_agent_direct_result.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImAgentDirectResult::ImAgentDirectResult(ImAgentRoom room)
    : m_room(std::move(room))
{
}

ImAgentDirectResult ImAgentDirectResult::fromJson(const Json& object)
{
    ImAgentRoom room = ImAgentRoom::fromJson(nestedObject(object, "room"));
    // Read only to confirm the reply's shape.
    reqInt(object, "agent_membership_epoch");
    return ImAgentDirectResult(std::move(room));
}

} // namespace vandrel
