/*
 * Converts one room of the room-list reply between JSON and an object. Decoding fills a local
 * Fields value, heading first, and wraps it once every read has succeeded, so an error in a number
 * leaves no half-filled room behind. Encoding mirrors this, with the heading writing its keys
 * before the rest are added.
 */
#include "records/im/im_room_summary_v2.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImRoomSummaryV2::ImRoomSummaryV2(Fields fields)
    : m_fields(std::move(fields))
{
}

ImRoomSummaryV2 ImRoomSummaryV2::fromJson(const Json& object)
{
    Fields f;
    // The cast limits the assignment to the heading part of f, because an ImRoomHeading cannot be
    // assigned to the whole Fields.
    static_cast<ImRoomHeading&>(f) = ImRoomHeading::fromJson(object);
    f.groupRole = stringOrNull(object, "group_role");
    f.lastSeq = reqInt(object, "last_seq");
    f.unreadMessageCount = reqInt(object, "unread_message_count");
    f.mentionMeUnreadSeq = optInt(object, "mention_me_unread_seq");
    f.mentionAllUnreadSeq = optInt(object, "mention_all_unread_seq");
    f.updatedAt = stringOrEmpty(object, "updated_at");
    f.pinnedAt = stringOrNull(object, "pinned_at");
    f.muted = trueOnly(object, "muted");
    f.hidden = trueOnly(object, "hidden");
    // A malformed "terminal" gives null here, unlike the numbers above, which raise.
    f.terminal = ImTerminalSummary::tryFromJson(imField(object, "terminal"));
    return ImRoomSummaryV2(std::move(f));
}

Json ImRoomSummaryV2::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    f.writeJson(json);
    json["group_role"] = optionalTextJson(f.groupRole);
    json["last_seq"] = f.lastSeq;
    json["unread_message_count"] = f.unreadMessageCount;
    json["mention_me_unread_seq"] = optionalIntJson(f.mentionMeUnreadSeq);
    json["mention_all_unread_seq"] = optionalIntJson(f.mentionAllUnreadSeq);
    json["updated_at"] = textJson(f.updatedAt);
    json["pinned_at"] = optionalTextJson(f.pinnedAt);
    json["muted"] = f.muted;
    json["hidden"] = f.hidden;
    json["terminal"] = optionalRecordJson(f.terminal);
    return json;
}

} // namespace vandrel
