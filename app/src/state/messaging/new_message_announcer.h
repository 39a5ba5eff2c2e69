#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// What the list knows of one room: its head, its newest message and how the list shows it.
struct AnnouncedRoomHead {
    QString roomId;
    // The room's last seq as the room list gave it.
    qint64 lastSeq = 0;
    // The newest message the list shows (0: none known yet): its seq, id and sender.
    qint64 newestSeq = 0;
    qint64 newestMessageId = 0;
    std::optional<QString> newestSender;
    qint64 unread = 0;
    // The seq the unread count was counted through (the list entry's head as the service
    // answered it): a live message past it is not in the count yet. 0 takes the newest seq.
    qint64 countedSeq = 0;
    // The highest seq read on this device or confirmed by the service.
    qint64 readCursor = 0;
    // The user is looking at the room right now (the viewing fence says so).
    bool viewed = false;
    bool muted = false;
    bool hidden = false;
    // The row's title and one-line preview.
    QString title;
    QString preview;
};

// A new message worth a notification.
struct NewMessageAnnouncement {
    QString roomId;
    qint64 messageId = 0;
    qint64 roomSeq = 0;
    QString title;
    QString body;

    friend bool operator==(const NewMessageAnnouncement&, const NewMessageAnnouncement&) = default;
};

// Where no push service tells of new messages, the room list does: every refresh and every live
// message moves a room's newest message on. This picks out the ones worth a notification, each
// once: a room's newest message that came after the list was first loaded, from someone else, in
// a room that is neither muted nor hidden, nor in front of the user, and still has it unread.
// A live message of an open room is unread while it lies past both the read cursor and the
// seq the list's count was taken at: the count only follows at the next list, and a room open
// behind a hidden window withholds its reads, so the count alone would never say so.
//
// The first list that has been loaded from the service is the line: what it holds is old news,
// rooms that turn up later are new ones. One per messaging session.
class NewMessageAnnouncer {
public:
    // At most this many notifications from one look at the list; the rest of a burst (the first
    // list after a long time offline) is in the list and its badge.
    static constexpr qsizetype kMaxPerUpdate = 3;

    // `listLoaded`: whether the list has been loaded from the service at least once; until then
    // nothing is announced and no line is drawn. Rooms in list order, newest first.
    QList<NewMessageAnnouncement> update(const QList<AnnouncedRoomHead>& rooms, bool listLoaded,
                                         const std::optional<QString>& self);

    bool hasBaseline() const { return m_baseline; }

private:
    bool m_baseline = false;
    // The highest seq seen or announced of each room.
    QHash<QString, qint64> m_known;
};

} // namespace vandrel
