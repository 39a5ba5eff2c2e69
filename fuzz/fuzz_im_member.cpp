#include "fuzz_support.h"
#include "records/im/im_member_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The member list, a profile and a principal snapshot; a profile re-encodes to JSON that
// decodes to the same profile.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    try {
        ImMember::listFromJson(*json);
    } catch (const std::exception&) {
    }
    fuzz::checkRoundTrip<ImProfile>(*json);
    try {
        ImPrincipalSnapshot::fromJson(*json);
    } catch (const std::exception&) {
    }
    return 0;
}
