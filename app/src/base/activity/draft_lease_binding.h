#pragma once

#include "base/activity/activity_lease.h"
#include "base/activity/activity_site.h"

#include <QPointer>

#include <optional>

namespace vandrel {

class ActivityRegistry;

// Ties an editor's unsent draft to one draft lease: the lease is held exactly while the editor
// says it has a draft. Without a registry (an editor shown outside the application's scope)
// nothing is ever held.
class DraftLeaseBinding {
public:
    explicit DraftLeaseBinding(ActivitySite site);
    ~DraftLeaseBinding();
    DraftLeaseBinding(const DraftLeaseBinding&) = delete;
    DraftLeaseBinding& operator=(const DraftLeaseBinding&) = delete;

    // Keeps the registry the editor found in its scope (none when there is no scope).
    void bind(ActivityRegistry* registry);
    void sync(bool hasDraft);
    void dispose();

    ActivitySite site() const { return m_site; }
    bool holdsLease() const { return m_lease.has_value(); }

private:
    ActivitySite m_site;
    QPointer<ActivityRegistry> m_registry;
    std::optional<ActivityLease> m_lease;
};

} // namespace vandrel
