#pragma once

#include "records/im/im_message.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The frames this client writes on a room's live socket. No state: builders of the JSON
// objects and their compact text form.
class ImUpFrame {
public:
    ImUpFrame() = delete;

    // {"type":"ack","up_to_seq":upToSeq}: everything up to that room sequence number has
    // been received and applied.
    static Json ack(qint64 upToSeq);
    // {"type":"send","text","corr_id"} then "msg_type" when given and not empty, "reply_to"
    // ({"msg_id"}) when a reply target is given, "mentions" when the list is not empty.
    static Json send(const QString& text, const QString& corrId, const QList<ImMention>& mentions,
                     const std::optional<QString>& msgType = std::nullopt,
                     std::optional<qint64> replyToMsgId = std::nullopt);

    // The compact JSON text written to the socket.
    static QString encode(const Json& frame);
};

} // namespace vandrel
