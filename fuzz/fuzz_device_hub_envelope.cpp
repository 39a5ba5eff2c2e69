#include "base/errors.h"
#include "fuzz_support.h"
#include "records/devicehub/device_snapshot.h"
#include "records/devicehub/hub_envelope.h"
#include "records/json_input.h"

using namespace vandrel;

// One frame of the device hub as the client reads it, then its payload as a full snapshot (the
// same decoder reads the payloads the offline cache hands back); whatever decodes must encode
// and decode to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const Envelope envelope = Envelope::parseFrame(fuzz::text(data, size));
        if (!(Envelope::fromJson(envelope.toJson()) == envelope))
            __builtin_trap();
        if (envelope.payload) {
            const FullSnapshotPayload payload = FullSnapshotPayload::fromJson(*envelope.payload);
            if (!(FullSnapshotPayload::fromJson(payload.toJson()) == payload))
                __builtin_trap();
        }
    } catch (const FormatError&) {
    }
    const std::optional<Json> json = parseOutsideJson(fuzz::bytes(data, size));
    if (!json)
        return 0;
    try {
        FullSnapshotPayload::fromJson(*json);
    } catch (const FormatError&) {
    }
    return 0;
}
