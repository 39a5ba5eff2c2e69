/*
 * Builds a room's read state from the service's reply, filling gaps from the request that caused
 * it. The room id is read strictly and can raise, while the numbers pass through numberOrNull, and
 * the caller then picks the fallback for each. toJson writes the resolved state, so a value taken
 * from the request looks the same there as a received one.
 */
#include "records/im/im_room_read_result.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

namespace {

// A JSON number's integer part; anything else is not a number here and gives null.
std::optional<qint64> numberOrNull(const Json& object, const char* key)
{
    const Json* value = imField(object, key);
    // The type is tested before converting, so the text "12" gives null and not 12.
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    return truncatedInteger(*value);
}

} // namespace

ImRoomReadResult::ImRoomReadResult(QString roomId, qint64 lastReadSeq, qint64 unreadMessageCount,
                                   std::optional<qint64> mentionMeUnreadSeq, std::optional<qint64> mentionAllUnreadSeq)
    : m_roomId(std::move(roomId))
    , m_lastReadSeq(lastReadSeq)
    , m_unreadMessageCount(unreadMessageCount)
    , m_mentionMeUnreadSeq(mentionMeUnreadSeq)
    , m_mentionAllUnreadSeq(mentionAllUnreadSeq)
{
}

ImRoomReadResult ImRoomReadResult::fromJson(const Json& reply, const QString& requestRoomId, qint64 requestSeq)
{
    // imField reads every key of a non-object reply as absent, so such a reply yields the
    // request's values.
    QString roomId = strictString(reply, "room_id").value_or(requestRoomId);
    // With requestSeq 40, a reply of 42 gives 42, while "42" or a missing key gives 40. A received
    // 0 is kept, since value_or replaces null alone.
    const qint64 lastReadSeq = numberOrNull(reply, "last_read_seq").value_or(requestSeq);
    const qint64 unread = numberOrNull(reply, "unread_message_count").value_or(0);
    const std::optional<qint64> mentionMe = numberOrNull(reply, "mention_me_unread_seq");
    const std::optional<qint64> mentionAll = numberOrNull(reply, "mention_all_unread_seq");
    return ImRoomReadResult(std::move(roomId), lastReadSeq, unread, mentionMe, mentionAll);
}

Json ImRoomReadResult::toJson() const
{
    Json json = Json::object();
    json["room_id"] = textJson(m_roomId);
    json["last_read_seq"] = m_lastReadSeq;
    json["unread_message_count"] = m_unreadMessageCount;
    json["mention_me_unread_seq"] = optionalIntJson(m_mentionMeUnreadSeq);
    json["mention_all_unread_seq"] = optionalIntJson(m_mentionAllUnreadSeq);
    return json;
}

} // namespace vandrel
