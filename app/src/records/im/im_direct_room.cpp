/*
 * Carries the reply to a direct-room request between JSON and a record of the room's id and
 * whether the call created it.
 */
#include "records/im/im_direct_room.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImDirectRoom::ImDirectRoom(QString roomId, bool created)
    : m_roomId(std::move(roomId))
    , m_created(created)
{
}

ImDirectRoom ImDirectRoom::fromJson(const Json& object)
{
    return ImDirectRoom(stringOrEmpty(object, "room_id"), trueOnly(object, "created"));
}

Json ImDirectRoom::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(m_roomId);
    json["created"] = m_created;
    return json;
}

} // namespace vandrel
