/*
 * Converts one room's user settings between JSON and an object that has no setters. Decoding
 * replaces malformed values with defaults and passes the results to the constructor in one step.
 */
#include "records/im/im_room_setting.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImRoomSetting::ImRoomSetting(QString roomId, std::optional<QString> pinnedAt, bool muted, bool hidden)
    : m_roomId(std::move(roomId))
    , m_pinnedAt(std::move(pinnedAt))
    , m_muted(muted)
    , m_hidden(hidden)
{
}

ImRoomSetting ImRoomSetting::fromJson(const Json& object)
{
    QString roomId = stringOrEmpty(object, "room_id");
    std::optional<QString> pinnedAt = stringOrNull(object, "pinned_at");
    const bool muted = trueOnly(object, "muted");
    // muted and hidden are neighbouring bool parameters, so swapping them would still compile.
    return ImRoomSetting(std::move(roomId), std::move(pinnedAt), muted, trueOnly(object, "hidden"));
}

Json ImRoomSetting::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(m_roomId);
    json["pinned_at"] = optionalTextJson(m_pinnedAt);
    json["muted"] = m_muted;
    json["hidden"] = m_hidden;
    return json;
}

} // namespace vandrel
