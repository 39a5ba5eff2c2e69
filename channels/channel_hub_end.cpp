/*
 * Turns one side's sends into posts to the opposite side and keeps this side's handlers by channel
 * name for the hub to look up.
 */
#include "channels/channel_hub_end.h"

#include "channels/channel_hub.h"

namespace vandrel::channels {

ChannelHubEnd::ChannelHubEnd(ChannelHub& hub, ChannelSide side)
    : m_hub(hub)
    , m_side(side)
{
}

void ChannelHubEnd::send(const QString& channel, const QByteArray& message, Reply reply)
{
    const ChannelSide to = m_side == ChannelSide::Host ? ChannelSide::Library : ChannelSide::Host;
    m_hub.post(to, channel, message, std::move(reply));
}

void ChannelHubEnd::setMessageHandler(const QString& channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

BinaryMessenger::Handler ChannelHubEnd::handler(const QString& channel) const
{
    // An unknown channel gives a default-constructed Handler, which is empty and tests false.
    return m_handlers.value(channel);
}

} // namespace vandrel::channels
