#include "app/channel_json.h"
#include "fuzz_support.h"
#include "records/im/push_platform.h"

#include "channels/channel_value.h"
#include "channels/standard_message_codec.h"

#include <exception>

using namespace vandrel;

// What the host sends on the push channel, as the codec delivers it: a notification payload or a
// status map. Reading either never throws, and an accepted intent holds its rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    channels::ChannelValue value;
    try {
        value = channels::StandardMessageCodec::decode(fuzz::bytes(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    const Json json = jsonFromChannelValue(value);
    if (const std::optional<NotificationIntent> intent = NotificationIntent::tryParse(json)) {
        if (intent->eventId.isEmpty() || intent->roomId.isEmpty() || intent->messageId < 1
            || intent->roomSeq < 1)
            __builtin_trap();
    }
    const PushDeviceSnapshot snapshot = PushDeviceSnapshot::fromStatusMap(json);
    if (snapshot.platform.isEmpty() || (snapshot.token && snapshot.token->isEmpty()))
        __builtin_trap();
    return 0;
}
