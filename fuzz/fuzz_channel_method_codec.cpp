#include "channels/standard_method_codec.h"
#include "fuzz_support.h"

#include <exception>

using vandrel::channels::StandardMethodCodec;

// Incoming calls and reply envelopes from the other end of a channel.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView message = fuzz::bytes(data, size);
    try {
        StandardMethodCodec::decodeMethodCall(message);
    } catch (const std::exception&) {
    }
    try {
        StandardMethodCodec::decodeEnvelope(message);
    } catch (const std::exception&) {
    }
    return 0;
}
