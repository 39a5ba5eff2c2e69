#pragma once

// A file cache in a scratch documents folder, on a fake clock, with helpers that write entries
// the way the cache (or an older version of it) left them.
#include "base/activity/activity_registry.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "records/filecache/im_file_cache_entry.h"
#include "records/identity/principal_cache_namespace.h"
#include "scoped_im_url_allow_lists.h"
#include "state/filecache/im_file_cache.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace vandrel::testing::filecache {

inline PrincipalCacheNamespace fileCacheNamespace()
{
    return PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("user-7"));
}

// Documents on 127.0.0.1 (any port); VOD files on a host that the download tests route to the
// loopback server.
inline ImUrlAllowLists loopbackFileCacheLists()
{
    return ImUrlAllowLists({QStringLiteral("127.0.0.1")}, QStringLiteral("vod.example.test"));
}

inline QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write a test file");
    file.write(bytes);
}

// Whether any line logged since the kit started contains `part`.
inline bool loggedLine(const QString& part)
{
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(part))
            return true;
    }
    return false;
}

struct FileCacheKit {
    QTemporaryDir documents;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    ScopedImUrlAllowLists lists{loopbackFileCacheLists()};
    ActivityRegistry registry;
    std::unique_ptr<ImFileCache> cache;

    explicit FileCacheKit(ImFileHttpGetter getter = {})
    {
        Log::resetForTesting();
        cache = std::make_unique<ImFileCache>(documents.path(), fileCacheNamespace(), registry,
                                              std::move(getter));
    }
    ~FileCacheKit()
    {
        cache.reset();
        drainEvents();
        Log::resetForTesting();
    }

    qint64 nowSeconds() const { return clock.nowMs() / 1000; }

    // A complete entry as a download leaves it: payload first, record last.
    QString writeEntry(const QString& resourceId, const QString& url, bool isVod, const QByteArray& payload,
                       const QString& name = QStringLiteral("a.pdf"),
                       const QString& mime = QStringLiteral("application/pdf"),
                       std::optional<qint64> savedAt = std::nullopt)
    {
        const QString path = cache->payloadFile(resourceId, mime, name);
        writeFileBytes(path, payload);
        const ImFileCacheEntry entry{.storageKind = isVod ? QStringLiteral("vod") : QStringLiteral("doc"),
                                     .resourceId = resourceId,
                                     .name = name,
                                     .mime = mime,
                                     .size = payload.size(),
                                     .url = url,
                                     .savedAt = savedAt.value_or(nowSeconds())};
        writeFileBytes(cache->metaFile(resourceId), entry.encode());
        return path;
    }

    QStringList rootFiles() const
    {
        return QDir(cache->root()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

} // namespace vandrel::testing::filecache
