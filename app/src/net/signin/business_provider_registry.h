#pragma once

#include "net/signin/business_auth_client.h"
#include "records/identity/business_sign_in.h"
#include "records/provider/business_provider.h"
#include "records/provider/provider_services.h"

#include <QString>

#include <array>
#include <memory>

namespace vandrel {

// Where the Pellum and Dovetta sign-in services are. The build's own addresses unless a caller
// (a test reaching loopback servers) names others.
struct BusinessSignInServiceAddresses {
    // The configuration-centre service base of the Pellum sign-in.
    QString confcBaseUrl = configurationCentreBaseUrl();
    // The shop-diary service origin and the wholesale server address sent with every login.
    QString dovettaServiceBaseUrl = dovettaServiceUrl();
    QString dovettaWholesaleBaseUrl = vandrel::dovettaWholesaleBaseUrl();
};

// Which providers this build may sign in with, and one sign-in client per provider, made on
// first use and kept for the registry's life. The home page makes one registry when the build
// configuration is valid. Used on the UI thread only.
class BusinessProviderRegistry {
public:
    // `crmApi` (not null, else ArgumentError "crmApi") carries the CRM sign-ins; the other two
    // providers get clients of their own over `addresses`.
    BusinessProviderRegistry(VandrelProviderBuildConfig buildConfig,
                             std::shared_ptr<const CrmSignInClient> crmApi,
                             BusinessSignInServiceAddresses addresses = {});

    const VandrelProviderBuildConfig& buildConfig() const { return m_buildConfig; }

    // The client of `code`, the same object on every call. Throws
    // BusinessProviderRegistryException (providerSwitchForbidden, "正式包不允许切换业务方") when the
    // build does not allow the provider.
    std::shared_ptr<const BusinessAuthClient> authClientFor(BusinessProviderCode code);
    // `code`, once the build is seen to allow it (the same refusal otherwise). Called at the
    // start of every provider transition.
    BusinessProviderCode selectProvider(BusinessProviderCode code) const;

private:
    void ensureProviderAllowed(BusinessProviderCode code) const;
    std::shared_ptr<const BusinessAuthClient> createAuthClient(BusinessProviderCode code) const;

    VandrelProviderBuildConfig m_buildConfig;
    std::shared_ptr<const CrmSignInClient> m_crmApi;
    BusinessSignInServiceAddresses m_addresses;
    // Indexed by the provider's index; empty until first asked for.
    std::array<std::shared_ptr<const BusinessAuthClient>, kAllBusinessProviders.size()> m_clients;
};

} // namespace vandrel
