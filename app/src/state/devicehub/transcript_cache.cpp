/*
 * Keeps transcript entries in memory as a hash by key plus a list of keys in insertion order, with
 * a running byte total that must match the entries held. A single shared instance sits behind one
 * function-local holder: bindShared fills it, shared reads it and unbindShared empties it. Binding
 * another namespace destroys the previous instance, so a reference obtained earlier must not be
 * kept across a rebind or unbind.
 */
#include "state/devicehub/transcript_cache.h"

#include "base/errors.h"
#include "state/devicehub/offline_cache_store.h"

#include <utility>

namespace vandrel {

namespace {

std::unique_ptr<TranscriptCache>& sharedTranscriptCache()
{
    static std::unique_ptr<TranscriptCache> instance;
    return instance;
}

} // namespace

TranscriptCache::TranscriptCache(PrincipalCacheNamespace principalNamespace, qint64 capacityBytes)
    : m_namespace(std::move(principalNamespace))
    , m_capacity(capacityBytes)
{
}

TranscriptCache& TranscriptCache::shared()
{
    if (!sharedTranscriptCache())
        throw StateError(QStringLiteral("TranscriptCache.shared used before bindShared(namespace)"));
    return *sharedTranscriptCache();
}

bool TranscriptCache::hasShared() { return sharedTranscriptCache() != nullptr; }

TranscriptCache& TranscriptCache::bindShared(const PrincipalCacheNamespace& principalNamespace,
                                             qint64 capacityBytes)
{
    std::unique_ptr<TranscriptCache>& instance = sharedTranscriptCache();
    // Rebinding the same namespace keeps the entries and the existing capacity; the capacityBytes
    // passed here is then ignored.
    if (instance && instance->m_namespace == principalNamespace)
        return *instance;
    if (instance) {
        instance->detachDisk();
        instance->purgeMemory();
    }
    instance = std::make_unique<TranscriptCache>(principalNamespace, capacityBytes);
    return *instance;
}

void TranscriptCache::unbindShared()
{
    // Moving the pointer out first empties the holder, so hasShared is already false while the old
    // cache is taken down.
    std::unique_ptr<TranscriptCache> old = std::move(sharedTranscriptCache());
    if (old) {
        old->detachDisk();
        old->purgeMemory();
    }
}

void TranscriptCache::purgeMemory()
{
    m_order.clear();
    m_entries.clear();
    m_totalBytes = 0;
}

void TranscriptCache::attachDisk(OfflineCacheStore* store)
{
    // The message below tests for null again because this branch also handles a null store, which
    // has no namespace to print.
    if (store == nullptr || !(store->principalNamespace() == m_namespace))
        throw ArgumentError(
            QStringLiteral("store"),
            QStringLiteral("disk namespace must match transcript cache namespace ") + m_namespace.toString(),
            store == nullptr ? QStringLiteral("null") : store->principalNamespace().toString());
    m_disk = store;
}

void TranscriptCache::put(const QString& key, TranscriptCacheEntry entry)
{
    // A replaced entry gives back its old size and keeps its place in the order. With a total of
    // 1000, replacing 300 bytes by 500 goes to 700 and then 1200.
    if (const auto it = m_entries.constFind(key); it != m_entries.cend())
        m_totalBytes -= it->bytes.size();
    else
        m_order.append(key);
    // The size must be added before the next line moves the entry away.
    m_totalBytes += entry.bytes.size();
    m_entries.insert(key, std::move(entry));
}

void TranscriptCache::retainProjectedDevices(const QSet<QString>& deviceIds)
{
    // One pass builds the order of the survivors: taking each dropped key out of the order
    // where it stands would walk the whole list once per key.
    QStringList kept;
    kept.reserve(m_order.size());
    for (const QString& key : std::as_const(m_order)) {
        if (deviceIds.contains(transcriptKeyDeviceId(key)))
            kept.append(key);
        else
            m_totalBytes -= m_entries.take(key).bytes.size();
    }
    m_order = std::move(kept);
}

} // namespace vandrel
