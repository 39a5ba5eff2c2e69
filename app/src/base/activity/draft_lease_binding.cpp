/*
 * Turns repeated reports of whether a draft exists into at most one open lease.
 */
#include "base/activity/draft_lease_binding.h"

#include "base/activity/activity_registry.h"

namespace vandrel {

DraftLeaseBinding::DraftLeaseBinding(ActivitySite site)
    : m_site(site)
{
}

DraftLeaseBinding::~DraftLeaseBinding() { dispose(); }

// A lease already held stays with the registry that issued it.
void DraftLeaseBinding::bind(ActivityRegistry* registry) { m_registry = registry; }

void DraftLeaseBinding::sync(bool hasDraft)
{
    if (!m_registry)
        return;
    if (hasDraft) {
        // Repeated calls with true keep the first lease.
        if (!m_lease)
            m_lease.emplace(m_registry->acquire(m_site));
        return;
    }
    dispose();
}

void DraftLeaseBinding::dispose()
{
    if (!m_lease)
        return;
    m_lease->close();
    m_lease.reset();
}

} // namespace vandrel
