/*
 * Unwraps the "invocation" object of a retry reply and leaves its decoding, including the number
 * checks, to ImAgentInvocation::fromJson.
 */
#include "records/im/im_agent_invocation_retry_result.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImAgentInvocationRetryResult::ImAgentInvocationRetryResult(ImAgentInvocation invocation)
    : m_invocation(std::move(invocation))
{
}

ImAgentInvocationRetryResult ImAgentInvocationRetryResult::fromJson(const Json& object)
{
    return ImAgentInvocationRetryResult(ImAgentInvocation::fromJson(nestedObject(object, "invocation")));
}

} // namespace vandrel
