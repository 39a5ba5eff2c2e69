#include "fuzz_support.h"
#include "records/devicehub/device_cache_records.h"
#include "records/json_input.h"

using namespace vandrel;

// A file of the device workspace read back from disk: the projection journal, a snapshot unit or
// transcript meta file, and each of the preference files. None of these readers may fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes = fuzz::bytes(data, size);
    decodeCommittedProjection(bytes);
    decodeOfflineCacheFile(bytes);
    const std::optional<Json> json = parseOutsideJson(bytes);
    if (!json)
        return 0;
    decodeDeviceSelection(*json);
    const AgentListPreferences preferences = AgentListPreferences::fromJson(*json);
    if (!(AgentListPreferences::fromJson(preferences.toJson()) == preferences))
        __builtin_trap();
    decodeHiddenDirectories(*json);
    decodeDismissedSessions(*json);
    return 0;
}
