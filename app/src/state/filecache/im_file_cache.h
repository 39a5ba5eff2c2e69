#pragma once

#include "base/activity/activity_lease.h"
#include "base/platform/shared_flight.h"
#include "net/filecache/im_file_http_client.h"
#include "records/filecache/im_file_cache_entry.h"
#include "records/identity/principal_cache_namespace.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;
struct ImFileMeta;

// The documents and videos of one identity's file messages, kept on disk so each is fetched
// once. A cached file is trusted only when its record names the same resource, URL and storage
// kind as the request and its payload has exactly the recorded size. Every operation answers a
// path or nothing; failures are logged under "im-file" and never raised.
//
// Layout: <documents>/principal_cache/<namespace id>/im_files/, flat: "<key>.meta.json" (written
// last, after the payload is complete) and "<key><extension>" (older layout "<key>.bin").
class ImFileCache : public QObject {
    Q_OBJECT
public:
    // (bytes received so far, declared length or -1)
    using ProgressCallback = std::function<void(qint64 received, qint64 declared)>;

    static constexpr qint64 kHousekeepingAgeLimitSeconds = 1209600;
    static constexpr qint64 kHousekeepingSizeBudget = 67108864;
    // A record is a few hundred bytes; a file far larger at a record's path is not one.
    static constexpr qint64 kImFileRecordMaxBytes = 1024 * 1024;

    // `getter` defaults to ImFileHttpClient's own.
    ImFileCache(QString documentsDir, PrincipalCacheNamespace principalNamespace, ActivityRegistry& registry,
                ImFileHttpGetter getter = {}, QObject* parent = nullptr);
    ~ImFileCache() override;

    // A cache under the application's documents directory; nothing is created on disk.
    // Raises StateError when the platform offers no documents directory.
    static std::unique_ptr<ImFileCache> open(ActivityRegistry& registry,
                                             const PrincipalCacheNamespace& principalNamespace,
                                             ImFileHttpGetter getter = {});

    QString root() const;
    static QString fileKeyOf(const QString& resourceId);
    QString metaFile(const QString& resourceId) const;
    QString binFile(const QString& resourceId) const;
    QString payloadFile(const QString& resourceId, const QString& mime, const QString& name) const;

    bool isClosed() const { return m_closed; }
    // Whether a download for this key is running now.
    bool isDownloading(const QString& resourceId) const;

    // The path of a verified cached payload. A payload of the wrong size is deleted with its
    // record; a payload without a record is left alone (it may be a download in progress), and
    // a miss never lists the folder.
    QCoro::Task<std::optional<QString>> localPathOf(QString resourceId, qint64 size, bool isVod, QString url);
    // The cached payload's path, downloading it first when needed. Requests for the same file
    // while it downloads share that one download (only the first caller gets progress).
    QCoro::Task<std::optional<QString>> download(QString url, QString resourceId, qint64 size, bool isVod,
                                                 QString mime, QString name,
                                                 ProgressCallback onProgress = {});
    // The same for a file message's metadata.
    QCoro::Task<std::optional<QString>> localPathOf(const ImFileMeta& meta);
    QCoro::Task<std::optional<QString>> download(const ImFileMeta& meta, ProgressCallback onProgress = {});

    // Deletes debris, entries older than 14 days, then the oldest entries while all together
    // exceed 64 MiB, on the thread pool. Never deletes what a running download writes (one that
    // starts meanwhile waits for the run to end); never fails. Calls during a run share it.
    QCoro::Task<> cleanup();
    // Closes the cache for good, waits for running downloads and housekeeping and deletes the
    // cache folder on the thread pool. Repeated calls share the one purge; never fails.
    QCoro::Task<> clearAll();

private:
    // `missing`: no record. Its payload files, if any, are not looked for here: listing the
    // folder blocks, and an orphan may be a download in progress.
    enum class LookupKind { hit, missing, corruptOwned, conflict };
    struct Lookup {
        LookupKind kind = LookupKind::missing;
        QString path;
    };
    struct InFlight {
        ImFileIdentity identity;
        QString payloadPath;
        quint64 generation = 0;
        std::shared_ptr<SharedFlight<std::optional<QString>>> flight;
    };

    // Raises FormatError for a record whose name or MIME type is not text.
    Lookup lookup(const ImFileIdentity& identity) const;
    // Deletes the record and every payload file of the resource, on the thread pool (finding the
    // payloads lists the folder). Touches no member after its first suspension.
    QCoro::Task<> removeEntryFiles(QString resourceId);
    QCoro::Task<std::optional<QString>> downloadOnce(ImFileIdentity identity, qint64 expectedSize,
                                                     QString payloadPath, QString mime, QString name,
                                                     ProgressCallback onProgress, ActivityLease lease,
                                                     quint64 generation);
    QCoro::Task<std::optional<QString>> streamToPayload(ImFileIdentity identity, qint64 expectedSize,
                                                        QString payloadPath, QString mime, QString name,
                                                        ProgressCallback onProgress);
    void finishInFlight(const QString& key, quint64 generation);
    QCoro::Task<> runHousekeeping();
    QCoro::Task<> purge();

    QString m_documentsDir;
    PrincipalCacheNamespace m_namespace;
    QPointer<ActivityRegistry> m_registry;
    ImFileHttpGetter m_getter;
    std::map<QString, InFlight> m_inFlight;
    quint64 m_nextGeneration = 1;
    bool m_closed = false;
    bool m_purged = false;
    SharedFlight<void> m_purgeFlight;
    SharedFlight<void> m_housekeepingFlight;
};

// The name of a failure for a log line: a transfer's reason or the exception's kind, never its
// message (which may carry a URL).
QString imFileErrorName(std::exception_ptr error);

} // namespace vandrel
