/*
 * Carries the reply to a group creation between JSON and a record of three texts.
 */
#include "records/im/im_created_room.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImCreatedRoom::ImCreatedRoom(QString roomId, QString phase, QString createdAt)
    : m_roomId(std::move(roomId))
    , m_phase(std::move(phase))
    , m_createdAt(std::move(createdAt))
{
}

ImCreatedRoom ImCreatedRoom::fromJson(const Json& object)
{
    // A missing field is not reported as an error, so callers that need the room's id must check
    // roomId() themselves before using it.
    QString roomId = stringOrEmpty(object, "room_id");
    QString phase = stringOrEmpty(object, "phase");
    return ImCreatedRoom(std::move(roomId), std::move(phase), stringOrEmpty(object, "created_at"));
}

Json ImCreatedRoom::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(m_roomId);
    json["phase"] = textJson(m_phase);
    json["created_at"] = textJson(m_createdAt);
    return json;
}

} // namespace vandrel
