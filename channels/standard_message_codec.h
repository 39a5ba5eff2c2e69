#pragma once

#include "channels/channel_value.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vandrel::channels {

// The standard message codec: one value per message, little-endian.
class StandardMessageCodec {
public:
    // Throws ChannelEncodeError for a value the format cannot carry.
    static QByteArray encode(const ChannelValue& value);
    // The message must hold exactly one value; anything else throws ChannelDecodeError.
    static ChannelValue decode(QByteArrayView message);
};

} // namespace vandrel::channels
