/*
 * Issues numbered provider leases and decides whether a given lease is still the current one. The
 * guard's epoch only grows, and each activation replaces the one lease it holds, which is what
 * makes earlier copies stale.
 */
#include "state/session/provider_runtime_lease.h"

#include "base/errors.h"
#include "state/session/provider_credential_scope.h"

#include <utility>

namespace vandrel {

ProviderRuntimeLease::ProviderRuntimeLease(BusinessProviderCode providerCode,
                                           std::shared_ptr<ProviderCredentialScope> credentialScope,
                                           qint64 epoch)
    : m_providerCode(providerCode)
    , m_credentialScope(std::move(credentialScope))
    , m_epoch(epoch)
{
    // The checks read the members because the parameter has been moved from. Null comes first
    // since the next check dereferences the scope.
    if (!m_credentialScope)
        throw ArgumentError(QStringLiteral("credentialScope"), QStringLiteral("must not be null"));
    if (m_credentialScope->providerCode() != m_providerCode)
        throw ArgumentError(QStringLiteral("credentialScope.providerCode"),
                            QStringLiteral("must match providerCode"));
    if (m_epoch <= 0)
        throw ArgumentError(QStringLiteral("epoch"), QStringLiteral("must be positive"));
}

ProviderRuntimeLease
ProviderRuntimeLeaseGuard::activate(std::shared_ptr<ProviderCredentialScope> credentialScope,
                                    BusinessProviderCode providerCode)
{
    // The lease is built before the guard changes, so a throwing constructor leaves both members
    // untouched. With m_epoch at 0, the first lease gets epoch 1.
    ProviderRuntimeLease lease(providerCode, std::move(credentialScope), m_epoch + 1);
    m_epoch = lease.epoch();
    m_current = lease;
    return lease;
}

ProviderRuntimeLease ProviderRuntimeLeaseGuard::renewCurrent(const ProviderRuntimeLease& lease)
{
    if (!isCurrent(lease))
        throw StateError(QStringLiteral("cannot renew a stale provider runtime lease"));
    // Scope and provider are passed by value, so this also works when `lease` refers to the
    // guard's own m_current, which activate overwrites.
    return activate(lease.credentialScope(), lease.providerCode());
}

void ProviderRuntimeLeaseGuard::invalidate()
{
    // Counting up here keeps numbers unique: after lease 3, invalidate moves to 4 and the next
    // activation gets 5.
    ++m_epoch;
    m_current.reset();
}

bool ProviderRuntimeLeaseGuard::isCurrent(const ProviderRuntimeLease& lease) const
{
    return m_current && m_current->epoch() == lease.epoch()
           && m_current->providerCode() == lease.providerCode()
           && m_current->credentialScope() == lease.credentialScope();
}

std::optional<ProviderRuntimeContext>
ProviderRuntimeLeaseGuard::acceptOutcome(const ProviderRuntimeLease& lease,
                                         const BusinessLoginOutcome& outcome) const
{
    if (!isCurrent(lease) || outcome.providerCode() != lease.providerCode())
        return std::nullopt;
    return ProviderRuntimeContext::fromOutcome(outcome);
}

} // namespace vandrel
