/*
 * Hands out one sign-in client per provider, built on first request and shared afterwards. Each
 * request first passes the build configuration's check, so a provider the build does not allow is
 * refused before a client is looked up or made. The CRM client wraps the API given to the
 * constructor; the other two get APIs of their own, made from the configured addresses.
 */
#include "net/signin/business_provider_registry.h"

#include "base/errors.h"
#include "base/log/log.h"

#include <cstddef>
#include <utility>

namespace vandrel {

namespace {

const QString kProviderRegistryTag = QStringLiteral("auth");

} // namespace

BusinessProviderRegistry::BusinessProviderRegistry(VandrelProviderBuildConfig buildConfig,
                                                   std::shared_ptr<const CrmSignInClient> crmApi,
                                                   BusinessSignInServiceAddresses addresses)
    : m_buildConfig(std::move(buildConfig))
    , m_crmApi(std::move(crmApi))
    , m_addresses(std::move(addresses))
{
    // Tests the member, because the parameter has been moved from by now.
    if (!m_crmApi)
        throw ArgumentError(QStringLiteral("crmApi"), QStringLiteral("must not be null"));
}

std::shared_ptr<const BusinessAuthClient> BusinessProviderRegistry::authClientFor(BusinessProviderCode code)
{
    ensureProviderAllowed(code);
    // The provider's enumeration value is its slot in m_clients, so it must be checked against the
    // size before it is used as an index.
    const auto index = static_cast<std::size_t>(code);
    if (index >= m_clients.size())
        throw ArgumentError(QStringLiteral("code"), QStringLiteral("is not a business provider"));
    // A reference to the slot, so the assignment below fills the cache. If creation throws, the
    // slot stays empty and the next call tries again.
    std::shared_ptr<const BusinessAuthClient>& client = m_clients[index];
    if (!client)
        client = createAuthClient(code);
    return client;
}

// Only checks the choice and returns it; the registry does not remember a selected provider.
BusinessProviderCode BusinessProviderRegistry::selectProvider(BusinessProviderCode code) const
{
    ensureProviderAllowed(code);
    return code;
}

void BusinessProviderRegistry::ensureProviderAllowed(BusinessProviderCode code) const
{
    if (m_buildConfig.isProviderAllowed(code))
        return;
    Log::w(kProviderRegistryTag,
           QStringLiteral("provider %1 refused: this build fixes its provider").arg(wireCode(code)));
    // The log line names the provider, while the exception carries the text for the user.
    throw BusinessProviderRegistryException(BusinessProviderRegistryErrorKind::providerSwitchForbidden,
                                            QStringLiteral("正式包不允许切换业务方"));
}

std::shared_ptr<const BusinessAuthClient>
BusinessProviderRegistry::createAuthClient(BusinessProviderCode code) const
{
    switch (code) {
    case BusinessProviderCode::crm:
        return std::make_shared<const CrmBusinessAuthClient>(m_crmApi);
    case BusinessProviderCode::pellum:
        // An empty post function selects the API's own form post.
        return std::make_shared<const PellumBusinessAuthClient>(
            std::make_shared<const PellumConfcApi>(m_addresses.confcBaseUrl));
    case BusinessProviderCode::dovetta:
        // A null transport selects the network one, which opens a fresh HTTP client per post.
        return std::make_shared<const DovettaBusinessAuthClient>(std::make_shared<const DovettaSimApi>(
            m_addresses.dovettaServiceBaseUrl, m_addresses.dovettaWholesaleBaseUrl));
    }
    // Reached only by a value that none of the cases names.
    throw ArgumentError(QStringLiteral("code"), QStringLiteral("is not a business provider"));
}

} // namespace vandrel
