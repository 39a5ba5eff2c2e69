/*
 * Settles whether messaging starts and under which subject, by handing the session's IM capability
 * to the configuration.
 */
#include "records/im/im_bootstrap_plan.h"

#include <utility>

namespace vandrel {

ImBootstrapPlan::ImBootstrapPlan(ImAuthMode authMode, std::optional<QString> principalSub)
    : m_authMode(authMode)
    , m_principalSub(std::move(principalSub))
{
}

ImBootstrapPlan ImBootstrapPlan::resolve(const ImConfig& config, const std::optional<StoredAppSession>& storedSession)
{
    const bool hasImCapability = storedSession && storedSession->me.capabilities.im;
    const ImAuthMode mode = config.selectAuth(hasImCapability);
    // The session is read here without another check, which relies on selectAuth choosing bearer
    // only with the capability present.
    if (mode == ImAuthMode::bearer)
        return ImBootstrapPlan(mode, storedSession->me.principal.sub);
    return ImBootstrapPlan(mode, std::nullopt);
}

} // namespace vandrel
