#pragma once

#include "records/im/im_member_records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// How the room page names the room and the people in it, and what its header and its terminal
// bar say. No state: the page hands in what its controller and its inputs hold.
namespace vandrel {

// A group's own title once the service confirmed one, else the room list's title.
QString roomDisplayTitle(bool isGroup, const QString& authoritativeTitle, const QString& listTitle);

// The header's title: the display title or "会话", with the roster count of a group after it
// ("项目组(5)" on the mobile page, "项目组 (5)" on the desktop).
QString roomHeaderTitle(const QString& displayTitle, bool isGroup, qsizetype memberCount, bool desktop);

// The direct peer's signature, trimmed, where the header shows one: a direct room that is
// neither ended nor stopped, whose peer is a canonical staff principal; none otherwise.
std::optional<QString> roomHeaderSignature(bool isGroup, bool terminal, bool fatal,
                                           const std::optional<QString>& peerPrincipal,
                                           const std::optional<QString>& signature);

// The line of the terminal bar for how the room ended.
QString roomTerminalText(const QString& kind);

// Where a name for a principal comes from, first to last: the directory, the room's member list,
// the room list's title for the other person of a direct room.
struct RoomNameSources {
    std::function<std::optional<QString>(const QString& principal)> lookupName;
    // The trimmed display name of the first member-list entry of each principal (roomMemberNames).
    QHash<QString, QString> memberNames;
    bool isGroup = true;
    std::optional<QString> myPrincipal;
    // The room list's title.
    QString title;
};

// The name shown for `principal`: the first non-empty of the directory's name, the member
// list's display name, the direct room's title (for the other person), `fallback`, and the
// principal's tail.
QHash<QString, QString> roomMemberNames(const QList<ImMember>& members);
// The avatar address of the first member-list entry of each principal, trimmed (roomAvatarOf for
// all of them at once); a blank address stands as an empty text.
QHash<QString, QString> roomMemberAvatars(const QList<ImMember>& members);

QString roomNameOf(const RoomNameSources& sources, const QString& principal, const QString& fallback = {});

} // namespace vandrel
