#include "fuzz_support.h"
#include "records/im/im_group_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The group management view; it re-encodes to JSON that decodes to the same view.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    fuzz::checkRoundTrip<ImGroupManagementView>(*json);
    return 0;
}
