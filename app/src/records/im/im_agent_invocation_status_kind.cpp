/*
 * Maps a status word to its enum kind by exact comparison.
 */
#include "records/im/im_agent_invocation_status_kind.h"

namespace vandrel {

ImAgentInvocationStatusKind imAgentInvocationStatusKindOf(const QString& status)
{
    if (status == QLatin1String("queued"))
        return ImAgentInvocationStatusKind::queued;
    if (status == QLatin1String("running"))
        return ImAgentInvocationStatusKind::running;
    if (status == QLatin1String("succeeded"))
        return ImAgentInvocationStatusKind::succeeded;
    if (status == QLatin1String("failed"))
        return ImAgentInvocationStatusKind::failed;
    if (status == QLatin1String("cancelled"))
        return ImAgentInvocationStatusKind::cancelled;
    // A new service status lands here until it has an enumerator and a comparison above; meanwhile
    // ImAgentInvocation neither polls nor retries it.
    return ImAgentInvocationStatusKind::unknown;
}

} // namespace vandrel
