/*
 * Holds one fixed set of lease counts and site ids, and renders it either as an ordered JSON map
 * or as a line of text. The values are stored as given: sorting the sites and removing duplicates
 * is up to whoever constructs it.
 */
#include "base/activity/activity_snapshot_data.h"

namespace vandrel {

ActivitySnapshotData::ActivitySnapshotData(qint64 revision, bool ready, int transferCount, int draftCount,
                                           int blockingOperationCount, QStringList activeSiteIds)
    : m_revision(revision)
    , m_ready(ready)
    , m_transferCount(transferCount)
    , m_draftCount(draftCount)
    , m_blockingOperationCount(blockingOperationCount)
    , m_activeSiteIds(std::move(activeSiteIds))
{
}

ActivitySnapshotData ActivitySnapshotData::placeholder() { return ActivitySnapshotData(0, false, 0, 0, 0, {}); }

nlohmann::ordered_json ActivitySnapshotData::toMap() const
{
    // ordered_json keeps insertion order, so the order of the assignments below is the order of
    // the keys in the output.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["revision"] = m_revision;
    map["ready"] = m_ready;
    map["transferCount"] = m_transferCount;
    map["draftCount"] = m_draftCount;
    map["blockingOperationCount"] = m_blockingOperationCount;
    nlohmann::ordered_json sites = nlohmann::ordered_json::array();
    for (const QString& site : m_activeSiteIds)
        sites.push_back(site.toStdString());
    map["activeSiteIds"] = std::move(sites);
    return map;
}

QString ActivitySnapshotData::toString() const
{
    // Each arg call fills the lowest-numbered marker left, so the calls must follow the marker
    // order; the site text goes last.
    return QStringLiteral("ActivitySnapshotData(revision: %1, ready: %2, transfer: %3, draft: %4, blocking: %5, "
                          "sites: [%6])")
        .arg(m_revision)
        .arg(m_ready ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(m_transferCount)
        .arg(m_draftCount)
        .arg(m_blockingOperationCount)
        .arg(m_activeSiteIds.join(QStringLiteral(", ")));
}

} // namespace vandrel
