#include "records/im/im_up_frame.h"

namespace vandrel {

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
