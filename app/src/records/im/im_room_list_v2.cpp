/*
 * Converts the room-list reply to and from JSON. The layout of one room is left to
 * ImRoomSummaryV2, whose fromJson runs on the objects found in "rooms" and whose toJson runs on
 * each stored room.
 */
#include "records/im/im_room_list_v2.h"

#include "records/im/im_record_json.h"
#include "records/im/im_room_summary.h"

#include <utility>

namespace vandrel {

ImRoomListV2::ImRoomListV2(qint64 schemaVersion, QString serverTime, QList<ImRoomSummaryV2> rooms)
    : m_schemaVersion(schemaVersion)
    , m_serverTime(std::move(serverTime))
    , m_rooms(std::move(rooms))
{
}

ImRoomListV2 ImRoomListV2::fromJson(const Json& object)
{
    const qint64 schemaVersion = reqInt(object, "schema_version");
    QString serverTime = stringOrEmpty(object, "server_time");
    // For "rooms" of [{...}, 5, {...}] the 5 is skipped and two rooms result, in array order.
    QList<ImRoomSummaryV2> rooms = ImRoomSummary::decodeList(imField(object, "rooms"), &ImRoomSummaryV2::fromJson);
    return ImRoomListV2(schemaVersion, std::move(serverTime), std::move(rooms));
}

Json ImRoomListV2::toJson() const
{
    // Starting from an array makes an empty list come out as [] and not as null.
    Json rooms = Json::array();
    for (const ImRoomSummaryV2& room : m_rooms)
        rooms.push_back(room.toJson());
    Json json = Json::object();
    json["schema_version"] = m_schemaVersion;
    json["server_time"] = textJson(m_serverTime);
    json["rooms"] = std::move(rooms);
    return json;
}

} // namespace vandrel
