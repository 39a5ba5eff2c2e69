#pragma once

#include "records/im/im_system_records.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

namespace vandrel {

// The rooms of the IM service: the room list and its entries, a room's read state and the
// user's settings of it, and the replies that create or find a room.

// Whether a room is a one-to-one conversation or a group.
enum class RoomTypeKind { direct, group };

// Exactly "direct" gives direct; every other value (other capitalisation and the empty text
// included) is a group.
RoomTypeKind roomTypeKindOf(const QString& roomType);

// The leading fields every room-list entry carries, the old list entry and the
// "/room.list.v2" one alike: which room it is, its title, its kind and, in a direct room,
// the other participant. Both entries read and write them under the same keys by the same
// rules, so they share this part; what follows it differs between the two wire forms.
struct ImRoomHeading {
    QString roomId;
    // The title as the server has it.
    QString title;
    // In a direct room, the other participant.
    std::optional<QString> directPeerPrincipal;
    std::optional<QString> directPeerAvatarUrl;
    // Trimmed; null when blank.
    std::optional<QString> directPeerSignature;
    // "direct" for a one-to-one room; anything else is a group.
    QString roomType;
    // For example "chat".
    QString scene;
    // For example "active", "disbanded", "archived".
    QString phase;

    // Lenient: a missing or mistyped text reads as empty, a nullable one as null.
    static ImRoomHeading fromJson(const Json& object);
    // Adds the eight keys to `json`, in field order.
    void writeJson(Json& json) const;

    friend bool operator==(const ImRoomHeading&, const ImRoomHeading&) = default;
};

// The room-list entry the list screens show. It has no decoder: the room list store builds
// it from an ImRoomSummaryV2 and makes copies with a changed title, setting or newest
// message. The fields stand in the order toJson writes them: the shared heading, then the rest.
struct ImRoomSummary : ImRoomHeading {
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

    // The 16 keys in field order; nullable values as null.
    Json toJson() const;

    // A chat room that was disbanded or archived: scene "chat" with phase "disbanded" or
    // "archived".
    bool isDisbandedChatRoom() const;
    RoomTypeKind roomTypeKind() const { return roomTypeKindOf(roomType); }
    // 0 for an empty or unparsable time.
    qint64 updatedAtEpochSeconds() const { return epochSecondsOf(updatedAt); }

    // The one object-list decoder of the IM replies (rooms, members, agents, batch targets,
    // invocations): a JSON array is decoded element by element with `decode`, elements that
    // are not objects are skipped; any other value gives an empty list. An error of `decode`
    // propagates and no partial list is produced.
    template <typename Decode> static auto decodeList(const Json& value, Decode decode)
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
    template <typename Decode> static auto decodeList(const Json* value, Decode decode)
    {
        static const Json kAbsent;
        return decodeList(value != nullptr ? *value : kAbsent, std::move(decode));
    }

    friend bool operator==(const ImRoomSummary&, const ImRoomSummary&) = default;
};

// One room of the "/room.list.v2" reply. The fields stand in the order the wire form reads
// and writes them: the shared heading, then the rest.
struct ImRoomSummaryV2 : ImRoomHeading {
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

    // Raises ImWireTypeError for a non-numeric "last_seq", "unread_message_count" or mention
    // position; every other malformed value degrades to its default.
    static ImRoomSummaryV2 fromJson(const Json& object);
    // All 18 keys in wire order; nullable values as null.
    Json toJson() const;

    RoomTypeKind roomTypeKind() const { return roomTypeKindOf(roomType); }

    friend bool operator==(const ImRoomSummaryV2&, const ImRoomSummaryV2&) = default;
};

// The reply of "/room.list.v2": the user's rooms in the server's order.
struct ImRoomListV2 {
    qint64 schemaVersion = 0;
    QString serverTime;
    QList<ImRoomSummaryV2> rooms;

    // "rooms" entries that are not objects are skipped, a "rooms" that is not an array gives
    // no rooms; one entry with a non-numeric counter fails the whole list (ImWireTypeError).
    static ImRoomListV2 fromJson(const Json& object);
    // {"schema_version", "server_time", "rooms"}
    Json toJson() const;

    friend bool operator==(const ImRoomListV2&, const ImRoomListV2&) = default;
};

// The reply of "/room.read": the room's read state after the user's read position moved.
// The service may answer with less than the full state, so the request's values stand in.
struct ImRoomReadResult {
    QString roomId;
    qint64 lastReadSeq = 0;
    qint64 unreadMessageCount = 0;
    std::optional<qint64> mentionMeUnreadSeq;
    std::optional<qint64> mentionAllUnreadSeq;

    // `reply` need not be an object (then it reads as {}). "room_id": a string is taken,
    // null or absence gives `requestRoomId`, any other type raises ImWireTypeError.
    // "last_read_seq": a number's integer part, anything else `requestSeq`. The unread count
    // falls back to 0 and the mention positions to null, silently.
    static ImRoomReadResult fromJson(const Json& reply, const QString& requestRoomId, qint64 requestSeq);
    // {"room_id", "last_read_seq", "unread_message_count", "mention_me_unread_seq",
    //  "mention_all_unread_seq"}
    Json toJson() const;

    friend bool operator==(const ImRoomReadResult&, const ImRoomReadResult&) = default;
};

// The reply of "/room.setting": the user's own settings of one room.
struct ImRoomSetting {
    QString roomId;
    // Null when the room is not pinned.
    std::optional<QString> pinnedAt;
    bool muted = false;
    bool hidden = false;

    // Never raises: every malformed value degrades to its default.
    static ImRoomSetting fromJson(const Json& object);
    // {"room_id", "pinned_at", "muted", "hidden"}
    Json toJson() const;

    friend bool operator==(const ImRoomSetting&, const ImRoomSetting&) = default;
};

// The per-room settings one "/room.setting" call changes; only the values given are sent.
// Hiding a room names the newest sequence number the user saw, so the service can show the
// room again when something newer arrives.
struct ImRoomSettingChange {
    std::optional<bool> pinned;
    std::optional<bool> muted;
    std::optional<bool> hidden;
    std::optional<qint64> observedLastSeq;
};

// The reply of "/direct.ensure": the direct room with a person.
struct ImDirectRoom {
    QString roomId;
    // The call created the room rather than finding it.
    bool created = false;

    // Never raises.
    static ImDirectRoom fromJson(const Json& object);
    // {"room_id", "created"}
    Json toJson() const;

    friend bool operator==(const ImDirectRoom&, const ImDirectRoom&) = default;
};

// The reply of "/group.create": the new group room.
struct ImCreatedRoom {
    QString roomId;
    QString phase;
    QString createdAt;

    // Never raises.
    static ImCreatedRoom fromJson(const Json& object);
    // {"room_id", "phase", "created_at"}
    Json toJson() const;

    friend bool operator==(const ImCreatedRoom&, const ImCreatedRoom&) = default;
};

} // namespace vandrel
