/*
 * Turns the JSON of a room's live socket into typed values and back. Incoming text goes through
 * ImDownFrame::parse, which checks the shape from the outside in (JSON, object, string type, then
 * the payload for that type) and gives null at the first failure. Outgoing frames are built as
 * JSON objects by ack or send and become text only in encode. Nothing here holds state, so the
 * calls may come in any order.
 */
#include "records/im/im_live_frames.h"

#include "records/im/im_record_json.h"
#include "records/json_input.h"

#include <utility>

namespace vandrel {

ImWsTicket ImWsTicket::fromJson(const Json& object)
{
    QString ticket = stringOrEmpty(object, "ticket");
    return ImWsTicket{std::move(ticket), reqInt(object, "expires_in_seconds")};
}

Json ImWsTicket::toJson() const
{
    Json json = Json::object();
    json["ticket"] = textJson(ticket);
    json["expires_in_seconds"] = expiresInSeconds;
    return json;
}

std::optional<ImDownFrame> ImDownFrame::parse(const QString& text)
{
    // A malformed or too deeply nested frame is simply not a frame.
    const std::optional<Json> parsed = parseOutsideJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& json = *parsed;
    const Json* type = imField(json, "type");
    if (type == nullptr || !type->is_string())
        return std::nullopt;
    const QString typeText = qStringOf(type->get_ref<const std::string&>());

    if (typeText == kMessageType) {
        const Json* block = imField(json, "block");
        if (block == nullptr || !block->is_object())
            return std::nullopt;
        // ImMessage::fromJson may raise, so a caller has to handle an exception as well as a null
        // result.
        return ImDownFrame{typeText, ImMessage::fromJson(*block), std::nullopt};
    }
    if (typeText == kBriefUpdateType) {
        const Json* brief = imField(json, "brief");
        // A missing or non-object brief doesn't reject the frame:
        // {"type":"brief-update","brief":3} still parses, with brief left null.
        std::optional<Json> kept;
        if (brief != nullptr && brief->is_object())
            kept = *brief;
        return ImDownFrame{typeText, std::nullopt, std::move(kept)};
    }
    return std::nullopt;
}

Json ImDownFrame::toJson() const
{
    Json json = Json::object();
    json["type"] = utf8Of(type);
    if (message)
        json["block"] = message->toJson();
    if (brief)
        json["brief"] = *brief;
    return json;
}

Json ImUpFrame::ack(qint64 upToSeq)
{
    Json json = Json::object();
    json["type"] = "ack";
    json["up_to_seq"] = upToSeq;
    return json;
}

Json ImUpFrame::send(const QString& text, const QString& corrId, const QList<ImMention>& mentions,
                     const std::optional<QString>& msgType, std::optional<qint64> replyToMsgId)
{
    Json json = Json::object();
    json["type"] = "send";
    json["text"] = utf8Of(text);
    json["corr_id"] = utf8Of(corrId);
    if (msgType && !msgType->isEmpty())
        json["msg_type"] = utf8Of(*msgType);
    // Presence is tested, not the value, so a given id of 0 is still written as {"msg_id":0}.
    if (replyToMsgId) {
        Json replyTo = Json::object();
        replyTo["msg_id"] = *replyToMsgId;
        json["reply_to"] = std::move(replyTo);
    }
    if (!mentions.isEmpty()) {
        Json list = Json::array();
        for (const ImMention& mention : mentions)
            list.push_back(mention.toJson());
        json["mentions"] = std::move(list);
    }
    return json;
}

QString ImUpFrame::encode(const Json& frame)
{
    // Texts reach the builders as QString, so they are valid UTF-8; replacing instead of
    // throwing keeps a stray byte from ever reaching the socket callback as an exception.
    return qStringOf(frame.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace vandrel
