#pragma once

#include "state/room/room_chat_roster_types.h"

#include <QList>
#include <QString>

namespace vandrel {

// One lettered part of a member list: "群主", "管理员", a letter A to Z, or "#".
struct RoomMemberSection {
    QString title;
    QList<RoomRosterMember> members;

    friend bool operator==(const RoomMemberSection&, const RoomMemberSection&) = default;
};

// The member lists of a group show the owner, then the administrators, then everyone else by the
// pinyin reading of their names, like a phone book. Pure functions; the readings come from ICU's
// Han-Latin transliteration, one character at a time.

// The trimmed display name, else the principal's tail.
QString roomMemberDisplayLabel(const RoomRosterMember& member);
// Whether the member has left the room (a leave event, or the service's status 1).
bool roomMemberLeft(const RoomRosterMember& member);
// The toneless, lower-case pinyin of a name: 张三 reads zhangsan; other characters lower-cased.
QString roomMemberPinyin(const QString& name);
// Pinyin, U+0000, the trimmed display name, U+0000, the principal: compared by code units, li
// sorts before lin and equal readings fall back to the name, then the principal.
QString roomMemberPinyinKey(const RoomRosterMember& member);
// The section letter of an ordinary member: A to Z by the key's first code unit, else "#".
QString roomMemberAlphabetGroup(const RoomRosterMember& member);
// Owner first, administrators next, then by key.
QList<RoomRosterMember> sortRoomMembers(const QList<RoomRosterMember>& members);
// The members whose label, principal or pinyin contains the trimmed, lower-cased query, sorted.
QList<RoomRosterMember> filterRoomMembers(const QList<RoomRosterMember>& members, const QString& query);
// "群主", "管理员", then the letters in order with "#" last; empty sections are left out.
QList<RoomMemberSection> groupRoomMembers(const QList<RoomRosterMember>& members, const QString& query);

// The role pill under a member's avatar.
enum class RoomMemberBadgeKind { none, owner, admin, agent, service, group };

struct RoomMemberBadge {
    RoomMemberBadgeKind kind = RoomMemberBadgeKind::none;
    QString text;
};

RoomMemberBadge roomMemberBadgeOf(const RoomRosterMember& member);
// "owner", "admin", "agent", "service", "group" or empty, as the views name the kinds.
QString roomMemberBadgeKindName(RoomMemberBadgeKind kind);

} // namespace vandrel
