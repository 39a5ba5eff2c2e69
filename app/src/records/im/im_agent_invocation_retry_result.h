#pragma once

#include "records/im/im_agent_invocation.h"
#include "records/wire_rules.h"

namespace vandrel {

// The reply of "/agent.invocation.retry": the invocation as it stands after the retry
// request. The reply's "applied" flag is not kept.
class ImAgentInvocationRetryResult {
public:
    ImAgentInvocationRetryResult() = default;
    explicit ImAgentInvocationRetryResult(ImAgentInvocation invocation);

    // A missing or malformed "invocation" gives an empty invocation (status kind unknown);
    // a non-numeric integer inside it raises ImWireTypeError.
    static ImAgentInvocationRetryResult fromJson(const Json& object);

    const ImAgentInvocation& invocation() const { return m_invocation; }

    friend bool operator==(const ImAgentInvocationRetryResult&, const ImAgentInvocationRetryResult&) = default;

private:
    ImAgentInvocation m_invocation;
};

} // namespace vandrel
