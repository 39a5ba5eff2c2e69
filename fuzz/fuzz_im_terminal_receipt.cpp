#include "fuzz_support.h"
#include "records/im/im_system_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

using namespace vandrel;

// The reply of "/terminal.get"; it re-encodes to JSON that decodes to the same receipt.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    fuzz::checkRoundTrip<ImTerminalReceipt>(*json);
    return 0;
}
