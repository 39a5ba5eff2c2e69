#include "fuzz_support.h"
#include "records/im/im_history.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// A history page and a bundle's details, the two replies that carry lists of messages; what
// decodes re-encodes to JSON that decodes to the same record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    fuzz::checkRoundTrip<ImHistoryPage>(*json);
    fuzz::checkRoundTrip<ImBundleDetail>(*json);
    return 0;
}
