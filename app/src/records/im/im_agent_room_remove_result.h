#pragma once

#include "records/wire_rules.h"

namespace vandrel {

// The reply of "/agent.room.remove". Nothing of it is kept: the caller goes by the call's success and
// then refreshes the room's roster; decoding only confirms the reply's shape.
class ImAgentRoomRemoveResult {
public:
    // Raises ImWireTypeError unless "leave_seq" are numbers, null or absent.
    static ImAgentRoomRemoveResult fromJson(const Json& object);

    friend bool operator==(const ImAgentRoomRemoveResult&, const ImAgentRoomRemoveResult&) = default;
};

} // namespace vandrel
