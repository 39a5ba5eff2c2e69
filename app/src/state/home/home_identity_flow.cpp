#include "state/home/home_identity_flow.h"

namespace vandrel {

// The identity steps arrive in full with their own change; until then the page answers every
// resolution as signed out and signs nothing out.

HomeIdentityFlow::HomeIdentityFlow(HomeIdentityFlowSources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
}

HomeIdentityFlow::~HomeIdentityFlow() = default;

QCoro::Task<ProviderSessionResolution> HomeIdentityFlow::resolveProviderSession(BusinessProviderCode code)
{
    co_return ProviderSessionUnauthenticated{.providerCode = code};
}

QCoro::Task<> HomeIdentityFlow::primeDefaultProvider(BusinessProviderCode) { co_return; }

void HomeIdentityFlow::cancelResume() {}

QCoro::Task<> HomeIdentityFlow::clearIdentity(ProviderRuntimeLease, AssistantIdentityLossReason)
{
    co_return;
}

} // namespace vandrel
