#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The reply of "/room.read": the room's read state after the user's read position moved.
// The service may answer with less than the full state, so the request's values stand in.
class ImRoomReadResult {
public:
    ImRoomReadResult() = default;
    ImRoomReadResult(QString roomId, qint64 lastReadSeq, qint64 unreadMessageCount,
                     std::optional<qint64> mentionMeUnreadSeq, std::optional<qint64> mentionAllUnreadSeq);

    // `reply` need not be an object (then it reads as {}). "room_id": a string is taken,
    // null or absence gives `requestRoomId`, any other type raises ImWireTypeError.
    // "last_read_seq": a number's integer part, anything else `requestSeq`. The unread count
    // falls back to 0 and the mention positions to null, silently.
    static ImRoomReadResult fromJson(const Json& reply, const QString& requestRoomId, qint64 requestSeq);
    // {"room_id", "last_read_seq", "unread_message_count", "mention_me_unread_seq",
    //  "mention_all_unread_seq"}
    Json toJson() const;

    const QString& roomId() const { return m_roomId; }
    qint64 lastReadSeq() const { return m_lastReadSeq; }
    qint64 unreadMessageCount() const { return m_unreadMessageCount; }
    std::optional<qint64> mentionMeUnreadSeq() const { return m_mentionMeUnreadSeq; }
    std::optional<qint64> mentionAllUnreadSeq() const { return m_mentionAllUnreadSeq; }

    friend bool operator==(const ImRoomReadResult&, const ImRoomReadResult&) = default;

private:
    QString m_roomId;
    qint64 m_lastReadSeq = 0;
    qint64 m_unreadMessageCount = 0;
    std::optional<qint64> m_mentionMeUnreadSeq;
    std::optional<qint64> m_mentionAllUnreadSeq;
};

} // namespace vandrel
