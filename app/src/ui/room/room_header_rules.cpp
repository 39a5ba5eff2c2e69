/*
 * Works out the texts a room page shows for its room and its people, as functions of their
 * arguments alone. roomDisplayTitle picks the title that roomHeaderTitle completes for the header.
 * The member list is turned into hashes up front, so that roomNameOf can look a name up without
 * walking the list.
 */
#include "ui/room/room_header_rules.h"

#include "records/identity/directory_records.h"
#include "state/room/room_chat_types.h"

namespace vandrel {

QString roomDisplayTitle(bool isGroup, const QString& authoritativeTitle, const QString& listTitle)
{
    const QString own = authoritativeTitle.trimmed();
    // A direct room keeps the list title even when an authoritative one is given.
    return isGroup && !own.isEmpty() ? own : listTitle;
}

QString roomHeaderTitle(const QString& displayTitle, bool isGroup, qsizetype memberCount, bool desktop)
{
    QString title = displayTitle.trimmed();
    if (title.isEmpty())
        title = QStringLiteral("会话");
    // A count of 0 adds nothing, so an unloaded roster does not read as "(0)". A blank group title
    // with 3 members gives "会话 (3)" on the desktop.
    if (isGroup && memberCount > 0)
        title += (desktop ? QStringLiteral(" (") : QStringLiteral("(")) + QString::number(memberCount)
                 + QStringLiteral(")");
    return title;
}

std::optional<QString> roomHeaderSignature(bool isGroup, bool terminal, bool fatal,
                                           const std::optional<QString>& peerPrincipal,
                                           const std::optional<QString>& signature)
{
    if (isGroup || terminal || fatal || !peerPrincipal || !isCanonicalStaffPrincipal(*peerPrincipal)
        || !signature)
        return std::nullopt;
    const QString trimmed = signature->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString roomTerminalText(const QString& kind)
{
    if (kind == QLatin1String("kicked"))
        return QStringLiteral("你已被移出群聊");
    if (kind == QLatin1String("disbanded"))
        return QStringLiteral("该群聊已解散");
    if (kind == QLatin1String("left"))
        return QStringLiteral("你已退出群聊");
    // Any other kind, an empty one included, gets this general line.
    return QStringLiteral("当前群聊已结束");
}

QHash<QString, QString> roomMemberNames(const QList<ImMember>& members)
{
    QHash<QString, QString> names;
    names.reserve(members.size());
    for (const ImMember& member : members) {
        // QHash::insert would overwrite, so this test is what keeps the first entry. A blank first
        // name still shuts out a later duplicate, and roomNameOf then moves on to its next source.
        if (!names.contains(member.principal))
            names.insert(member.principal, member.displayNameSnapshot.trimmed());
    }
    return names;
}

QHash<QString, QString> roomMemberAvatars(const QList<ImMember>& members)
{
    QHash<QString, QString> avatars;
    avatars.reserve(members.size());
    for (const ImMember& member : members) {
        if (!avatars.contains(member.principal))
            avatars.insert(member.principal, member.avatarUrl.value_or(QString()).trimmed());
    }
    return avatars;
}

QString roomNameOf(const RoomNameSources& sources, const QString& principal, const QString& fallback)
{
    if (sources.lookupName) {
        const QString name = sources.lookupName(principal).value_or(QString()).trimmed();
        if (!name.isEmpty())
            return name;
    }
    if (!principal.isEmpty()) {
        const QString name = sources.memberNames.value(principal);
        if (!name.isEmpty())
            return name;
    }
    const QString me = sources.myPrincipal.value_or(QString());
    // The title of a direct room names the other person, so it must not be given to the user's own
    // principal. While that principal is unknown the two cannot be told apart, and the title is
    // skipped.
    if (!sources.isGroup && !principal.isEmpty() && !me.isEmpty() && principal != me) {
        const QString title = sources.title.trimmed();
        if (!title.isEmpty())
            return title;
    }
    if (!fallback.isEmpty())
        return fallback;
    return principalTail(principal);
}

} // namespace vandrel
