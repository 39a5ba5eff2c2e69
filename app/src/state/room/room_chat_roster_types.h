#pragma once

#include "records/im/im_group_records.h"
#include "records/im/im_member_records.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One entry of an open room's roster: either governed (from the group management view, with
// the caller's rights over the member) or a member-list entry (people without governance, and
// the room's agents and services).
struct RoomRosterMember {
    QString principal;
    QString displayName;
    // Empty for member-list entries.
    QString avatarSnapshot;
    std::optional<QString> avatarUrl;
    std::optional<QString> signature;
    // Member-list entries only.
    std::optional<bool> agentAvatarCustomized;
    std::optional<qint64> agentProfileVersion;
    // "owner", "admin" or "member"; governed entries while the view still holds authority.
    std::optional<QString> groupRole;
    std::optional<qint64> membershipEpoch;
    std::optional<qint64> joinSeq;
    std::optional<qint64> leaveSeq;
    // Governed entries while the view still holds authority.
    std::optional<ImGroupMemberActions> actions;
    // The member-list row it was made from.
    std::optional<ImMember> member;
    bool governed = false;

    // A governed entry of a view member.
    static RoomRosterMember fromGovernance(const ImGroupManagementMember& member,
                                           std::optional<QString> avatarUrl = std::nullopt,
                                           std::optional<QString> signature = std::nullopt);
    // A member-list entry.
    static RoomRosterMember fromMemberList(const ImMember& member);

    // The same entry once the governance view no longer vouches for it: no role, no actions, so
    // it is neither owner nor admin. The signature changes only when asked to.
    RoomRosterMember withoutGovernanceAuthority(const std::optional<QString>& newSignature = std::nullopt,
                                                bool replaceSignature = false) const;

    bool isAdmin() const { return governed && groupRole == QStringLiteral("admin"); }
    bool isOwner() const { return governed && groupRole == QStringLiteral("owner"); }
    bool isAgent() const { return member && member->roleKind() == RoleKind::agent; }
    PrincipalKind principalKind() const { return principalKindOf(principal); }
    bool isService() const { return principalKind() == PrincipalKind::service; }

    friend bool operator==(const RoomRosterMember&, const RoomRosterMember&) = default;
};

// The merged roster of a group room: every view member in view order, with the member list's
// avatar URL and signature, then the member list's agents and services that the view does not
// name. People only the member list knows are left out: governance is the authority on people.
QList<RoomRosterMember> mergeRoomRoster(const ImGroupManagementView& view, const QList<ImMember>& members);

} // namespace vandrel
