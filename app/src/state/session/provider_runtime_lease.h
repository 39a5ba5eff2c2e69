#pragma once

#include "records/identity/business_sign_in.h"
#include "records/identity/provider_runtime_context.h"
#include "records/provider/business_provider.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace vandrel {

class ProviderCredentialScope;

// The token of one provider activation: the provider, the credential stores it may touch and
// the activation's epoch. Work that awaits anything holds the lease it started under and asks
// the guard after every await whether that lease is still current; a provider switch or a
// sign-out makes it stale, and the work then drops its result.
class ProviderRuntimeLease {
public:
    // Checks, in this order, with ArgumentError (name, message): "credentialScope", "must not be
    // null"; "credentialScope.providerCode", "must match providerCode"; "epoch", "must be
    // positive".
    ProviderRuntimeLease(BusinessProviderCode providerCode,
                         std::shared_ptr<ProviderCredentialScope> credentialScope, qint64 epoch);

    BusinessProviderCode providerCode() const { return m_providerCode; }
    const std::shared_ptr<ProviderCredentialScope>& credentialScope() const { return m_credentialScope; }
    qint64 epoch() const { return m_epoch; }

private:
    BusinessProviderCode m_providerCode;
    std::shared_ptr<ProviderCredentialScope> m_credentialScope;
    qint64 m_epoch;
};

// Hands out provider leases and tells current ones from stale ones. One for the life of the
// application, owned by the home page. A lease is current only while the guard holds a lease of
// the same epoch with the same provider and the very same scope object: scopes are compared by
// identity, so a scope made for another activation of the same provider never matches.
class ProviderRuntimeLeaseGuard {
public:
    // A new lease for a provider transition; every earlier lease becomes stale. A lease that
    // fails its checks leaves the guard as it was.
    ProviderRuntimeLease activate(std::shared_ptr<ProviderCredentialScope> credentialScope,
                                  BusinessProviderCode providerCode);
    // A new lease of the same provider and scope (sign-out), so the signed-in work's lease goes
    // stale. StateError "cannot renew a stale provider runtime lease" for a lease not current.
    ProviderRuntimeLease renewCurrent(const ProviderRuntimeLease& lease);
    // No lease is current afterwards (the home page is going away); the epoch count goes on.
    void invalidate();

    bool isCurrent(const ProviderRuntimeLease& lease) const;
    // The active identity made from `outcome` when `lease` is current and the outcome is of the
    // lease's provider; none otherwise, and the caller drops the outcome.
    std::optional<ProviderRuntimeContext> acceptOutcome(const ProviderRuntimeLease& lease,
                                                        const BusinessLoginOutcome& outcome) const;

    const std::optional<ProviderRuntimeLease>& currentLease() const { return m_current; }
    qint64 epoch() const { return m_epoch; }

private:
    std::optional<ProviderRuntimeLease> m_current;
    qint64 m_epoch = 0;
};

} // namespace vandrel
