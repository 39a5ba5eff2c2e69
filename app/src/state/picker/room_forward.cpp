/*
 * Stateless helpers that give a forward mode its texts, build a target's avatar tiles and narrow
 * the offered conversations for the picker. Each works only on its arguments or on its own target,
 * so calls need no order.
 */
#include "state/picker/room_forward.h"

namespace vandrel {

QString roomForwardActionLabel(RoomForwardKind kind)
{
    switch (kind) {
    case RoomForwardKind::single:
        return QStringLiteral("转发");
    case RoomForwardKind::separate:
        return QStringLiteral("逐条转发");
    case RoomForwardKind::bundle:
        return QStringLiteral("合并转发");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can still
    // warn when a new mode is not handled.
    return QStringLiteral("转发");
}

QString roomForwardKindName(RoomForwardKind kind)
{
    switch (kind) {
    case RoomForwardKind::single:
        return QStringLiteral("single");
    case RoomForwardKind::separate:
        return QStringLiteral("separate");
    case RoomForwardKind::bundle:
        return QStringLiteral("bundle");
    }
    return QStringLiteral("single");
}

QList<ImAvatarTile> RoomForwardTarget::avatarTilesForRender() const
{
    // Tiles win as a whole; labels are not merged into them. With neither present the result is
    // empty.
    if (!avatarTiles.isEmpty())
        return avatarTiles;
    QList<ImAvatarTile> tiles;
    tiles.reserve(avatarLabels.size());
    for (const QString& label : avatarLabels)
        tiles.append(ImAvatarTile{.label = label});
    return tiles;
}

RoomForwardOutcome roomForwardFailedOutcome()
{
    return RoomForwardOutcome{.ok = false,
                              .message = QStringLiteral("转发失败，请重试"),
                              .detail = QStringLiteral("已保留当前选择和目标会话。"),
                              .invalidMessageIds = {},
                              .canDropInvalid = false};
}

QList<RoomForwardTarget> visibleRoomForwardTargets(const QList<RoomForwardTarget>& targets,
                                                   const QString& sourceRoomId, const QString& search)
{
    // A search of blanks trims to empty, which turns the title test off. For example " Team "
    // becomes "team" and matches the title "Old TEAM room".
    const QString needle = search.trimmed().toLower();
    QList<RoomForwardTarget> visible;
    for (const RoomForwardTarget& target : targets) {
        if (target.roomId == sourceRoomId)
            continue;
        if (!needle.isEmpty() && !target.title.toLower().contains(needle))
            continue;
        visible.append(target);
    }
    return visible;
}

} // namespace vandrel
