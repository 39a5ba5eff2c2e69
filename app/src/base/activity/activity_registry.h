#pragma once

#include "base/activity/activity_lease.h"
#include "base/activity/activity_site.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include "base/json.h"

#include <map>
#include <memory>

namespace vandrel {

// What the update install gate needs to know about work in progress: how many leases are open
// in each category and which sites hold them.
struct ActivitySnapshotData {
    qint64 revision = 0;
    bool ready = false;
    int transferCount = 0;
    int draftCount = 0;
    int blockingOperationCount = 0;
    // Each site once, in ascending text order.
    QStringList activeSiteIds;

    // What the update bridge answers before a registry is attached: not ready, nothing open.
    static ActivitySnapshotData placeholder();

    // The update channel's map, keys in channel order.
    Json toMap() const;
    QString toString() const;

    friend bool operator==(const ActivitySnapshotData&, const ActivitySnapshotData&) = default;
};

class Timer;

// The process-wide list of work that a software update must not interrupt. The update bridge
// listens to `changed` and forwards snapshots to the host's install gate.
class ActivityRegistry : public QObject {
    Q_OBJECT
public:
    // Closing the last lease is reported this much later, so a transfer that is immediately
    // followed by another does not let an update slip in between.
    static constexpr std::chrono::milliseconds kIdleNotificationDelay{1000};

    explicit ActivityRegistry(QObject* parent = nullptr);
    ~ActivityRegistry() override;

    // The registry of the running application, created on first use.
    static ActivityRegistry& instance();

    [[nodiscard]] ActivityLease acquire(ActivitySite site);
    [[nodiscard]] ActivityLease acquireBlockingOperation()
    {
        return acquire(ActivitySite::assistantProviderTurn);
    }

    ActivitySnapshotData snapshot() const;
    qint64 revision() const { return m_revision; }
    int openLeaseCount() const { return int(m_leases.size()); }

Q_SIGNALS:
    // Emitted at once for every change, except that the close of the last lease is reported
    // kIdleNotificationDelay later, and not at all when a lease opens meanwhile.
    void changed();

private:
    friend class ActivityLease;
    void release(qint64 id);
    void onChange();
    void notifyListeners();
    void dropIdleTimer();

    qint64 m_nextId = 1;
    qint64 m_revision = 0;
    std::map<qint64, ActivitySite> m_leases;
    std::unique_ptr<Timer> m_idleTimer;
};

} // namespace vandrel
