/*
 * Turns an event's "title" into a validated value and back; the private constructor makes
 * tryFromProjection the gate every new title passes.
 */
#include "records/im/im_room_title_change.h"

#include <utility>

namespace vandrel {

ImRoomTitleChange::ImRoomTitleChange(QString title)
    : m_title(std::move(title))
{
}

std::optional<ImRoomTitleChange> ImRoomTitleChange::tryFromProjection(const Json& value)
{
    const Json* title = imField(value, "title");
    if (title == nullptr || !title->is_string())
        return std::nullopt;
    QString trimmed = imTrimmed(stringOrEmptyValue(title));
    // Counts code points, not UTF-16 units: 80 emoji of two units each still pass.
    if (trimmed.isEmpty() || codePointCount(trimmed) > kMaxTitleCodePoints)
        return std::nullopt;
    return ImRoomTitleChange(std::move(trimmed));
}

Json ImRoomTitleChange::toJson() const
{
    Json json = Json::object();
    json["title"] = utf8Of(m_title);
    return json;
}

} // namespace vandrel
