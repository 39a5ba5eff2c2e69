#pragma once

#include "records/im/im_room_heading.h"
#include "records/wire_rules.h"
#include "records/im/room_type_kind.h"

#include <QList>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

namespace vandrel {

// The room-list entry the list screens show. It has no decoder: the room list store builds
// it from an ImRoomSummaryV2 and makes copies with a changed title, setting or newest
// message (copy fields(), change, construct).
class ImRoomSummary {
public:
    // The stored fields, in the order toJson writes them: the shared heading, then the rest.
    struct Fields : ImRoomHeading {
        // The user's role in the room.
        QString role;
        qint64 unread = 0;
        qint64 lastSeq = 0;
        qint64 lastReadSeq = 0;
        // ISO 8601.
        QString updatedAt;
        std::optional<QString> pinnedAt;
        bool muted = false;
        bool hidden = false;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImRoomSummary() = default;
    explicit ImRoomSummary(Fields fields);

    // The 16 keys in field order; nullable values as null.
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
    const QString& role() const { return m_fields.role; }
    qint64 unread() const { return m_fields.unread; }
    qint64 lastSeq() const { return m_fields.lastSeq; }
    qint64 lastReadSeq() const { return m_fields.lastReadSeq; }
    const QString& updatedAt() const { return m_fields.updatedAt; }
    const std::optional<QString>& pinnedAt() const { return m_fields.pinnedAt; }
    bool muted() const { return m_fields.muted; }
    bool hidden() const { return m_fields.hidden; }

    // A chat room that was disbanded or archived: scene "chat" with phase "disbanded" or
    // "archived".
    bool isDisbandedChatRoom() const;
    RoomTypeKind roomTypeKind() const { return roomTypeKindOf(m_fields.roomType); }
    // 0 for an empty or unparsable time.
    qint64 updatedAtEpochSeconds() const { return epochSecondsOf(m_fields.updatedAt); }

    // The one object-list decoder of the IM replies (rooms, members, agents, batch targets,
    // invocations): a JSON array is decoded element by element with `decode`, elements that
    // are not objects are skipped; any other value gives an empty list. An error of `decode`
    // propagates and no partial list is produced.
    template <typename Decode>
    static auto decodeList(const Json& value, Decode decode)
    {
        using Element = std::decay_t<std::invoke_result_t<Decode&, const Json&>>;
        QList<Element> result;
        if (!value.is_array())
            return result;
        for (const Json& element : value) {
            if (element.is_object())
                result.append(decode(element));
        }
        return result;
    }

    // The same for a value that may be absent (nullptr).
    template <typename Decode>
    static auto decodeList(const Json* value, Decode decode)
    {
        static const Json kAbsent;
        return decodeList(value != nullptr ? *value : kAbsent, std::move(decode));
    }

    friend bool operator==(const ImRoomSummary&, const ImRoomSummary&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
