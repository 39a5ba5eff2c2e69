#pragma once

#include "records/im/im_message.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// The live channel of one open room, as the room's conversation state uses it. Opened by
// ImClient::openRoom; owned and closed by the room.
class ImRoomChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ImRoomChannel() override = default;

    // Whether the socket is ready (or has delivered a frame) right now.
    virtual bool connected() const = 0;

    // Writes one send frame; true when it was handed to the socket, false when the channel is
    // closed, not connected or the write failed. `msgType` none (or empty) for plain text.
    virtual bool send(const QString& text, const QString& corrId, const QList<ImMention>& mentions,
                      const std::optional<QString>& msgType, std::optional<qint64> replyToMsgId) = 0;
    // Acknowledges everything up to `upToSeq`; only while connected. True when the frame was
    // handed to the socket; false when the channel is closed, not connected or the write failed.
    // Never fails.
    virtual bool ack(qint64 upToSeq) = 0;
    // Ends the channel for good; completes once the socket is shut. A second call does nothing.
    // Emits no final connectedChanged(false).
    virtual QCoro::Task<> close() = 0;

Q_SIGNALS:
    // The connected flag, on each change only.
    void connectedChanged(bool connected);
};

} // namespace vandrel
