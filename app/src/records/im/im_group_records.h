#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The group management view of "/group.management.get" and its parts. Governance requests take
// their expected versions and epochs from it.

// Who owns a group, and the ownership version that owner transfer and disband must name.
struct ImGroupOwnership {
    QString ownerPrincipal;
    qint64 ownerVersion = 0;

    // Raises ImWireTypeError for a non-numeric "owner_version".
    static ImGroupOwnership fromJson(const Json& object);
    // {"owner_principal", "owner_version"}
    Json toJson() const;

    friend bool operator==(const ImGroupOwnership&, const ImGroupOwnership&) = default;
};

// The calling user as a member of the group; leaving must name its membership epoch.
struct ImGroupCaller {
    QString principal;
    QString groupRole;
    qint64 membershipEpoch = 0;

    // Raises ImWireTypeError for a non-numeric "membership_epoch".
    static ImGroupCaller fromJson(const Json& object);
    // {"principal", "group_role", "membership_epoch"}
    Json toJson() const;

    friend bool operator==(const ImGroupCaller&, const ImGroupCaller&) = default;
};

// What the calling user may do in a group. Every flag is true only for the JSON literal true.
// The last three arrived in later service versions, so whether the reply carried them is kept
// and they are written back exactly when they were received (or are true).
struct ImGroupCapabilities {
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

    // Never raises; a value that is not an object gives all false.
    static ImGroupCapabilities fromJson(const Json& object);
    // The eight keys "can_view_members" to "can_disband" always; then "can_rename",
    // "can_manage_agent_avatar" and "can_recall_others", each when present or true.
    Json toJson() const;

    friend bool operator==(const ImGroupCapabilities&, const ImGroupCapabilities&) = default;
};

// What the calling user may do to one member of a group.
struct ImGroupMemberActions {
    bool canPromote = false;
    bool canDemote = false;
    bool canRemove = false;

    // Each flag true only for the JSON literal true; never raises.
    static ImGroupMemberActions fromJson(const Json& object);
    // {"can_promote", "can_demote", "can_remove"}
    Json toJson() const;

    friend bool operator==(const ImGroupMemberActions&, const ImGroupMemberActions&) = default;
};

// One member as the group management view lists it, with what the caller may do to it.
struct ImGroupManagementMember {
    QString principal;
    QString displayNameSnapshot;
    QString avatarSnapshot;
    // The server's role word ("owner", "admin", "member", ...).
    QString groupRole;
    qint64 membershipEpoch = 0;
    qint64 joinSeq = 0;
    std::optional<qint64> leaveSeq;
    ImGroupMemberActions actions;

    // Raises ImWireTypeError for a non-numeric epoch or sequence number; malformed "actions"
    // give no actions.
    static ImGroupManagementMember fromJson(const Json& object);
    // The 8 keys in field order ("leave_seq" null when absent).
    Json toJson() const;

    friend bool operator==(const ImGroupManagementMember&, const ImGroupManagementMember&) = default;
};

// The reply of "/group.management.get": the group's owner, the caller, what the caller may
// do, and the members.
struct ImGroupManagementView {
    qint64 schemaVersion = 0;
    QString roomId;
    QString roomType;
    QString phase;
    ImGroupOwnership ownership;
    ImGroupCaller caller;
    ImGroupCapabilities capabilities;
    QList<ImGroupManagementMember> members;

    // Raises ImWireTypeError for a non-numeric integer here or in a part or member (no partial
    // view); nested parts that are not objects decode as empty parts.
    static ImGroupManagementView fromJson(const Json& object);
    // The 8 keys in field order, the parts as their JSON, "members" as an array.
    Json toJson() const;

    friend bool operator==(const ImGroupManagementView&, const ImGroupManagementView&) = default;
};

} // namespace vandrel
