/*
 * Builds roster entries from the group management view and from the member list, and merges both
 * into one list with one entry per principal. mergeRoomRoster first indexes the avatar URL and
 * signature of the listed members, then places the view's members through fromGovernance, and last
 * lets fromMemberList add listed non-staff principals that have no place yet. Its positions map
 * holds indexes into the growing roster, so entries may be replaced or appended there, but not
 * moved or removed.
 */
#include "state/room/room_chat_roster_types.h"

#include <QHash>

namespace vandrel {

RoomRosterMember RoomRosterMember::fromGovernance(const ImGroupManagementMember& member,
                                                  std::optional<QString> avatarUrl,
                                                  std::optional<QString> signature)
{
    RoomRosterMember entry;
    entry.principal = member.principal;
    entry.displayName = member.displayNameSnapshot;
    entry.avatarSnapshot = member.avatarSnapshot;
    entry.avatarUrl = std::move(avatarUrl);
    entry.signature = std::move(signature);
    entry.groupRole = member.groupRole;
    entry.membershipEpoch = member.membershipEpoch;
    entry.joinSeq = member.joinSeq;
    entry.leaveSeq = member.leaveSeq;
    entry.actions = member.actions;
    entry.governed = true;
    return entry;
}

RoomRosterMember RoomRosterMember::fromMemberList(const ImMember& member)
{
    RoomRosterMember entry;
    entry.principal = member.principal;
    entry.displayName = member.shortLabel();
    entry.avatarUrl = member.avatarUrl;
    entry.signature = member.signature;
    entry.agentAvatarCustomized = member.agentAvatarCustomized;
    entry.agentProfileVersion = member.agentProfileVersion;
    entry.membershipEpoch = member.membershipEpoch;
    entry.joinSeq = member.joinSeq;
    entry.leaveSeq = member.leaveSeq;
    entry.member = member;
    return entry;
}

RoomRosterMember RoomRosterMember::withoutGovernanceAuthority(const std::optional<QString>& newSignature,
                                                              bool replaceSignature) const
{
    RoomRosterMember entry = *this;
    // isOwner and isAdmin both compare groupRole, so clearing it makes them false although
    // governed keeps its value.
    entry.groupRole.reset();
    entry.actions.reset();
    if (replaceSignature)
        entry.signature = newSignature;
    return entry;
}

QList<RoomRosterMember> mergeRoomRoster(const ImGroupManagementView& view, const QList<ImMember>& members)
{
    struct ListedFacts {
        std::optional<QString> avatarUrl;
        std::optional<QString> signature;
    };
    QHash<QString, ListedFacts> listed;
    // insert overwrites, so when a principal is listed twice a governed entry gets the last row's
    // avatar URL and signature, while the loop at the end builds a member-list entry from the
    // first row.
    for (const ImMember& member : members)
        listed.insert(member.principal, ListedFacts{member.avatarUrl, member.signature});

    QList<RoomRosterMember> roster;
    QHash<QString, qsizetype> positions;
    for (const ImGroupManagementMember& member : view.members) {
        const ListedFacts facts = listed.value(member.principal);
        RoomRosterMember entry = RoomRosterMember::fromGovernance(member, facts.avatarUrl, facts.signature);
        // A principal named twice keeps its first place and the later values.
        if (const auto at = positions.constFind(member.principal); at != positions.cend()) {
            roster[*at] = std::move(entry);
            continue;
        }
        // The size before the append is the index the entry is about to get.
        positions.insert(member.principal, roster.size());
        roster.append(std::move(entry));
    }
    for (const ImMember& member : members) {
        if (principalKindOf(member.principal) == PrincipalKind::staff || positions.contains(member.principal))
            continue;
        positions.insert(member.principal, roster.size());
        roster.append(RoomRosterMember::fromMemberList(member));
    }
    return roster;
}

} // namespace vandrel
