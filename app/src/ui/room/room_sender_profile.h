#pragma once

#include "records/im/im_member_records.h"
#include "state/room/room_chat_roster_types.h"
#include "state/room/room_chat_rows.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the profile card of a message's sender is opened with, decided without state from the
// room's rosters: who the sender is in the room, how the card names them, and which of its
// actions it may offer.
namespace vandrel {

// The sender's entry: the management roster's first entry of the principal that has not left,
// else the member list's (of those still in the room) turned into a roster entry named by
// `nameOf` with the member's short label as fallback; none when neither has one.
std::optional<RoomRosterMember>
roomRosterMemberOf(const QString& principal, const QList<RoomRosterMember>& managementRoster,
                   const QList<ImMember>& rosterMembers,
                   const std::function<QString(const QString& principal, const QString& fallback)>& nameOf);

// "群主", "群管理员", "群成员" in a group; empty in a direct room.
QString roomProfileRoleLabel(const std::optional<RoomRosterMember>& member, bool isGroup);

// An agent entry not marked left whose member record is active, has an agent id and the same
// principal: it may open a direct chat with the agent.
bool roomAgentDirectRosterEligible(const RoomRosterMember& member);

// What the room knows when the sender's avatar is tapped.
struct RoomSenderProfileInputs {
    QList<RoomRosterMember> managementRoster;
    QList<ImMember> rosterMembers;
    std::function<QString(const QString& principal, const QString& fallback)> nameOf;
    std::optional<QString> myPrincipal;
    bool isGroup = true;
    bool desktop = true;
    // The group management view is loaded and grants the agent avatar's change.
    bool canManageAgentAvatar = false;
    // The page can start a direct chat with a person.
    bool canStartDirectChat = false;
    QString avatarUrl;
};

// The card's inputs.
struct RoomSenderProfile {
    QString principal;
    QString displayName;
    QString avatarUrl;
    std::optional<QString> signature;
    QString roleLabel;
    bool isAgent = false;
    bool desktop = true;
    bool agentAvatarCustomized = false;
    bool canChangeAvatar = false;
    bool canMessage = false;
    bool isOtherMember = false;
    // The card may offer a direct chat with the agent (the agent list and its preparation).
    bool offersAgentDirectChat = false;
    // The entry found, which the card's avatar actions work on.
    std::optional<RoomRosterMember> member;
};

// The card for the sender of `row`; none for a sender that is neither a person nor an agent,
// or an agent that is not in the room.
std::optional<RoomSenderProfile> roomSenderProfileOf(const RoomChatRow& row,
                                                     const RoomSenderProfileInputs& inputs);

} // namespace vandrel
