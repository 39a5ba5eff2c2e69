#include "ui/room/room_unread_logic.h"

#include "state/roomlist/im_room_list_entries.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace vandrel {

QString UnreadSnapshot::toString() const
{
    return QStringLiteral("UnreadSnapshot(anchor: %1, unreadCount: %2, deepUnread: %3)")
        .arg(anchor)
        .arg(unreadCount)
        .arg(deepUnread ? QStringLiteral("true") : QStringLiteral("false"));
}

qsizetype roomRowIndexOfSeq(const QList<RoomChatRow>& rows, qint64 seq)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).seq == seq)
            return i;
    }
    return -1;
}

std::optional<qint64> firstUnreadSeq(qint64 anchor, const QList<RoomChatRow>& rows)
{
    for (const RoomChatRow& row : rows) {
        if (row.seq && *row.seq > anchor)
            return row.seq;
    }
    return std::nullopt;
}

std::optional<qint64> firstUnreadDistanceFromBottom(qint64 anchor, const QList<RoomChatRow>& rows)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).seq && *rows.at(i).seq > anchor) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return std::nullopt;
    qint64 after = 0;
    for (qsizetype i = first + 1; i < rows.size(); ++i) {
        if (rows.at(i).seq)
            ++after;
    }
    return after;
}

std::optional<qint64> unreadDividerSeq(const QList<RoomChatRow>& rows,
                                       const std::optional<UnreadSnapshot>& snapshot)
{
    if (!snapshot || snapshot->unreadCount < 1)
        return std::nullopt;
    return firstUnreadSeq(snapshot->anchor, rows);
}

ConfirmedMessageDelta confirmedMessageDelta(qint64 anchor, const QList<RoomChatRow>& rows)
{
    // The held messages come in ascending seq, so a seq seen twice can only follow itself; the
    // set still guards against rows handed in any order.
    QSet<qint64> seen;
    ConfirmedMessageDelta delta{.highestSeq = anchor, .count = 0};
    for (const RoomChatRow& row : rows) {
        if (!row.seq || *row.seq <= anchor)
            continue;
        if (seen.contains(*row.seq))
            continue;
        seen.insert(*row.seq);
        ++delta.count;
        delta.highestSeq = std::max(delta.highestSeq, *row.seq);
    }
    return delta;
}

UnreadSnapshot snapshotOnEnter(qint64 anchor, qint64 unreadCount)
{
    return UnreadSnapshot{
        .anchor = anchor, .unreadCount = unreadCount, .deepUnread = unreadCount > kRoomDeepUnreadCount};
}

qint64 unreadAnchorOnEnter(qint64 readCursor, qint64 unreadCount, const std::map<qint64, ImMessage>& messages)
{
    if (readCursor > 0)
        return readCursor;
    if (unreadCount < 1 || messages.empty())
        return messages.empty() ? 0 : messages.rbegin()->first;
    // From the newest down, only until the count is reached: the walk is as long as what is
    // unread, not as long as what is held.
    qint64 counted = 0;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (!countsAsBusinessUnread(it->second))
            continue;
        if (++counted == unreadCount)
            return std::max<qint64>(0, it->first - 1);
    }
    return std::max<qint64>(0, messages.cbegin()->first - 1 - (unreadCount - counted));
}

FloatIndicatorState floatState(bool atBottom, bool capsuleVisible, qint64 pendingCount)
{
    if (capsuleVisible)
        return FloatIndicatorState{.shown = false, .count = 0};
    if (atBottom)
        return FloatIndicatorState{.shown = false, .count = pendingCount};
    return FloatIndicatorState{.shown = true, .count = pendingCount};
}

std::optional<QString> newMessageFloatLabel(qint64 count)
{
    if (count < 1)
        return std::nullopt;
    return QString::number(count) + QStringLiteral(" 条新消息");
}

QString unreadCapsuleLabel(qint64 count)
{
    if (count >= kRoomCapsuleCountCap)
        return QStringLiteral("查看 99+ 条未读");
    return QStringLiteral("查看 ") + QString::number(count) + QStringLiteral(" 条未读");
}

int roomRowsPerViewport(std::optional<qreal> viewportHeight)
{
    if (!viewportHeight)
        return kRoomRowsPerViewportUnlaid;
    if (!std::isfinite(*viewportHeight) || *viewportHeight <= 0)
        return 0;
    return int(std::floor(*viewportHeight / kRoomEstimatedRowHeight));
}

CapsuleVisibility unreadCapsuleVisibility(const std::optional<UnreadSnapshot>& snapshot,
                                          bool firstUnreadReached, std::optional<qint64> distanceFromBottom,
                                          int rowsPerViewport)
{
    const bool visible = snapshot && snapshot->unreadCount > 0 && !firstUnreadReached && distanceFromBottom
                         && *distanceFromBottom > rowsPerViewport;
    return visible ? CapsuleVisibility::visible : CapsuleVisibility::hidden;
}

bool roomListAtBottom(std::optional<qreal> offsetFromNewest)
{
    if (!offsetFromNewest)
        return true;
    // NaN compares false, so an undefined offset is not at the end.
    return *offsetFromNewest <= kRoomAtBottomSlack;
}

} // namespace vandrel
