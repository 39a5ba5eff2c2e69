#pragma once

#include "records/im/im_message.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// A room's live socket: the ticket that opens it, the frames the IM service pushes on it and
// the frames this client writes.

// The reply of "/ws.ticket": a short-lived credential that opens one room's live socket.
// The ticket is a secret: it goes into the socket address and nowhere else (never a log).
struct ImWsTicket {
    QString ticket;
    qint64 expiresInSeconds = 0;

    // "ticket" string-or-empty; raises ImWireTypeError only for a non-numeric
    // "expires_in_seconds" (absent gives 0).
    static ImWsTicket fromJson(const Json& object);
    // {"ticket", "expires_in_seconds"}
    Json toJson() const;

    friend bool operator==(const ImWsTicket&, const ImWsTicket&) = default;
};

// One frame the IM service pushes on a room's live socket: a new message, or a room brief
// update that this client accepts and does not interpret.
struct ImDownFrame {
    static inline const QString kMessageType = QStringLiteral("message");
    static inline const QString kBriefUpdateType = QStringLiteral("brief-update");
    // Deeper JSON nesting than any frame of the service has; a deeper frame is refused.
    static constexpr int kMaxNesting = kMaxOutsideJsonNesting;

    QString type;
    std::optional<ImMessage> message;
    // Only for "brief-update" with an object "brief".
    std::optional<Json> brief;

    // Null for text that is not JSON (or nested deeper than kMaxNesting), not an object, has no string
    // "type", a type other than "message" (exact) or "brief-update", or a "message" without an object
    // "block". A block whose fields have the wrong JSON types raises ImWireTypeError: the caller decides what
    // a broken frame costs (the live channel logs and drops it).
    static std::optional<ImDownFrame> parse(const QString& text);
    // "type", then "block" when a message is held, then "brief" when a brief is held.
    Json toJson() const;

    bool isMessage() const { return type == kMessageType && message.has_value(); }

    friend bool operator==(const ImDownFrame&, const ImDownFrame&) = default;
};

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
