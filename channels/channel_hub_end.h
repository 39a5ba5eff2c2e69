#pragma once

#include "channels/binary_messenger.h"

#include <QHash>

namespace vandrel::channels {

class ChannelHub;

enum class ChannelSide { Host, Library };

// One end of a ChannelHub: holds the handlers this side set and sends to the other side.
class ChannelHubEnd final : public BinaryMessenger {
public:
    ChannelHubEnd(ChannelHub& hub, ChannelSide side);

    void send(const QString& channel, const QByteArray& message, Reply reply = {}) override;
    void setMessageHandler(const QString& channel, Handler handler) override;

    // A copy, so a handler may replace or remove itself while it runs.
    Handler handler(const QString& channel) const;

private:
    ChannelHub& m_hub;
    ChannelSide m_side;
    QHash<QString, Handler> m_handlers;
};

} // namespace vandrel::channels
