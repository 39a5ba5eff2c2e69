#pragma once

#include "records/wire_rules.h"

namespace vandrel {

// What the calling user may do in a group. Every flag is true only for the JSON literal true.
// The last three arrived in later service versions, so whether the reply carried them is kept
// and they are written back exactly when they were received (or are true).
class ImGroupCapabilities {
public:
    struct Fields {
        bool canViewMembers = false;
        bool canAddMembers = false;
        bool canRemoveMembers = false;
        bool canPromoteAdmin = false;
        bool canDemoteAdmin = false;
        bool canTransferOwner = false;
        bool canLeave = false;
        bool canDisband = false;
        bool canRename = false;
        bool canManageAgentAvatar = false;
        bool canRecallOthers = false;
        // Whether the decoded object had the key, whatever its value.
        bool hasCanRename = false;
        bool hasCanManageAgentAvatar = false;
        bool hasCanRecallOthers = false;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImGroupCapabilities() = default;
    explicit ImGroupCapabilities(Fields fields);

    // Never raises; a value that is not an object gives all false.
    static ImGroupCapabilities fromJson(const Json& object);
    // The eight keys "can_view_members" to "can_disband" always; then "can_rename",
    // "can_manage_agent_avatar" and "can_recall_others", each when present or true.
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    bool canViewMembers() const { return m_fields.canViewMembers; }
    bool canAddMembers() const { return m_fields.canAddMembers; }
    bool canRemoveMembers() const { return m_fields.canRemoveMembers; }
    bool canPromoteAdmin() const { return m_fields.canPromoteAdmin; }
    bool canDemoteAdmin() const { return m_fields.canDemoteAdmin; }
    bool canTransferOwner() const { return m_fields.canTransferOwner; }
    bool canLeave() const { return m_fields.canLeave; }
    bool canDisband() const { return m_fields.canDisband; }
    bool canRename() const { return m_fields.canRename; }
    bool canManageAgentAvatar() const { return m_fields.canManageAgentAvatar; }
    bool canRecallOthers() const { return m_fields.canRecallOthers; }
    bool hasCanRename() const { return m_fields.hasCanRename; }
    bool hasCanManageAgentAvatar() const { return m_fields.hasCanManageAgentAvatar; }
    bool hasCanRecallOthers() const { return m_fields.hasCanRecallOthers; }

    friend bool operator==(const ImGroupCapabilities&, const ImGroupCapabilities&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
