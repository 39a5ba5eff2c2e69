#pragma once

#include "state/filecache/im_file_cache.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace vandrel {

struct ImFileMeta;

// What the room screens get of the identity's IM file cache: where a file of a message lies
// on disk, and its download. The cache belongs to the device workspace, which may close it at
// any time (a sign-out, a switch); from then on both answer nothing.
class ImFileCacheAccess {
public:
    explicit ImFileCacheAccess(ImFileCache* cache);

    ImFileCache* cache() const { return m_cache; }

    QCoro::Task<std::optional<QString>> localPathOf(ImFileMeta meta) const;
    QCoro::Task<std::optional<QString>> download(ImFileMeta meta,
                                                 ImFileCache::ProgressCallback onProgress = {}) const;

    friend bool operator==(const ImFileCacheAccess& a, const ImFileCacheAccess& b)
    {
        return a.m_cache == b.m_cache;
    }

private:
    QPointer<ImFileCache> m_cache;
};

} // namespace vandrel
