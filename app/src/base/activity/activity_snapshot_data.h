#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace vandrel {

// What the update install gate needs to know about work in progress: how many leases are open
// in each category and which sites hold them.
class ActivitySnapshotData {
public:
    ActivitySnapshotData(qint64 revision, bool ready, int transferCount, int draftCount, int blockingOperationCount,
                         QStringList activeSiteIds);

    // What the update bridge answers before a registry is attached: not ready, nothing open.
    static ActivitySnapshotData placeholder();

    qint64 revision() const { return m_revision; }
    bool ready() const { return m_ready; }
    int transferCount() const { return m_transferCount; }
    int draftCount() const { return m_draftCount; }
    int blockingOperationCount() const { return m_blockingOperationCount; }
    // Each site once, in ascending text order.
    const QStringList& activeSiteIds() const { return m_activeSiteIds; }

    // The update channel's map, keys in channel order.
    nlohmann::ordered_json toMap() const;
    QString toString() const;

    bool operator==(const ActivitySnapshotData&) const = default;

private:
    qint64 m_revision;
    bool m_ready;
    int m_transferCount;
    int m_draftCount;
    int m_blockingOperationCount;
    QStringList m_activeSiteIds;
};

} // namespace vandrel
