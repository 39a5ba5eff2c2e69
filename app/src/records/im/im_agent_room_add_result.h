#pragma once

#include "records/wire_rules.h"

namespace vandrel {

// The reply of "/agent.room.add". Nothing of it is kept: the caller goes by the call's success and
// then refreshes the room's roster; decoding only confirms the reply's shape.
class ImAgentRoomAddResult {
public:
    // Raises ImWireTypeError unless "agent_membership_epoch" and "join_seq" are numbers, null or absent.
    static ImAgentRoomAddResult fromJson(const Json& object);

    friend bool operator==(const ImAgentRoomAddResult&, const ImAgentRoomAddResult&) = default;
};

} // namespace vandrel
