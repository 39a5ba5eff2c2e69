#include "fuzz_support.h"
#include "records/im/im_message.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// A message block as the IM service sends it: decodes or raises its wire type error, and what
// decodes writes JSON that decodes to the same message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    fuzz::checkRoundTrip<ImMessage>(*json);
    return 0;
}
