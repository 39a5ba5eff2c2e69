#include "fuzz_support.h"
#include "records/artifact/artifact_hub_commands.h"
#include "records/json_input.h"

#include <exception>

using namespace vandrel;

// The hub's answers to the artifact commands: the contract list of a status reply and the data
// rule of a command result. Only ArtifactFormatException may refuse them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json)
        return 0;
    try {
        if (const std::optional<qint64> revision = artifactContractRevisionOf(*json);
            revision && *revision < 1)
            __builtin_trap();
    } catch (const ArtifactFormatException&) {
    }
    try {
        const ArtifactHubCommandResult result{.ok = true, .data = *json};
        if (!artifactHubCommandData(result).is_object())
            __builtin_trap();
    } catch (const ArtifactFormatException&) {
    }
    return 0;
}
