/*
 * Holds the fields of one displayed room entry, writes them as JSON and tells whether the room is
 * a closed chat. The fields arrive together through the constructor.
 */
#include "records/im/im_room_summary.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImRoomSummary::ImRoomSummary(Fields fields)
    : m_fields(std::move(fields))
{
}

Json ImRoomSummary::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    // The shared heading adds its eight keys, and the eight below are this entry's own.
    f.writeJson(json);
    json["role"] = textJson(f.role);
    json["unread"] = f.unread;
    json["last_seq"] = f.lastSeq;
    json["last_read_seq"] = f.lastReadSeq;
    json["updated_at"] = textJson(f.updatedAt);
    json["pinned_at"] = optionalTextJson(f.pinnedAt);
    json["muted"] = f.muted;
    json["hidden"] = f.hidden;
    return json;
}

bool ImRoomSummary::isDisbandedChatRoom() const
{
    return m_fields.scene == QLatin1String("chat")
           && (m_fields.phase == QLatin1String("disbanded") || m_fields.phase == QLatin1String("archived"));
}

} // namespace vandrel
