#pragma once

#include "records/wire_rules.h"

namespace vandrel {

// The reply of "/agent.room.avatar.set". Nothing of it is kept: the caller goes by the call's success and
// then refreshes the room's roster; decoding only confirms the reply's shape.
class ImAgentRoomAvatarResult {
public:
    // Raises ImWireTypeError unless "profile_version" and "system_room_seq" are numbers, null or absent.
    static ImAgentRoomAvatarResult fromJson(const Json& object);

    friend bool operator==(const ImAgentRoomAvatarResult&, const ImAgentRoomAvatarResult&) = default;
};

} // namespace vandrel
