#include "fuzz_support.h"
#include "records/artifact/managed_artifact_keys.h"
#include "records/json_input.h"

#include <cstdlib>

using namespace vandrel;

// The two files the managed artifact cache reads back from disk: a metadata record that it
// accepts encodes to the same record, and a tombstone either names a scope or is refused with
// a format error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    if (const std::optional<ManagedArtifactMetadata> record = ManagedArtifactMetadata::decode(input)) {
        const std::optional<ManagedArtifactMetadata> again =
            ManagedArtifactMetadata::decode(record->encode());
        if (!again || !(*again == *record))
            std::abort();
    }
    const std::optional<Json> json = parseOutsideJson(input);
    if (!json)
        return 0;
    try {
        const ArtifactCacheScope scope = managedArtifactScopeFromTombstone(*json);
        if (!(managedArtifactScopeFromTombstone(managedArtifactTombstoneJson(scope)) == scope))
            std::abort();
        (void)managedArtifactScopeKey(scope);
    } catch (const ArtifactFormatException&) {
    }
    return 0;
}
