#pragma once

#include "records/wire_rules.h"

namespace vandrel {

// What the calling user may do to one member of a group.
class ImGroupMemberActions {
public:
    ImGroupMemberActions() = default;
    ImGroupMemberActions(bool canPromote, bool canDemote, bool canRemove);

    // Each flag true only for the JSON literal true; never raises.
    static ImGroupMemberActions fromJson(const Json& object);
    // {"can_promote", "can_demote", "can_remove"}
    Json toJson() const;

    bool canPromote() const { return m_canPromote; }
    bool canDemote() const { return m_canDemote; }
    bool canRemove() const { return m_canRemove; }

    friend bool operator==(const ImGroupMemberActions&, const ImGroupMemberActions&) = default;

private:
    bool m_canPromote = false;
    bool m_canDemote = false;
    bool m_canRemove = false;
};

} // namespace vandrel
