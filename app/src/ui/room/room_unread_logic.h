#pragma once

#include "records/im/im_message.h"
#include "state/room/room_chat_rows.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

// The unread rules of an open room's message list, without state: where the first unread
// message is, how far it lies from the newest end, where the divider goes, how many confirmed
// messages arrived since the last look, and what the capsule and the float indicator say.
// Rows are the controller's display rows, oldest first; rows without a seq (pending sends, the
// terminal row) never count.
namespace vandrel {

// An unread count above this is too deep to jump to: the capsule's tap stays at the newest.
inline constexpr qint64 kRoomDeepUnreadCount = 500;
// From this many unread the capsule says "99+".
inline constexpr qint64 kRoomCapsuleCountCap = 100;
// The height a row is assumed to have where the list is not measured.
inline constexpr qreal kRoomEstimatedRowHeight = 72;
// Rows per viewport before the list has a position.
inline constexpr int kRoomRowsPerViewportUnlaid = 8;
// The list is at its newest end while its offset from there is at most this.
inline constexpr qreal kRoomAtBottomSlack = 300;

// What the room's read position was when the user entered it. Taken once per controller; the
// divider and the capsule keep describing it while the room list already counts the room read.
struct UnreadSnapshot {
    qint64 anchor = 0;
    qint64 unreadCount = 0;
    bool deepUnread = false;

    // "UnreadSnapshot(anchor: 100, unreadCount: 3, deepUnread: false)", for the log.
    QString toString() const;

    friend bool operator==(const UnreadSnapshot&, const UnreadSnapshot&) = default;
};

struct FloatIndicatorState {
    bool shown = false;
    qint64 count = 0;

    friend bool operator==(const FloatIndicatorState&, const FloatIndicatorState&) = default;
};

struct ConfirmedMessageDelta {
    qint64 highestSeq = 0;
    qint64 count = 0;

    friend bool operator==(const ConfirmedMessageDelta&, const ConfirmedMessageDelta&) = default;
};

enum class CapsuleVisibility { visible, hidden };

// The position of the first row whose seq is `seq`; -1 when no row has it.
qsizetype roomRowIndexOfSeq(const QList<RoomChatRow>& rows, qint64 seq);
// The seq of the first row, in list order, whose seq is above `anchor`.
std::optional<qint64> firstUnreadSeq(qint64 anchor, const QList<RoomChatRow>& rows);
// How many rows with a seq come after the first unread one (0 when it is the newest); none
// without a first unread row.
std::optional<qint64> firstUnreadDistanceFromBottom(qint64 anchor, const QList<RoomChatRow>& rows);
// The seq the unread divider stands above: the first unread row of the snapshot, when the
// snapshot counted anything unread.
std::optional<qint64> unreadDividerSeq(const QList<RoomChatRow>& rows,
                                       const std::optional<UnreadSnapshot>& snapshot);
// The distinct seqs above `anchor` and the highest of them (or `anchor` itself).
ConfirmedMessageDelta confirmedMessageDelta(qint64 anchor, const QList<RoomChatRow>& rows);
UnreadSnapshot snapshotOnEnter(qint64 anchor, qint64 unreadCount);
// Where the unread messages begin on entering a room: the device's read cursor when it has one.
// A room never read on this device (cursor 0) would otherwise count the whole history as unread,
// so its anchor comes from the service's unread count instead: just below the `unreadCount`-th
// newest held message that counts as unread, or, when fewer are held, that many counting
// messages below the oldest one held (as if the older ones all counted).
qint64 unreadAnchorOnEnter(qint64 readCursor, qint64 unreadCount,
                           const std::map<qint64, ImMessage>& messages);
// The capsule wins over the float; at the newest end the float hides but keeps its count.
FloatIndicatorState floatState(bool atBottom, bool capsuleVisible, qint64 pendingCount);
// "2 条新消息"; none below 1.
std::optional<QString> newMessageFloatLabel(qint64 count);
// "查看 30 条未读", or "查看 99+ 条未读" from 100.
QString unreadCapsuleLabel(qint64 count);
// Rows a viewport of `height` holds at the assumed row height; 8 while the list has no
// position (no height).
int roomRowsPerViewport(std::optional<qreal> viewportHeight);
// The capsule shows while the snapshot counted unread messages, the first of them was not
// reached yet and it lies more than a screenful of rows above the newest.
CapsuleVisibility unreadCapsuleVisibility(const std::optional<UnreadSnapshot>& snapshot,
                                          bool firstUnreadReached, std::optional<qint64> distanceFromBottom,
                                          int rowsPerViewport);
// At the newest end: no position yet, or an offset from the newest end of at most 300 px. An
// offset that is not a number is not at the end.
bool roomListAtBottom(std::optional<qreal> offsetFromNewest);

} // namespace vandrel
