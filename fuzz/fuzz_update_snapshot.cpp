#include "app/update_channel.h"
#include "base/errors.h"
#include "channels/standard_method_codec.h"
#include "fuzz_support.h"
#include "records/update/update_snapshot.h"

#include <exception>

using vandrel::channels::StandardMethodCodec;

// The host's "onStateChanged" call and "getState" answer: the snapshot map read into the update
// state the dialog shows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView message = fuzz::bytes(data, size);
    try {
        const vandrel::channels::MethodCall call = StandardMethodCodec::decodeMethodCall(message);
        const vandrel::UpdateSnapshot snapshot = vandrel::UpdateSnapshot::fromMap(
            vandrel::MethodChannelUpdateBridge::snapshotFields(call.arguments()));
        (void)snapshot.toString();
    } catch (const vandrel::FormatError&) {
    } catch (const std::exception&) {
    }
    return 0;
}
