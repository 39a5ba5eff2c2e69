/*
 * Keeps downloaded message files on disk, one payload plus one JSON record per resource, and
 * answers their paths. A request passes a size and a URL check, then joins a matching running
 * download or registers a new one; downloadOnce wraps streamToPayload, which consults the cache,
 * streams the response into the payload and writes the record last. Failures thrown on the way end
 * in downloadOnce, which clears the entry, releases the lease and drops the in-flight record. The
 * download coroutines hold a QPointer to the cache and test it after a suspension before they
 * touch members, since the cache may be destroyed while they wait.
 */
#include "state/filecache/im_file_cache.h"

#include "base/activity/activity_registry.h"
#include "base/app_paths.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/private_storage.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/filecache/file_cache_names.h"
#include "records/im/im_file_records.h"
#include "records/im/im_url_allow_lists.h"
#include "records/json_input.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vandrel {

namespace {

const QString kImFileTag = QStringLiteral("im-file");

// Videos and documents have separate allow-lists, so the same URL can pass for one kind and be
// refused for the other.
bool isImFileUrlTrusted(const QString& url, bool isVod)
{
    return isVod ? isImVodUrlAllowed(url) : isImFileUrlAllowed(url);
}

std::optional<QString> noImFilePath() { return std::nullopt; }

// Wraps an answer known at once in a task, for download(), which is a plain function and has to
// return one.
QCoro::Task<std::optional<QString>> readyImFilePath(std::optional<QString> path) { co_return path; }

// Handed to a flight that is already running, merely to join it; should it ever be started itself,
// it does nothing.
QCoro::Task<> imFileHousekeepingIdle() { co_return; }

// Deletes the record of `key` and every payload file of it (each file named "<key>." and an
// extension). Blocking, since it lists the folder: runs on the thread pool.
void removeImFileEntryFiles(const QString& cacheRoot, const QString& key)
{
    const QDir dir(cacheRoot);
    if (!dir.exists())
        return;
    const QString prefix = key + QLatin1Char('.');
    const QString record = key + QStringLiteral(".meta.json");
    // Hidden and System keep dot files and broken links in the listing, so these are matched
    // against the key too.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString fileName = entry.fileName();
        // For key "abc" this takes "abc.pdf" and "abc.bin" but not "abcd.pdf", because the prefix
        // includes the dot. A name such as "abc.x.meta.json" is left alone: it would be the record
        // of another key, "abc.x".
        const bool payload = fileName.startsWith(prefix) && !fileName.endsWith(QLatin1String(".meta.json"));
        // QFile::remove does not follow a link: a planted link loses itself, not its target.
        if (payload || fileName == record)
            QFile::remove(dir.filePath(fileName));
    }
}

void callImFileProgress(const ImFileCache::ProgressCallback& onProgress, qint64 received, qint64 declared)
{
    if (!onProgress)
        return;
    try {
        onProgress(received, declared);
    } catch (...) {
        // A view's progress handler must not break the download it watches.
    }
}

} // namespace

// Rethrows the exception to sort it by type. The first matching handler wins, so the specific
// types have to stay above std::exception.
QString imFileErrorName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImFileTransferError& transfer) {
        return transfer.reason();
    } catch (const FormatError&) {
        return QStringLiteral("FormatError");
    } catch (const std::exception&) {
        return QStringLiteral("exception");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// An empty getter is replaced here, so the download code can call m_getter without testing it. The
// registry is held through a QPointer and may go away before the cache does.
ImFileCache::ImFileCache(QString documentsDir, PrincipalCacheNamespace principalNamespace,
                         ActivityRegistry& registry, ImFileHttpGetter getter, QObject* parent)
    : QObject(parent)
    , m_documentsDir(std::move(documentsDir))
    , m_namespace(std::move(principalNamespace))
    , m_registry(&registry)
    , m_getter(getter ? std::move(getter) : ImFileHttpClient::getter())
{
}

ImFileCache::~ImFileCache() = default;

std::unique_ptr<ImFileCache> ImFileCache::open(ActivityRegistry& registry,
                                               const PrincipalCacheNamespace& principalNamespace,
                                               ImFileHttpGetter getter)
{
    const QString documents = AppPaths::documents();
    if (documents.isEmpty())
        throw StateError(QStringLiteral("documents directory unavailable"));
    return std::make_unique<ImFileCache>(documents, principalNamespace, registry, std::move(getter));
}

// Recomputed from the namespace on each call. Code that runs on the thread pool gets a copy of the
// result instead of calling this.
QString ImFileCache::root() const
{
    return m_namespace.directoryUnder(m_documentsDir) + QStringLiteral("/im_files");
}

// The same key names the files on disk and indexes m_inFlight, so one resource has at most one
// running download and one record.
QString ImFileCache::fileKeyOf(const QString& resourceId) { return imFileCacheKey(resourceId); }

// The ".meta.json" ending is also spelled out in removeImFileEntryFiles and in the housekeeping
// code; the three must change together.
QString ImFileCache::metaFile(const QString& resourceId) const
{
    return root() + QLatin1Char('/') + fileKeyOf(resourceId) + QStringLiteral(".meta.json");
}

QString ImFileCache::binFile(const QString& resourceId) const
{
    return root() + QLatin1Char('/') + fileKeyOf(resourceId) + QStringLiteral(".bin");
}

// The extension comes from the name and MIME type, so a resource requested under another name may
// map to another path. Deletion finds payloads by "<key>.", which the extension's leading dot has
// to complete.
QString ImFileCache::payloadFile(const QString& resourceId, const QString& mime, const QString& name) const
{
    return root() + QLatin1Char('/') + fileKeyOf(resourceId) + imFilePayloadExtension(name, mime);
}

bool ImFileCache::isDownloading(const QString& resourceId) const
{
    return m_inFlight.count(fileKeyOf(resourceId)) > 0;
}

// Root and key are computed before the suspension and copied into the job, so the deletion can
// finish even if the cache is destroyed meanwhile.
QCoro::Task<> ImFileCache::removeEntryFiles(QString resourceId)
{
    const QString cacheRoot = root();
    const QString key = fileKeyOf(resourceId);
    co_await runOnThreadPool([cacheRoot, key] { removeImFileEntryFiles(cacheRoot, key); });
}

// Checks run from cheap to specific: record present, readable, same identity, payload present,
// size right. Only an entry whose identity matched can become corruptOwned, the kind callers
// delete; a conflict leaves the files in place. It blocks on the calling thread, and despite being
// const it may rename a legacy payload.
ImFileCache::Lookup ImFileCache::lookup(const ImFileIdentity& identity) const
{
    const QString recordPath = metaFile(identity.resourceId);
    if (!QFileInfo::exists(recordPath))
        return {LookupKind::missing, {}};

    const StoredFileContent recordFile = readStoredFile(recordPath, kImFileRecordMaxBytes);
    // A record that exists but can't be read or parsed is a conflict, not a miss, since a miss
    // would let a download delete files whose owner is unknown.
    if (!recordFile.ok())
        return {LookupKind::conflict, {}};
    const std::optional<Json> record = parseOutsideJson(recordFile.bytes);
    if (!record || !record->is_object())
        return {LookupKind::conflict, {}};
    const std::optional<StoredImFileIdentity> stored = StoredImFileIdentity::tryParse(*record);
    if (!stored || !(stored->identity == identity))
        return {LookupKind::conflict, {}};

    // The path is rebuilt from the recorded name and type, not the request's. If either raises
    // FormatError, localPathOf logs it and answers nothing, while during a download it reaches
    // downloadOnce, which deletes the entry.
    const QString name = storedImFileText(*record, "name");
    const QString mime = storedImFileText(*record, "mime");
    const QString expected = payloadFile(identity.resourceId, mime, name);
    const QString legacy = binFile(identity.resourceId);
    QString candidate;
    // The current name wins over the legacy one: for a PDF, "<key>.pdf" is tried before
    // "<key>.bin". When the extension is itself ".bin" both names are the same and there is
    // nothing to fall back to.
    if (QFileInfo::exists(expected))
        candidate = expected;
    else if (expected == legacy || !QFileInfo::exists(legacy))
        return {LookupKind::conflict, {}};
    else
        candidate = legacy;

    // The size on disk must equal the recorded one: with 1000 recorded, a file of 999 bytes fails.
    // The range test also rules out a record whose own size is not acceptable.
    const auto hasStoredSize = [&stored](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.size() == stored->size && isImFileSizeInRange(info.size());
    };
    if (!hasStoredSize(candidate))
        return {LookupKind::corruptOwned, {}};
    if (candidate == legacy && expected != legacy) {
        QFile legacyFile(legacy);
        // QFile::rename refuses to replace an existing file, so it also fails if the new name
        // appeared since the check above. A file of the right size there still counts as a hit.
        if (!legacyFile.rename(expected)) {
            if (hasStoredSize(expected))
                return {LookupKind::hit, expected};
            Log::w(kImFileTag, QStringLiteral("legacy cache migration failed resource=") + identity.resourceId
                                   + QStringLiteral(" err=") + QStringLiteral("rename failed"));
            return {LookupKind::conflict, {}};
        }
        return {LookupKind::hit, expected};
    }
    return {LookupKind::hit, candidate};
}

// The size is only checked for range here; the exact comparison is between the record and the
// file. A URL the allow-list refuses gets no path even if its file is cached.
QCoro::Task<std::optional<QString>> ImFileCache::localPathOf(QString resourceId, qint64 size, bool isVod,
                                                             QString url)
{
    if (m_closed || !isImFileSizeInRange(size) || !isImFileUrlTrusted(url, isVod))
        co_return noImFilePath();
    try {
        const Lookup found = lookup(ImFileIdentity{.resourceId = resourceId, .url = url, .isVod = isVod});
        switch (found.kind) {
        case LookupKind::hit:
            co_return found.path;
        case LookupKind::corruptOwned:
            co_await removeEntryFiles(resourceId);
            co_return noImFilePath();
        case LookupKind::conflict:
            Log::w(kImFileTag, QStringLiteral("cache identity conflict resource=") + resourceId);
            co_return noImFilePath();
        case LookupKind::missing:
            co_return noImFilePath();
        }
    } catch (...) {
        Log::w(kImFileTag, QStringLiteral("localPathOf failed resource=") + resourceId
                               + QStringLiteral(" err=") + imFileErrorName(std::current_exception()));
    }
    co_return noImFilePath();
}

// Not a coroutine: the fields are copied into the callee's parameters during this call, so the
// task does not depend on `meta` staying alive.
QCoro::Task<std::optional<QString>> ImFileCache::localPathOf(const ImFileMeta& meta)
{
    return localPathOf(meta.resourceId(), meta.size, meta.isVod(), meta.url);
}

QCoro::Task<std::optional<QString>> ImFileCache::download(const ImFileMeta& meta, ProgressCallback onProgress)
{
    return download(meta.url, meta.resourceId(), meta.size, meta.isVod(), meta.mime, meta.name,
                    std::move(onProgress));
}

// A plain function, so the checks and the registration in m_inFlight happen within the call, with
// no suspension between them. Two requests made in a row therefore can't both start a download for
// one key.
QCoro::Task<std::optional<QString>> ImFileCache::download(QString url, QString resourceId, qint64 size,
                                                          bool isVod, QString mime, QString name,
                                                          ProgressCallback onProgress)
{
    if (m_closed)
        return readyImFilePath(std::nullopt);
    if (!isImFileSizeInRange(size)) {
        Log::w(kImFileTag, QStringLiteral("download rejected invalid expected size resource=") + resourceId
                               + QStringLiteral(" expected=") + QString::number(size));
        return readyImFilePath(std::nullopt);
    }
    if (!isImFileUrlTrusted(url, isVod)) {
        Log::w(kImFileTag, QStringLiteral("download rejected untrusted URL"));
        return readyImFilePath(std::nullopt);
    }
    const QString key = fileKeyOf(resourceId);
    const QString payloadPath = payloadFile(resourceId, mime, name);
    const ImFileIdentity identity{.resourceId = resourceId, .url = url, .isVod = isVod};

    if (const auto running = m_inFlight.find(key); running != m_inFlight.end()) {
        // Joining needs the same payload path as well as the same identity, or the caller would
        // receive a file stored under a different extension than it asked for.
        if (running->second.identity == identity && running->second.payloadPath == payloadPath) {
            // A copy of the pointer, because finishInFlight may erase the map entry that holds it
            // while this caller still waits.
            const std::shared_ptr<SharedFlight<std::optional<QString>>> flight = running->second.flight;
            return flight->run([] { return readyImFilePath(std::nullopt); });
        }
        Log::w(kImFileTag, QStringLiteral("download identity conflict resource=") + resourceId);
        return readyImFilePath(std::nullopt);
    }

    // Taken before the work starts and moved into downloadOnce, which closes it after any cleanup,
    // so the activity covers the whole download.
    ActivityLease lease;
    if (m_registry)
        lease = m_registry->acquire(ActivitySite::imFileCacheDownload);
    const quint64 generation = m_nextGeneration++;
    auto flight = std::make_shared<SharedFlight<std::optional<QString>>>();
    // Registered before run(), because the work may end without suspending. Its finishInFlight
    // would then find nothing to erase, and a record added afterwards would stay and block later
    // downloads of the key.
    m_inFlight[key] = InFlight{
        .identity = identity, .payloadPath = payloadPath, .generation = generation, .flight = flight};
    // `flight` stays alive in this frame even when the work ends at once and drops its record.
    return flight->run([&]() {
        // The lambda captures by reference, while downloadOnce takes its arguments by value and so
        // keeps nothing of this frame once it has been called.
        return downloadOnce(identity, size, payloadPath, mime, name, std::move(onProgress), std::move(lease),
                            generation);
    });
}

// Erases the record only if it is still the caller's own. If generation 3 ends after generation 4
// was registered for the same key, the newer record stays.
void ImFileCache::finishInFlight(const QString& key, quint64 generation)
{
    const auto it = m_inFlight.find(key);
    if (it != m_inFlight.end() && it->second.generation == generation)
        m_inFlight.erase(it);
}

// The outer frame of a download: whatever streamToPayload throws becomes a logged empty answer, so
// callers sharing the flight see no exception.
QCoro::Task<std::optional<QString>> ImFileCache::downloadOnce(ImFileIdentity identity, qint64 expectedSize,
                                                              QString payloadPath, QString mime, QString name,
                                                              ProgressCallback onProgress,
                                                              ActivityLease lease, quint64 generation)
{
    QPointer<ImFileCache> self(this);
    const QString key = fileKeyOf(identity.resourceId);
    std::optional<QString> result;
    // The cleanup has to be awaited, and co_await is not allowed inside a catch handler, so the
    // handler only leaves this flag.
    bool failed = false;
    try {
        result =
            co_await streamToPayload(identity, expectedSize, payloadPath, mime, name, std::move(onProgress));
    } catch (...) {
        Log::w(kImFileTag, QStringLiteral("download failed resource=") + identity.resourceId
                               + QStringLiteral(" err=") + imFileErrorName(std::current_exception()));
        failed = true;
    }
    if (failed) {
        result.reset();
        // Needs a live cache, since the folder path comes from root().
        if (self)
            co_await removeEntryFiles(identity.resourceId);
    }
    lease.close();
    // Tested again because the cleanup above may have suspended. The record goes last, so no new
    // download of this key can start while its old files are being deleted.
    if (self)
        self->finishInFlight(key, generation);
    co_return result;
}

// Ends in one of two ways on failure: a plain empty answer when nothing is left to clean or it has
// cleaned up itself, or a throw, after which downloadOnce deletes the entry.
QCoro::Task<std::optional<QString>> ImFileCache::streamToPayload(ImFileIdentity identity, qint64 expectedSize,
                                                                 QString payloadPath, QString mime,
                                                                 QString name, ProgressCallback onProgress)
{
    QPointer<ImFileCache> self(this);
    // Refers to the coroutine's own parameter, which lives in its frame, so it stays valid across
    // suspensions.
    const QString& resourceId = identity.resourceId;
    // Housekeeping judged the folder without this download: it ends before the download
    // touches the disk.
    if (m_housekeepingFlight.isRunning()) {
        // The flight is running, so this joins it and waits for its end instead of starting the
        // idle task.
        co_await m_housekeepingFlight.run(&imFileHousekeepingIdle);
        if (!self)
            co_return noImFilePath();
    }
    const Lookup found = lookup(identity);
    switch (found.kind) {
    case LookupKind::hit:
        co_return found.path;
    // Returned, not thrown: a throw would make downloadOnce delete an entry that belongs to
    // another identity.
    case LookupKind::conflict:
        Log::w(kImFileTag, QStringLiteral("download cache conflict resource=") + resourceId);
        co_return noImFilePath();
    case LookupKind::missing:
    case LookupKind::corruptOwned:
        // Payloads without a record (an interrupted download's) or of the wrong size go first.
        co_await removeEntryFiles(resourceId);
        if (!self)
            co_return noImFilePath();
        break;
    }

    // The very parse the allow-list judged: a stricter one refused addresses it let through.
    const QUrl url = parseImFileUrl(identity.url);
    if (!url.isValid() || url.scheme().isEmpty()) {
        Log::w(kImFileTag, QStringLiteral("download bad url resource=") + resourceId);
        co_return noImFilePath();
    }
    // The folder is created here at the earliest, so a hit or a refused request creates nothing on
    // disk.
    if (const DiskStep folder = ensurePrivateFolder(QFileInfo(payloadPath).absolutePath()); !folder)
        throw ImFileTransferError(QStringLiteral("cache folder unavailable: ")
                                  + storageFaultName(*folder.fault()));

    std::unique_ptr<ImFileHttpResponse> response;
    try {
        response = co_await m_getter(url, !identity.isVod);
    } catch (...) {
        Log::w(kImFileTag, QStringLiteral("download connect failed resource=") + resourceId
                               + QStringLiteral(" err=") + imFileErrorName(std::current_exception()));
        // The old files are already gone and nothing new has been written, so there is nothing to
        // clean up.
        co_return noImFilePath();
    }
    if (!self) {
        response->close();
        co_return noImFilePath();
    }
    const int status = response->status();
    // Any status outside 2xx, such as 304 or 404, ends the download before a byte of the body is
    // stored.
    if (status < 200 || status > 299) {
        response->close();
        Log::w(kImFileTag, QStringLiteral("download http ") + QString::number(status)
                               + QStringLiteral(" resource=") + resourceId);
        co_return noImFilePath();
    }
    const qint64 declared = response->contentLength();
    // A length of -1 means undeclared and passes; the loop below then enforces the limit. Zero,
    // anything below -1 and anything above the limit are refused before the body is read.
    if (declared < -1 || declared == 0 || declared > kImFileMaxBytes) {
        response->abort();
        response->close();
        co_await removeEntryFiles(resourceId);
        Log::w(kImFileTag, QStringLiteral("download rejected response size resource=") + resourceId
                               + QStringLiteral(" declared=") + QString::number(declared)
                               + QStringLiteral(" expected=") + QString::number(expectedSize));
        co_return noImFilePath();
    }

    // Written through its descriptor, so a write the disk refuses (a full disk) is seen at once
    // and named in the log, and the payload is the user's alone.
    StoredFileWriter payload(openPrivateFileForWriting(payloadPath));
    if (!payload.isOpen()) {
        const StorageFault fault = storageFaultOf(payload.openError());
        response->close();
        throw ImFileTransferError(QStringLiteral("payload not writable: ") + storageFaultName(fault));
    }
    qint64 count = 0;
    bool interrupted = false;
    // Carries the failure's name out of the handler, since the cleanup below is awaited and can't
    // run inside it.
    std::optional<QString> streamError;
    try {
        // The loop uses locals and parameters but no member, so it may run on after the cache is
        // destroyed; `self` is tested once it ends.
        for (;;) {
            const std::optional<QByteArray> chunk = co_await response->nextChunk();
            if (!chunk)
                break;
            // Tested before writing, so the payload can't outgrow the limit even when no length
            // was declared. With 10 bytes left, a chunk of 10 is written and one of 11 aborts the
            // transfer.
            if (count + chunk->size() > kImFileMaxBytes) {
                interrupted = true;
                response->abort();
                break;
            }
            if (const DiskStep written = payload.write(*chunk); !written)
                throw ImFileTransferError(QStringLiteral("payload write failed: ")
                                          + storageFaultName(*written.fault()));
            count += chunk->size();
            callImFileProgress(onProgress, count, declared);
        }
        // Closing can report a write error that no earlier write showed, so it counts as a failed
        // write. After an interruption it doesn't matter, as the payload is deleted anyway.
        if (const DiskStep closed = payload.close(); !closed && !interrupted)
            throw ImFileTransferError(QStringLiteral("payload write failed: ")
                                      + storageFaultName(*closed.fault()));
    } catch (...) {
        streamError = imFileErrorName(std::current_exception());
    }
    if (streamError)
        Log::w(kImFileTag, QStringLiteral("download stream failed resource=") + resourceId
                               + QStringLiteral(" err=") + *streamError);
    // Reached also after a throw that skipped the close above, so the file is closed before it is
    // removed.
    payload.close();
    response->close();

    // Without its cache nothing may stay behind: no later lookup would vouch for it.
    if (!self || interrupted || streamError) {
        // Removed directly by path, because removeEntryFiles needs a live cache.
        QFile::remove(payloadPath);
        if (self)
            co_await removeEntryFiles(resourceId);
        co_return noImFilePath();
    }
    // With 1000 declared and 900 received, the payload is cut short and dropped; with -1 declared,
    // only the range decides. The expected size is logged but does not cause a refusal.
    if (!isImFileSizeInRange(count) || (declared != -1 && declared != count)) {
        Log::w(kImFileTag, QStringLiteral("download size mismatch resource=") + resourceId
                               + QStringLiteral(" got=") + QString::number(count)
                               + QStringLiteral(" declared=") + QString::number(declared)
                               + QStringLiteral(" expected=") + QString::number(expectedSize));
        co_await removeEntryFiles(resourceId);
        co_return noImFilePath();
    }
    // clearAll may have closed the cache during the transfer; the payload is then dropped and no
    // record is written.
    if (m_closed) {
        co_await removeEntryFiles(resourceId);
        co_return noImFilePath();
    }
    // The size is the count actually written, which lookup later compares with the file. The time
    // is in whole seconds, the unit housekeeping uses: 5999 ms becomes 5.
    const ImFileCacheEntry entry{
        .storageKind = identity.isVod ? QStringLiteral("vod") : QStringLiteral("doc"),
        .resourceId = resourceId,
        .name = name,
        .mime = mime,
        .size = count,
        .url = identity.url,
        .savedAt = Clock::instance().nowMs() / 1000,
    };
    // This step turns the payload into a hit, so it must follow all checks. If it throws,
    // downloadOnce removes the finished payload too.
    if (const DiskStep written = writeFileAtomically(metaFile(resourceId), entry.encode()); !written)
        throw ImFileTransferError(QStringLiteral("record write failed: ")
                                  + storageFaultName(*written.fault()));
    co_return payloadPath;
}

} // namespace vandrel
