/*
 * Offers one JSON object to the agent record readers and checks only that whatever they throw is a
 * std::exception.
 */
#include "fuzz_support.h"
#include "records/im/im_agent_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The agent directory page and the invocation status reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    try {
        ImAgentPage::fromJson(*json);
    } catch (const std::exception&) {
    }
    try {
        ImAgentInvocation::listFromStatusReply(*json);
    } catch (const std::exception&) {
    }
    // Both share one try block, so the retry result is read only when the direct result did not
    // throw.
    try {
        ImAgentDirectResult::fromJson(*json);
        ImAgentInvocationRetryResult::fromJson(*json);
    } catch (const std::exception&) {
    }
    return 0;
}
