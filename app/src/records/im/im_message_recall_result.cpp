/*
 * Converts the reply to a recall between JSON and a typed value. fromJson reads the plain fields,
 * passes a nested message to ImMessage's own decoder and hands everything to the constructor.
 * toJson writes the same keys back, again leaving the nested part to ImMessage.
 */
#include "records/im/im_message_recall_result.h"

#include <utility>

namespace vandrel {

ImMessageRecallResult::ImMessageRecallResult(QString roomId, qint64 messageId, qint64 roomSeq, bool recalled,
                                             bool replayed, qint64 systemRoomSeq, std::optional<ImMessage> message)
    : m_roomId(std::move(roomId))
    , m_messageId(messageId)
    , m_roomSeq(roomSeq)
    , m_recalled(recalled)
    , m_replayed(replayed)
    , m_systemRoomSeq(systemRoomSeq)
    , m_message(std::move(message))
{
}

ImMessageRecallResult ImMessageRecallResult::fromJson(const Json& object)
{
    QString roomId = stringOrEmpty(object, "room_id");
    const qint64 messageId = reqInt(object, "message_id");
    const qint64 roomSeq = reqInt(object, "room_seq");
    const bool recalled = trueOnly(object, "recalled");
    const bool replayed = trueOnly(object, "replayed");
    const qint64 systemRoomSeq = reqInt(object, "system_room_seq");
    std::optional<ImMessage> message;
    const Json* value = imField(object, "message");
    // A missing, null or non-object value leaves the message empty. An object must decode: an
    // error raised inside it passes through and fails the whole reply.
    if (value != nullptr && value->is_object())
        message = ImMessage::fromJson(*value);
    return ImMessageRecallResult(std::move(roomId), messageId, roomSeq, recalled, replayed, systemRoomSeq,
                                 std::move(message));
}

Json ImMessageRecallResult::toJson() const
{
    Json json = Json::object();
    json["room_id"] = utf8Of(m_roomId);
    json["message_id"] = m_messageId;
    json["room_seq"] = m_roomSeq;
    json["recalled"] = m_recalled;
    json["replayed"] = m_replayed;
    json["system_room_seq"] = m_systemRoomSeq;
    // Null reads back as an empty optional, so a reply without a message survives a round trip.
    json["message"] = m_message ? m_message->toJson() : Json(nullptr);
    return json;
}

} // namespace vandrel
