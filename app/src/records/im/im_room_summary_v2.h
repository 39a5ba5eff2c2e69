#pragma once

#include "records/im/im_room_heading.h"
#include "records/im/im_system_records.h"
#include "records/wire_rules.h"
#include "records/im/room_type_kind.h"

#include <QString>

#include <optional>

namespace vandrel {

// One room of the "/room.list.v2" reply.
class ImRoomSummaryV2 {
public:
    // The stored fields, in the order the wire form reads and writes them: the shared
    // heading, then the rest.
    struct Fields : ImRoomHeading {
        // The user's role in a group room.
        std::optional<QString> groupRole;
        qint64 lastSeq = 0;
        qint64 unreadMessageCount = 0;
        // Room sequence number of an unread message that mentions the user / everybody.
        std::optional<qint64> mentionMeUnreadSeq;
        std::optional<qint64> mentionAllUnreadSeq;
        // ISO 8601.
        QString updatedAt;
        // Null when the room is not pinned.
        std::optional<QString> pinnedAt;
        bool muted = false;
        bool hidden = false;
        // Present when the room has ended for the user.
        std::optional<ImTerminalSummary> terminal;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImRoomSummaryV2() = default;
    explicit ImRoomSummaryV2(Fields fields);

    // Raises ImWireTypeError for a non-numeric "last_seq", "unread_message_count" or mention
    // position; every other malformed value degrades to its default.
    static ImRoomSummaryV2 fromJson(const Json& object);
    // All 18 keys in wire order; nullable values as null.
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    const QString& roomId() const { return m_fields.roomId; }
    const QString& title() const { return m_fields.title; }
    const std::optional<QString>& directPeerPrincipal() const { return m_fields.directPeerPrincipal; }
    const std::optional<QString>& directPeerAvatarUrl() const { return m_fields.directPeerAvatarUrl; }
    const std::optional<QString>& directPeerSignature() const { return m_fields.directPeerSignature; }
    const QString& roomType() const { return m_fields.roomType; }
    const QString& scene() const { return m_fields.scene; }
    const QString& phase() const { return m_fields.phase; }
    const std::optional<QString>& groupRole() const { return m_fields.groupRole; }
    qint64 lastSeq() const { return m_fields.lastSeq; }
    qint64 unreadMessageCount() const { return m_fields.unreadMessageCount; }
    std::optional<qint64> mentionMeUnreadSeq() const { return m_fields.mentionMeUnreadSeq; }
    std::optional<qint64> mentionAllUnreadSeq() const { return m_fields.mentionAllUnreadSeq; }
    const QString& updatedAt() const { return m_fields.updatedAt; }
    const std::optional<QString>& pinnedAt() const { return m_fields.pinnedAt; }
    bool muted() const { return m_fields.muted; }
    bool hidden() const { return m_fields.hidden; }
    const std::optional<ImTerminalSummary>& terminal() const { return m_fields.terminal; }

    RoomTypeKind roomTypeKind() const { return roomTypeKindOf(m_fields.roomType); }

    friend bool operator==(const ImRoomSummaryV2&, const ImRoomSummaryV2&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
