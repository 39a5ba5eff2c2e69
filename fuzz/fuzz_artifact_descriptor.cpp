#include "fuzz_support.h"
#include "records/artifact/artifact_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The strict artifact descriptor: anything it accepts writes JSON it accepts as the same
// descriptor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json)
        return 0;
    fuzz::checkRoundTrip<ArtifactDescriptorV1>(*json);
    return 0;
}
