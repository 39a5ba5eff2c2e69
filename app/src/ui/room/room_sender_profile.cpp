#include "ui/room/room_sender_profile.h"

#include "records/identity/directory_records.h"

namespace vandrel {

std::optional<RoomRosterMember>
roomRosterMemberOf(const QString& principal, const QList<RoomRosterMember>& managementRoster,
                   const QList<ImMember>& rosterMembers,
                   const std::function<QString(const QString& principal, const QString& fallback)>& nameOf)
{
    for (const RoomRosterMember& entry : managementRoster) {
        if (entry.principal == principal && !entry.leaveSeq)
            return entry;
    }
    for (const ImMember& member : rosterMembers) {
        if (member.principal != principal || member.leaveSeq)
            continue;
        RoomRosterMember entry;
        entry.principal = member.principal;
        entry.displayName = nameOf ? nameOf(principal, member.shortLabel()) : member.shortLabel();
        entry.avatarUrl = member.avatarUrl;
        entry.signature = member.signature;
        entry.agentAvatarCustomized = member.agentAvatarCustomized;
        entry.agentProfileVersion = member.agentProfileVersion;
        entry.membershipEpoch = member.membershipEpoch;
        entry.joinSeq = member.joinSeq;
        entry.member = member;
        return entry;
    }
    return std::nullopt;
}

QString roomProfileRoleLabel(const std::optional<RoomRosterMember>& member, bool isGroup)
{
    if (member && member->isOwner())
        return QStringLiteral("群主");
    if (member && member->isAdmin())
        return QStringLiteral("群管理员");
    return isGroup ? QStringLiteral("群成员") : QString();
}

bool roomAgentDirectRosterEligible(const RoomRosterMember& member)
{
    return member.isAgent() && !member.leaveSeq && member.member && member.member->isActive()
           && member.member->agentId().has_value() && member.member->principal == member.principal;
}

std::optional<RoomSenderProfile> roomSenderProfileOf(const RoomChatRow& row,
                                                     const RoomSenderProfileInputs& inputs)
{
    const QString principal = row.senderPrincipal.value_or(QString()).trimmed();
    const bool isAgent = row.roleKind == RoleKind::agent && principal.startsWith(QLatin1String("agent:"));
    const bool isHuman = principal.startsWith(QLatin1String("staff:")) && principal.size() > 6;
    if (!isHuman && !isAgent)
        return std::nullopt;
    const std::optional<RoomRosterMember> member =
        roomRosterMemberOf(principal, inputs.managementRoster, inputs.rosterMembers, inputs.nameOf);
    if (isAgent && !member)
        return std::nullopt;
    const QString me = inputs.myPrincipal.value_or(QString()).trimmed();

    RoomSenderProfile profile;
    profile.principal = principal;
    const QString fallback = member ? member->displayName : QString();
    profile.displayName = inputs.nameOf ? inputs.nameOf(principal, fallback) : fallback;
    profile.avatarUrl = inputs.avatarUrl;
    if (member && isCanonicalStaffPrincipal(principal))
        profile.signature = member->signature;
    profile.roleLabel = roomProfileRoleLabel(member, inputs.isGroup);
    profile.isAgent = isAgent;
    profile.desktop = inputs.desktop;
    profile.agentAvatarCustomized = member && member->agentAvatarCustomized.value_or(false);
    profile.canChangeAvatar = isAgent && inputs.canManageAgentAvatar && member && member->agentProfileVersion;
    profile.canMessage = !isAgent && inputs.canStartDirectChat && principal != me;
    profile.isOtherMember = !me.isEmpty() && me != principal;
    profile.offersAgentDirectChat = isAgent && member && roomAgentDirectRosterEligible(*member);
    profile.member = member;
    return profile;
}

} // namespace vandrel
