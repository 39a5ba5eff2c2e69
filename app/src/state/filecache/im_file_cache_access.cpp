/*
 * Forwards lookups and downloads to a cache it does not own, answering nothing once that cache is
 * destroyed.
 */
#include "state/filecache/im_file_cache_access.h"

#include "records/im/im_file_records.h"

namespace vandrel {

ImFileCacheAccess::ImFileCacheAccess(ImFileCache* cache)
    : m_cache(cache)
{
}

// Takes the metadata by value, so the copy lives in this coroutine's frame while the cache's task
// is awaited.
QCoro::Task<std::optional<QString>> ImFileCacheAccess::localPathOf(ImFileMeta meta) const
{
    const QPointer<ImFileCache> cache = m_cache;
    if (!cache)
        co_return std::nullopt;
    co_return co_await cache->localPathOf(meta);
}

QCoro::Task<std::optional<QString>>
ImFileCacheAccess::download(ImFileMeta meta, ImFileCache::ProgressCallback onProgress) const
{
    const QPointer<ImFileCache> cache = m_cache;
    if (!cache)
        co_return std::nullopt;
    co_return co_await cache->download(meta, std::move(onProgress));
}

} // namespace vandrel
