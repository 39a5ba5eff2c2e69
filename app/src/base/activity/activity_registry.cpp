/*
 * Keeps the map of open leases and turns each opening or closing into a new revision and a
 * `changed` signal. acquire and release both end in onChange, which signals at once while leases
 * remain open and otherwise leaves the signal to a one-shot timer. snapshot counts from the map on
 * demand, so it shows nothing open as soon as the last lease is released, before the timer has
 * fired.
 */
#include "base/activity/activity_registry.h"

#include "base/clock.h"
#include "base/platform/guarded_start.h"

#include <set>

namespace vandrel {

ActivityRegistry::ActivityRegistry(QObject* parent)
    : QObject(parent)
{
}

ActivityRegistry::~ActivityRegistry() = default;

ActivityRegistry& ActivityRegistry::instance()
{
    // Allocated and never deleted, so a lease closed late in shutdown still finds its registry.
    static ActivityRegistry* registry = new ActivityRegistry();
    return *registry;
}

ActivityLease ActivityRegistry::acquire(ActivitySite site)
{
    // Ids start at 1 and are not reused, which leaves 0 to a default-constructed lease.
    const qint64 id = m_nextId++;
    m_leases.emplace(id, site);
    // Listeners run before the caller holds its lease; the map already has the entry, so a
    // snapshot they take counts it.
    onChange();
    return ActivityLease(this, id);
}

void ActivityRegistry::release(qint64 id)
{
    // An id that is no longer in the map changes neither the revision nor the timer.
    if (m_leases.erase(id) > 0)
        onChange();
}

void ActivityRegistry::onChange()
{
    ++m_revision;
    // A pending idle report is outdated by this change: an opened lease cancels it.
    dropIdleTimer();
    if (!m_leases.empty()) {
        notifyListeners();
        return;
    }
    m_idleTimer = Clock::instance().createTimer();
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer.get(), &Timer::timeout, this, [this] {
        // Clears the member before listeners run, so a listener that acquires a lease finds no
        // timer left to stop.
        dropIdleTimer();
        notifyListeners();
    });
    m_idleTimer->start(kIdleNotificationDelay);
}

void ActivityRegistry::dropIdleTimer()
{
    if (!m_idleTimer)
        return;
    m_idleTimer->stop();
    // The timer may be the one whose signal is being delivered right now.
    m_idleTimer.release()->deleteLater();
}

void ActivityRegistry::notifyListeners()
{
    // Listeners run inside acquire, close and a timer callback; none of those may let an
    // exception reach Qt.
    guardedCall([this] { Q_EMIT changed(); }, "activity.changed");
}

ActivitySnapshotData ActivityRegistry::snapshot() const
{
    // Two docUpload leases give a transferCount of 2 but a single id, since the set drops
    // duplicates and sorts.
    std::set<QString> sites;
    int transfers = 0;
    int blocking = 0;
    int drafts = 0;
    for (const auto& [id, site] : m_leases) {
        sites.insert(activitySiteId(site));
        switch (activitySiteCategory(site)) {
        case ActivityCategory::transfer:
            ++transfers;
            break;
        case ActivityCategory::blockingOperation:
            ++blocking;
            break;
        case ActivityCategory::draft:
            ++drafts;
            break;
        }
    }
    QStringList ids;
    for (const QString& site : sites)
        ids.append(site);
    // Filled by position: drafts come before blocking here, unlike in ActivityCategory, and
    // swapped ints would still compile.
    return ActivitySnapshotData{m_revision, true, transfers, drafts, blocking, ids};
}

ActivitySnapshotData ActivitySnapshotData::placeholder() { return ActivitySnapshotData{}; }

Json ActivitySnapshotData::toMap() const
{
    Json map = Json::object();
    map["revision"] = revision;
    map["ready"] = ready;
    map["transferCount"] = transferCount;
    map["draftCount"] = draftCount;
    map["blockingOperationCount"] = blockingOperationCount;
    Json sites = Json::array();
    for (const QString& site : activeSiteIds)
        sites.push_back(site.toStdString());
    map["activeSiteIds"] = std::move(sites);
    return map;
}

QString ActivitySnapshotData::toString() const
{
    return QStringLiteral(
               "ActivitySnapshotData(revision: %1, ready: %2, transfer: %3, draft: %4, blocking: %5, "
               "sites: [%6])")
        .arg(revision)
        .arg(ready ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(transferCount)
        .arg(draftCount)
        .arg(blockingOperationCount)
        .arg(activeSiteIds.join(QStringLiteral(", ")));
}

} // namespace vandrel
