#pragma once

// The process-wide memory cache of agent-session transcripts, bound to one identity namespace at
// a time, with a byte capacity and the namespace's offline cache as its optional disk tier. Entry
// keys carry the device id between a U+001E and the next U+001F, so a projection can drop the
// entries of devices that left it.

#include "records/identity/principal_cache_namespace.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace vandrel {

class OfflineCacheStore;

struct TranscriptCacheEntry {
    QByteArray bytes;
};

class TranscriptCache {
public:
    static constexpr qint64 kDefaultCapacityBytes = 16777216;

    TranscriptCache(PrincipalCacheNamespace principalNamespace, qint64 capacityBytes);

    // Throws StateError before the first bindShared.
    static TranscriptCache& shared();
    static bool hasShared();
    // The shared cache of the namespace: kept when already bound to it, else a new empty one.
    static TranscriptCache& bindShared(const PrincipalCacheNamespace& principalNamespace,
                                       qint64 capacityBytes = kDefaultCapacityBytes);
    static void unbindShared();

    const PrincipalCacheNamespace& principalNamespace() const { return m_namespace; }
    qint64 capacityBytes() const { return m_capacity; }
    qint64 totalBytes() const { return m_totalBytes; }
    QStringList keys() const { return m_order; }
    OfflineCacheStore* diskTier() const { return m_disk.data(); }

    void purgeMemory();
    // Throws ArgumentError ("store") for a store of another namespace.
    void attachDisk(OfflineCacheStore* store);
    void detachDisk() { m_disk = nullptr; }
    void retainProjectedDevices(const QSet<QString>& deviceIds);
    // Adds or replaces an entry; used by the transcript readers of the workspace.
    void put(const QString& key, TranscriptCacheEntry entry);

private:
    PrincipalCacheNamespace m_namespace;
    qint64 m_capacity;
    QStringList m_order;
    QHash<QString, TranscriptCacheEntry> m_entries;
    qint64 m_totalBytes = 0;
    QPointer<OfflineCacheStore> m_disk;
};

} // namespace vandrel
