#include "channels/standard_message_codec.h"

#include "channels/channel_reader.h"
#include "channels/channel_writer.h"

namespace vandrel::channels {

QByteArray StandardMessageCodec::encode(const ChannelValue& value)
{
    ChannelWriter writer;
    writer.writeValue(value);
    return writer.take();
}

ChannelValue StandardMessageCodec::decode(QByteArrayView message)
{
    ChannelReader reader(message);
    ChannelValue value = reader.readValue();
    reader.expectEnd();
    return value;
}

} // namespace vandrel::channels
