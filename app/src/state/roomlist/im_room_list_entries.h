#pragma once

#include "records/im/im_room_records.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The pure steps of turning a received "/room.list.v2" reply into the ordered room list: which
// entry of a room listed twice is kept, the list entry projected from a v2 entry, and the order
// of the list. They keep no state, so the store and the benchmarks run the same code.
namespace vandrel {

struct ImMessage;

// The preview line of a room in the list.
struct ImRoomPreview {
    // The room head up to which this preview is known to be current.
    qint64 syncedSeq = 0;
    // The room seq of the message shown; 0 when none.
    qint64 messageSeq = 0;
    QString text;
    std::optional<QString> senderPrincipal;
    bool mentionsMe = false;
    // The message id of the message shown; 0 when none or unknown.
    qint64 messageId = 0;

    // A copy whose syncedSeq is at least `seq`.
    ImRoomPreview syncedTo(qint64 seq) const;

    friend bool operator==(const ImRoomPreview&, const ImRoomPreview&) = default;
};

// Whether a message counts toward unread counts, previews and @-mention tracking: not a
// management event (by type or by carrying one), not a restricted placeholder, and a "system"
// message only when it announces a recall. The open room uses the same rule for its read
// boundary.
bool countsAsBusinessUnread(const ImMessage& message);

// The unread count of a room, never negative. With a v2 entry: its unread message count while
// the read cursor is behind the room's last seq (or the room has none), at least 1 for a room
// the user marked unread, else 0. With only a list entry: the head (the last seq, or the
// preview's message seq when the preview is synced up to the last seq) minus the read cursor.
// Without either: 0. Live messages do not change a v2 count; only a new list or a read
// result does.
qint64 roomUnreadCount(const ImRoomSummaryV2* v2Entry, const ImRoomSummary* listEntry,
                       const ImRoomPreview* preview, bool markedUnread, qint64 readCursor);

// The entries in server order with one entry per room id, entries without a room id left out.
// A later entry of a room replaces the kept one, in the kept one's place, when it is "active"
// and the kept one is not, or when both phases are equal and its updated-at is not older; so
// an active entry never gives way to one that is not, and of two different inactive phases the
// first stays.
// A list without a repeated or missing room id, as the service sends it, comes back as it was.
QList<ImRoomSummaryV2> dedupedRoomListEntries(QList<ImRoomSummaryV2> entries);

// The list entry of a v2 entry: the shared heading, last seq, updated-at, pinned-at, muted and
// hidden copied; the role is the group role or "team"; the unread count is the v2 count; the
// last-read seq is 0.
ImRoomSummary projectRoomSummary(const ImRoomSummaryV2& entry);

// `rooms` ordered by updated-at (whole epoch seconds) from newest to oldest; rooms of the same
// second keep their order. Each time is parsed once.
// `times`, when given, receives each room's time (updatedAtEpochSeconds) in the new order.
QList<ImRoomSummary> newestFirst(QList<ImRoomSummary> rooms, QList<qint64>* times = nullptr);
// The same order for rooms whose times are known already: `times` holds each room's
// updatedAtEpochSeconds at its place and is put in the new order with them, and so is
// `alongside` when given (one value for each room).
QList<ImRoomSummary> newestFirstByTimes(QList<ImRoomSummary> rooms, QList<qint64>& times,
                                        std::vector<qsizetype>* alongside = nullptr);

} // namespace vandrel
