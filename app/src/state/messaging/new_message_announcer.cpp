/*
 * Compares each room's newest sequence with the one recorded for it and returns announcements for
 * what is new; the first loaded list only fills the record.
 */
#include "state/messaging/new_message_announcer.h"

#include <algorithm>

namespace vandrel {

QList<NewMessageAnnouncement> NewMessageAnnouncer::update(const QList<AnnouncedRoomHead>& rooms,
                                                          bool listLoaded, const std::optional<QString>& self)
{
    QList<NewMessageAnnouncement> announcements;
    if (!listLoaded)
        return announcements;
    if (!m_baseline) {
        m_baseline = true;
        for (const AnnouncedRoomHead& room : rooms)
            m_known.insert(room.roomId, std::max(room.lastSeq, room.newestSeq));
        return announcements;
    }
    for (const AnnouncedRoomHead& room : rooms) {
        const auto known = m_known.find(room.roomId);
        // A room absent from the record starts at 0, so its first message can be announced.
        const qint64 knownSeq = known == m_known.end() ? 0 : *known;
        if (room.newestSeq <= knownSeq || room.newestMessageId <= 0)
            continue;
        // Recorded before the filters below, so a message held back by muting or by the cap is not
        // announced later.
        m_known.insert(room.roomId, room.newestSeq);
        const bool fromSomeoneElse =
            room.newestSender && !room.newestSender->isEmpty() && room.newestSender != self;
        const qint64 countedSeq = room.countedSeq > 0 ? room.countedSeq : room.newestSeq;
        // With unread 0, countedSeq 10 and newestSeq 12, a readCursor of 11 makes the room unread
        // and one of 12 does not.
        const bool unread =
            room.unread > 0 || (room.newestSeq > countedSeq && room.newestSeq > room.readCursor);
        if (!fromSomeoneElse || room.muted || room.hidden || room.viewed || !unread
            || announcements.size() >= kMaxPerUpdate)
            continue;
        announcements.append(NewMessageAnnouncement{.roomId = room.roomId,
                                                    .messageId = room.newestMessageId,
                                                    .roomSeq = room.newestSeq,
                                                    .title = room.title,
                                                    .body = room.preview});
    }
    return announcements;
}

} // namespace vandrel
