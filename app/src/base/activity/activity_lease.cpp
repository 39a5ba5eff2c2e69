/*
 * Holds one entry of the registry open and releases it when the lease is closed, destroyed or
 * overwritten by a move. A move hands this duty on and leaves the source closed, so one entry is
 * not released twice.
 */
#include "base/activity/activity_lease.h"

#include "base/activity/activity_registry.h"

namespace vandrel {

ActivityLease::ActivityLease(ActivityRegistry* registry, qint64 id)
    : m_registry(registry)
    , m_id(id)
    , m_closed(false)
{
}

ActivityLease::~ActivityLease() { close(); }

ActivityLease::ActivityLease(ActivityLease&& other) noexcept
    : m_registry(std::move(other.m_registry))
    , m_id(other.m_id)
    , m_closed(other.m_closed)
{
    other.m_registry = nullptr;
    // Without this the source's destructor would go through the release path for an entry it no
    // longer holds.
    other.m_closed = true;
}

ActivityLease& ActivityLease::operator=(ActivityLease&& other) noexcept
{
    if (this != &other) {
        // The entry held so far is released before the new one is taken over, or its id would be
        // lost. The check above keeps a self-move from closing the lease.
        close();
        m_registry = std::move(other.m_registry);
        m_id = other.m_id;
        m_closed = other.m_closed;
        other.m_registry = nullptr;
        other.m_closed = true;
    }
    return *this;
}

void ActivityLease::close()
{
    if (m_closed)
        return;
    // Set before the release, so a close() that comes back in from there returns at once.
    m_closed = true;
    if (m_registry)
        m_registry->release(m_id);
}

} // namespace vandrel
