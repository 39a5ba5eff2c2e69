/*
 * Converts the room records of the IM service between JSON and plain structs. The decoders collect
 * values through field helpers that either fall back to a default or raise, and then return a
 * filled struct. The toJson methods start from an empty object and write every key, with null for
 * an unset optional. The two room-list entries inherit ImRoomHeading, which handles their common
 * keys, and a room list decodes its entries through ImRoomSummary::decodeList.
 */
#include "records/im/im_room_records.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

namespace {

// A JSON number's integer part; anything else is not a number here and gives null.
std::optional<qint64> numberOrNull(const Json& object, const char* key)
{
    const Json* value = imField(object, key);
    // The nullptr test must come first, because an absent key leaves nothing to ask for its type.
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    return truncatedInteger(*value);
}

} // namespace

// An entry without "room_type" has an empty roomType after ImRoomHeading::fromJson and therefore
// counts as a group.
RoomTypeKind roomTypeKindOf(const QString& roomType)
{
    return roomType == QLatin1String("direct") ? RoomTypeKind::direct : RoomTypeKind::group;
}

// No field here is required: an empty object gives a heading with empty texts and null optionals.
// A caller that needs a room id has to test for an empty one itself.
ImRoomHeading ImRoomHeading::fromJson(const Json& object)
{
    ImRoomHeading h;
    h.roomId = stringOrEmpty(object, "room_id");
    h.title = stringOrEmpty(object, "title");
    h.directPeerPrincipal = stringOrNull(object, "direct_peer_principal");
    h.directPeerAvatarUrl = stringOrNull(object, "direct_peer_avatar_url");
    h.directPeerSignature = optSignature(imField(object, "direct_peer_signature"));
    h.roomType = stringOrEmpty(object, "room_type");
    h.scene = stringOrEmpty(object, "scene");
    h.phase = stringOrEmpty(object, "phase");
    return h;
}

// Writes into the caller's object and leaves its other keys alone. Both toJson methods of the list
// entries call it on a fresh object before adding their own keys, none of which repeats a heading
// key.
void ImRoomHeading::writeJson(Json& json) const
{
    json["room_id"] = textJson(roomId);
    json["title"] = textJson(title);
    json["direct_peer_principal"] = optionalTextJson(directPeerPrincipal);
    json["direct_peer_avatar_url"] = optionalTextJson(directPeerAvatarUrl);
    json["direct_peer_signature"] = optionalTextJson(directPeerSignature);
    json["room_type"] = textJson(roomType);
    json["scene"] = textJson(scene);
    json["phase"] = textJson(phase);
}

// Eight keys come from the inherited writeJson and eight are added here. A field added to the
// struct is not written until it gets a line here.
Json ImRoomSummary::toJson() const
{
    Json json = Json::object();
    writeJson(json);
    json["role"] = textJson(role);
    json["unread"] = unread;
    json["last_seq"] = lastSeq;
    json["last_read_seq"] = lastReadSeq;
    json["updated_at"] = textJson(updatedAt);
    json["pinned_at"] = optionalTextJson(pinnedAt);
    json["muted"] = muted;
    json["hidden"] = hidden;
    return json;
}

bool ImRoomSummary::isDisbandedChatRoom() const
{
    // The parentheses make the scene test apply to both phases: "archived" in a scene other than
    // "chat" gives false.
    return scene == QLatin1String("chat")
           && (phase == QLatin1String("disbanded") || phase == QLatin1String("archived"));
}

ImRoomSummaryV2 ImRoomSummaryV2::fromJson(const Json& object)
{
    ImRoomSummaryV2 room;
    // The cast selects the base part as the target, since a plain ImRoomHeading cannot be assigned
    // to the whole entry. The entry's own fields keep their defaults until they are set below.
    static_cast<ImRoomHeading&>(room) = ImRoomHeading::fromJson(object);
    room.groupRole = stringOrNull(object, "group_role");
    // An error raised by these number reads abandons the half-filled room, and inside a room list
    // it ends the decoding of the whole list.
    room.lastSeq = reqInt(object, "last_seq");
    room.unreadMessageCount = reqInt(object, "unread_message_count");
    // Stricter than ImRoomReadResult, which reads the same two keys with numberOrNull: a text here
    // raises, there it gives null.
    room.mentionMeUnreadSeq = optInt(object, "mention_me_unread_seq");
    room.mentionAllUnreadSeq = optInt(object, "mention_all_unread_seq");
    room.updatedAt = stringOrEmpty(object, "updated_at");
    room.pinnedAt = stringOrNull(object, "pinned_at");
    room.muted = trueOnly(object, "muted");
    room.hidden = trueOnly(object, "hidden");
    // A malformed "terminal" leaves the field null and does not cost the user the room.
    room.terminal = ImTerminalSummary::tryFromJson(imField(object, "terminal"));
    return room;
}

Json ImRoomSummaryV2::toJson() const
{
    Json json = Json::object();
    writeJson(json);
    json["group_role"] = optionalTextJson(groupRole);
    json["last_seq"] = lastSeq;
    json["unread_message_count"] = unreadMessageCount;
    json["mention_me_unread_seq"] = optionalIntJson(mentionMeUnreadSeq);
    json["mention_all_unread_seq"] = optionalIntJson(mentionAllUnreadSeq);
    json["updated_at"] = textJson(updatedAt);
    json["pinned_at"] = optionalTextJson(pinnedAt);
    json["muted"] = muted;
    json["hidden"] = hidden;
    json["terminal"] = optionalRecordJson(terminal);
    return json;
}

ImRoomListV2 ImRoomListV2::fromJson(const Json& object)
{
    const qint64 schemaVersion = reqInt(object, "schema_version");
    QString serverTime = stringOrEmpty(object, "server_time");
    // decodeList takes its element type from what the given decoder returns, so this static of
    // ImRoomSummary yields a list of ImRoomSummaryV2. imField returns a pointer, which selects the
    // overload that accepts an absent value.
    QList<ImRoomSummaryV2> rooms =
        ImRoomSummary::decodeList(imField(object, "rooms"), &ImRoomSummaryV2::fromJson);
    return ImRoomListV2{schemaVersion, std::move(serverTime), std::move(rooms)};
}

Json ImRoomListV2::toJson() const
{
    // Starting from an array makes a list without rooms come out as [] and not as null.
    Json roomList = Json::array();
    for (const ImRoomSummaryV2& room : rooms)
        roomList.push_back(room.toJson());
    Json json = Json::object();
    json["schema_version"] = schemaVersion;
    json["server_time"] = textJson(serverTime);
    json["rooms"] = std::move(roomList);
    return json;
}

ImRoomReadResult ImRoomReadResult::fromJson(const Json& reply, const QString& requestRoomId,
                                            qint64 requestSeq)
{
    // imField reads every key of a non-object reply as absent, so such a reply yields the
    // request's values.
    QString roomId = strictString(reply, "room_id").value_or(requestRoomId);
    // With requestSeq 40, a reply of 42 gives 42, while "42" or a missing key gives 40.
    const qint64 lastReadSeq = numberOrNull(reply, "last_read_seq").value_or(requestSeq);
    const qint64 unread = numberOrNull(reply, "unread_message_count").value_or(0);
    // The mention positions get no fallback, so an unknown position stays distinct from position
    // 0.
    const std::optional<qint64> mentionMe = numberOrNull(reply, "mention_me_unread_seq");
    const std::optional<qint64> mentionAll = numberOrNull(reply, "mention_all_unread_seq");
    // The braces fill the fields by position. lastReadSeq and unread have the same type, so
    // reordering them in the struct without changing this line would swap them with no compile
    // error.
    return ImRoomReadResult{std::move(roomId), lastReadSeq, unread, mentionMe, mentionAll};
}

Json ImRoomReadResult::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(roomId);
    json["last_read_seq"] = lastReadSeq;
    json["unread_message_count"] = unreadMessageCount;
    json["mention_me_unread_seq"] = optionalIntJson(mentionMeUnreadSeq);
    json["mention_all_unread_seq"] = optionalIntJson(mentionAllUnreadSeq);
    return json;
}

ImRoomSetting ImRoomSetting::fromJson(const Json& object)
{
    QString roomId = stringOrEmpty(object, "room_id");
    std::optional<QString> pinnedAt = stringOrNull(object, "pinned_at");
    const bool muted = trueOnly(object, "muted");
    // Filled by position as well: muted and hidden are neighbouring bools and must stay in the
    // order of the struct.
    return ImRoomSetting{std::move(roomId), std::move(pinnedAt), muted, trueOnly(object, "hidden")};
}

Json ImRoomSetting::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(roomId);
    json["pinned_at"] = optionalTextJson(pinnedAt);
    json["muted"] = muted;
    json["hidden"] = hidden;
    return json;
}

ImDirectRoom ImDirectRoom::fromJson(const Json& object)
{
    // A reply without "created" reads as a room that was found and not created.
    return ImDirectRoom{stringOrEmpty(object, "room_id"), trueOnly(object, "created")};
}

Json ImDirectRoom::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(roomId);
    json["created"] = created;
    return json;
}

ImCreatedRoom ImCreatedRoom::fromJson(const Json& object)
{
    QString roomId = stringOrEmpty(object, "room_id");
    QString phase = stringOrEmpty(object, "phase");
    // All three fields are texts filled by position, so the compiler would not notice phase and
    // createdAt changing places.
    return ImCreatedRoom{std::move(roomId), std::move(phase), stringOrEmpty(object, "created_at")};
}

Json ImCreatedRoom::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(roomId);
    json["phase"] = textJson(phase);
    json["created_at"] = textJson(createdAt);
    return json;
}

} // namespace vandrel
