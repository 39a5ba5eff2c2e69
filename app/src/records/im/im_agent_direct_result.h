#pragma once

#include "records/im/im_agent_room.h"
#include "records/wire_rules.h"

namespace vandrel {

// The reply of "/agent.direct.ensure": the direct room with an agent.
class ImAgentDirectResult {
public:
    ImAgentDirectResult() = default;
    explicit ImAgentDirectResult(ImAgentRoom room);

    // A missing or malformed "room" gives a room with an empty id. "agent_membership_epoch"
    // is not kept but must be a number or null, else ImWireTypeError.
    static ImAgentDirectResult fromJson(const Json& object);

    const ImAgentRoom& room() const { return m_room; }

    friend bool operator==(const ImAgentDirectResult&, const ImAgentDirectResult&) = default;

private:
    ImAgentRoom m_room;
};

} // namespace vandrel
