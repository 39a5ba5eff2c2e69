#include "channels/standard_message_codec.h"
#include "fuzz_support.h"

#include <exception>

using vandrel::channels::StandardMessageCodec;

// Any bytes decode or throw; whatever decodes encodes to bytes that decode and encode to
// themselves (bytes are compared, so a NaN still counts as equal to itself).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto value = StandardMessageCodec::decode(fuzz::bytes(data, size));
        const QByteArray again = StandardMessageCodec::encode(value);
        if (StandardMessageCodec::encode(StandardMessageCodec::decode(again)) != again)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
