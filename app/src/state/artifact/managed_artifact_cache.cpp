/*
 * Keeps artifact payloads on disk by scope and key, each beside a record of its size and SHA-256.
 * A write takes a lease on a part file from startWrite, which the caller fills; commitWrite then
 * hashes the part and renames it into place, or endWrite gives the name back. lookup hashes the
 * payload again before it returns an entry. A purge raises the scope's generation in memory and
 * puts a tombstone on disk, and both are tested around suspensions so that stale work is refused.
 * Generations, parts in use and bindings live in the instance, so open shares one instance per
 * folder.
 */
#include "state/artifact/managed_artifact_cache.h"

#include "base/app_paths.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "records/filecache/file_cache_names.h"
#include "records/json_input.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <coroutine>
#include <utility>

namespace vandrel {

// Resumes the awaiting coroutine on a later turn of the event loop, so hashing a large
// payload lets the rest of the application run between chunks. Named outside the anonymous
// namespace: a coroutine frame holds one.
struct ManagedCacheYield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The queued connection posts the resume even when already on the application's thread; a
        // direct call would continue the coroutine inside await_suspend and the event loop would
        // get no turn. The coroutine continues on the thread of the application object, which must
        // exist.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

namespace {

const QString kManagedCacheLogTag = QStringLiteral("assistant-artifact");
const QString kManagedCacheFolder = QStringLiteral("managed_artifacts_v1");

// Holds weak pointers, so the table does not keep a cache alive: once the last owner lets go, the
// next open finds an expired entry and replaces it.
QHash<QString, std::weak_ptr<ManagedArtifactCache>>& managedCacheInstances()
{
    static QHash<QString, std::weak_ptr<ManagedArtifactCache>> instances;
    return instances;
}

} // namespace

// Returns the living cache of the documents folder or creates one. The given file system counts
// only on creation; when an instance exists it is ignored. Nothing suspends between the search and
// the insert, so overlapping calls on one thread cannot create two.
QCoro::Task<std::shared_ptr<ManagedArtifactCache>>
ManagedArtifactCache::open(std::shared_ptr<ManagedArtifactFileSystem> fileSystem)
{
    const QString documents = AppPaths::documents();
    if (documents.isEmpty())
        throw StateError(QStringLiteral("The documents folder is not available"));
    // Cleaned so that spellings of one folder share a key: "/docs/" and "/docs" both become
    // "/docs".
    const QString folder = QDir::cleanPath(documents);
    auto& instances = managedCacheInstances();
    if (std::shared_ptr<ManagedArtifactCache> existing = instances.value(folder).lock())
        co_return existing;
    auto cache = std::make_shared<ManagedArtifactCache>(
        folder, fileSystem ? std::move(fileSystem) : ManagedArtifactFileSystem::local());
    instances.insert(folder, cache);
    co_return cache;
}

ManagedArtifactCache::ManagedArtifactCache(QString documentsDirectory,
                                           std::shared_ptr<ManagedArtifactFileSystem> fileSystem)
    : m_documents(std::move(documentsDirectory))
    , m_root(m_documents + u'/' + kManagedCacheFolder)
    , m_fs(std::move(fileSystem))
{
}

QString ManagedArtifactCache::scopeDirectoryOf(const QString& scopeKey) const
{
    return m_root + QStringLiteral("/scopes/") + scopeKey;
}

QString ManagedArtifactCache::scopeDirectory(const ArtifactCacheScope& scope) const
{
    return scopeDirectoryOf(managedArtifactScopeKey(scope));
}

// Tombstones lie outside the scopes folder, so deleting a scope's directory leaves its tombstone
// in place until the deletion is known to be complete.
QString ManagedArtifactCache::tombstonePath(const ArtifactCacheScope& scope) const
{
    return m_root + QStringLiteral("/tombstones/") + managedArtifactScopeKey(scope) + QStringLiteral(".json");
}

// A scope that was not purged in this instance's lifetime has generation 0. The count is not
// stored, so across restarts only the tombstone blocks a scope.
qint64 ManagedArtifactCache::generationOf(const ArtifactCacheScope& scope) const
{
    return m_generations.value(managedArtifactScopeKey(scope), 0);
}

bool ManagedArtifactCache::isTombstoned(const ArtifactCacheScope& scope)
{
    return m_fs->exists(tombstonePath(scope));
}

// A lease taken at generation 0 stops being current once a purge raises its scope to 1, and it
// never becomes current again.
bool ManagedArtifactCache::isCurrent(const ManagedArtifactWriteLease& lease) const
{
    return generationOf(lease.key.scope) == lease.generation;
}

// The extension comes from the name and MIME type, so a stored payload is found only with the
// values kept in its record.
QString ManagedArtifactCache::payloadPath(const ManagedArtifactCacheKey& key, const QString& name,
                                          const QString& mime) const
{
    return scopeDirectory(key.scope) + u'/' + key.storageKey() + imFilePayloadExtension(name, mime);
}

QString ManagedArtifactCache::metadataPath(const ManagedArtifactCacheKey& key) const
{
    return scopeDirectory(key.scope) + u'/' + key.storageKey() + QStringLiteral(".meta.json");
}

// Reads in chunks and yields after each, so callers must expect purges and other writes to run
// before the digest arrives. Gives lowercase hex, or nothing when the file cannot be opened or
// read.
QCoro::Task<std::optional<QString>> ManagedArtifactCache::hashFile(QString path)
{
    // Owning the cache here keeps it alive while the coroutine is suspended, since the frame
    // otherwise holds only a bare this pointer.
    const std::shared_ptr<ManagedArtifactCache> self = shared_from_this();
    std::unique_ptr<QIODevice> file = m_fs->openForRead(path);
    if (!file)
        co_return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file->read(kHashChunkBytes);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        co_await ManagedCacheYield{};
    }
    // An empty chunk means either the end of the file or a read error; without this test a partly
    // read file would get a plausible digest.
    if (auto* device = qobject_cast<QFileDevice*>(file.get());
        device && device->error() != QFileDevice::NoError)
        co_return std::nullopt;
    co_return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<std::optional<ManagedArtifactCacheEntry>>
ManagedArtifactCache::lookup(ManagedArtifactCacheKey key)
{
    const std::shared_ptr<ManagedArtifactCache> self = shared_from_this();
    if (isTombstoned(key.scope))
        co_return std::nullopt;
    const QString metaPath = metadataPath(key);
    // Example: a commit replaces a 100-byte payload with 250 bytes under the same extension and
    // stops before renaming its record. The old record still says 100, so this attempt fails on
    // size, and the temporary record, saying 250, is tried next.
    std::optional<ManagedArtifactCacheEntry> entry = co_await entryRecordedIn(key, metaPath);
    if (!entry) {
        // A commit that stopped between moving its payload in and renaming its record leaves
        // the new record beside the payload it describes: that payload is the new entry.
        const QString metaTemporary = metaPath + QStringLiteral(".tmp");
        entry = co_await entryRecordedIn(key, metaTemporary);
        if (entry && !m_fs->rename(metaTemporary, metaPath))
            entry.reset();
    }
    // Tested again because hashing suspends, and a purge may have put down its tombstone
    // meanwhile.
    if (!entry || isTombstoned(key.scope))
        co_return std::nullopt;
    co_return entry;
}

QCoro::Task<std::optional<ManagedArtifactCacheEntry>>
ManagedArtifactCache::entryRecordedIn(ManagedArtifactCacheKey key, QString recordPath)
{
    const std::shared_ptr<ManagedArtifactCache> self = shared_from_this();
    if (!m_fs->exists(recordPath))
        co_return std::nullopt;
    const std::optional<QByteArray> bytes = m_fs->readSmallFile(recordPath, kMaxRecordBytes);
    if (!bytes)
        co_return std::nullopt;
    const std::optional<ManagedArtifactMetadata> record = ManagedArtifactMetadata::decode(*bytes);
    if (!record || !record->belongsTo(key))
        co_return std::nullopt;
    const QString payload = payloadPath(key, record->name, record->mime);
    const std::optional<qint64> size = m_fs->fileSize(payload);
    // The cheap size comparison comes first, so a truncated or replaced payload of another length
    // is turned down without hashing it.
    if (!size || *size != record->size)
        co_return std::nullopt;
    const std::optional<QString> digest = co_await hashFile(payload);
    if (!digest || *digest != record->sha256)
        co_return std::nullopt;
    co_return ManagedArtifactCacheEntry{payload, record->size};
}

QCoro::Task<std::optional<ManagedArtifactWriteLease>>
ManagedArtifactCache::beginWrite(ManagedArtifactCacheKey key, bool resume)
{
    ManagedArtifactWriteStart start = co_await startWrite(std::move(key), resume);
    co_return std::move(start.lease);
}

// Gives a lease on a part file, or no lease with the fault when the disk refused; a tombstoned
// scope yields neither. Each lease must end in commitWrite or endWrite, or its part name stays
// taken.
QCoro::Task<ManagedArtifactWriteStart> ManagedArtifactCache::startWrite(ManagedArtifactCacheKey key,
                                                                        bool resume)
{
    if (isTombstoned(key.scope))
        co_return ManagedArtifactWriteStart{};
    const qint64 generation = generationOf(key.scope);
    const QString directory = scopeDirectory(key.scope);
    if (const DiskStep made = m_fs->makeDirectories(directory); !made)
        co_return ManagedArtifactWriteStart{std::nullopt, made.fault()};
    const QString stem = directory + u'/' + key.storageKey() + u'.' + QString::number(generation);
    QString part = stem + QStringLiteral(".part");
    // Concurrent writers of one key get separate files: at generation 0 the first has
    // "key.0.part", the second "key.0.1.part", the third "key.0.2.part".
    for (int writer = 1; m_partsInUse.contains(part); ++writer)
        part = stem + u'.' + QString::number(writer) + QStringLiteral(".part");
    if (m_fs->exists(part)) {
        const std::optional<qint64> size = m_fs->fileSize(part);
        // Earlier bytes survive only when the caller wants to resume and their size is readable
        // and within the limit; otherwise the part is deleted and started empty.
        const bool keep = resume && size && *size <= kMaxPayloadBytes;
        if (!keep && !m_fs->removeFile(part))
            co_return ManagedArtifactWriteStart{std::nullopt, StorageFault::failed};
    }
    if (!m_fs->exists(part)) {
        if (const DiskStep created = m_fs->createEmptyFile(part); !created)
            co_return ManagedArtifactWriteStart{std::nullopt, created.fault()};
    }
    m_partsInUse.insert(part);
    co_return ManagedArtifactWriteStart{ManagedArtifactWriteLease{std::move(key), generation, part}, {}};
}

// Frees the part name but leaves the bytes, so a later startWrite with resume can pick them up
// while the generation is unchanged.
void ManagedArtifactCache::endWrite(const ManagedArtifactWriteLease& lease)
{
    m_partsInUse.remove(lease.partFile);
}

QCoro::Task<std::optional<ManagedArtifactCacheEntry>>
ManagedArtifactCache::commit(ManagedArtifactWriteLease lease, std::optional<QString> expectedSha256,
                             QString mime, QString name)
{
    ManagedArtifactCommit result =
        co_await commitWrite(std::move(lease), std::move(expectedSha256), std::move(mime), std::move(name));
    co_return std::move(result.entry);
}

// Uses up the lease whatever the result: the part is moved or deleted, and its name is freed. A
// refusal without a fault means that the lease or the bytes were rejected; one with a fault means
// that the disk failed.
QCoro::Task<ManagedArtifactCommit> ManagedArtifactCache::commitWrite(ManagedArtifactWriteLease lease,
                                                                     std::optional<QString> expectedSha256,
                                                                     QString mime, QString name)
{
    const std::shared_ptr<ManagedArtifactCache> self = shared_from_this();
    const ArtifactCacheScope& scope = lease.key.scope;
    const QString& part = lease.partFile;

    if (!isCurrent(lease) || isTombstoned(scope))
        co_return refuseCommit(lease);
    const std::optional<qint64> size = m_fs->fileSize(part);
    // An empty part is refused as well, so no entry is made with zero bytes.
    if (!size || *size < 1 || *size > kMaxPayloadBytes)
        co_return refuseCommit(lease);
    const std::optional<QString> digest = co_await hashFile(part);
    // The comparison is exact, so an expected digest must be lowercase hex like the one from
    // hashFile. Without one, the computed digest is simply recorded.
    if (!digest || (expectedSha256 && *expectedSha256 != *digest))
        co_return refuseCommit(lease);
    // Hashing suspended, so a purge may have run since the first test; going on would put a
    // payload back into a purged scope.
    if (!isCurrent(lease) || isTombstoned(scope))
        co_return refuseCommit(lease);

    // The new record is written before anything of the old entry is touched, and the payload
    // and then the record are renamed over the old ones: a crash leaves the old entry, or the
    // new payload beside its new record (which lookup takes as the new entry), never a mix.
    // Nothing below suspends, so two writers' commits of one key never interleave here.
    const QString payload = payloadPath(lease.key, name, mime);
    const QString metaPath = metadataPath(lease.key);
    const QString metaTemporary = metaPath + QStringLiteral(".tmp");
    const QString savedAt = Clock::instance().now().toUTC().toString(Qt::ISODateWithMs);
    const ManagedArtifactMetadata record =
        ManagedArtifactMetadata::forKey(lease.key, name, mime, *size, *digest, savedAt);
    if (const DiskStep written = m_fs->writeFileFlushed(metaTemporary, record.encode()); !written) {
        m_fs->removeFile(metaTemporary);
        co_return refuseCommit(lease, written.fault());
    }
    if (!isCurrent(lease) || isTombstoned(scope)) {
        m_fs->removeFile(metaTemporary);
        co_return refuseCommit(lease);
    }
    if (const DiskStep moved = m_fs->rename(part, payload); !moved) {
        m_fs->removeFile(metaTemporary);
        co_return refuseCommit(lease, moved.fault());
    }
    if (const DiskStep moved = m_fs->rename(metaTemporary, metaPath); !moved) {
        m_fs->removeFile(metaTemporary);
        co_return refuseCommit(lease, moved.fault());
    }
    endWrite(lease);
    co_return ManagedArtifactCommit{ManagedArtifactCacheEntry{payload, *size}, {}};
}

ManagedArtifactCommit ManagedArtifactCache::refuseCommit(const ManagedArtifactWriteLease& lease,
                                                         std::optional<StorageFault> fault)
{
    // Errors of this deletion are ignored: reconcile removes what is left.
    m_fs->removeFile(lease.partFile);
    endWrite(lease);
    return ManagedArtifactCommit{std::nullopt, fault};
}

// Works in a fixed order: raise the generation, write the tombstone, delete the directory, remove
// the tombstone. If the tombstone cannot be written, it throws StorageError before deleting any
// entry, though leases already taken stay invalid.
QCoro::Task<void> ManagedArtifactCache::purgeManagedCache(ArtifactCacheScope scope)
{
    const QString scopeKey = managedArtifactScopeKey(scope);
    // First of all, so that every write lease of the scope stops being current at once.
    m_generations[scopeKey] = m_generations.value(scopeKey, 0) + 1;

    const QString tombstone = tombstonePath(scope);
    const QString tombstoneTemporary = tombstone + QStringLiteral(".tmp");
    // Written through a sibling and renamed, so the tombstone that blocks the scope is always
    // a whole one that reconcile can read and finish.
    DiskStep step = m_fs->makeDirectories(m_root + QStringLiteral("/tombstones"));
    if (step)
        step = m_fs->writeFileFlushed(tombstoneTemporary, managedArtifactTombstoneBytes(scope));
    if (step)
        step = m_fs->rename(tombstoneTemporary, tombstone);
    if (!step) {
        m_fs->removeFile(tombstoneTemporary);
        const StorageFault fault = *step.fault();
        Log::w(kManagedCacheLogTag,
               QStringLiteral("artifact cache purge: tombstone not written: ") + storageFaultName(fault));
        throw StorageError(fault, QStringLiteral("The artifact cache tombstone could not be written"));
    }
    // The tombstone goes only after the whole directory is gone. If deletion fails it stays, and
    // lookups and writes for the scope are refused until a reconcile completes the work.
    if (m_fs->removeDirectoryRecursively(scopeDirectoryOf(scopeKey)))
        m_fs->removeFile(tombstone);
    else
        Log::w(kManagedCacheLogTag, QStringLiteral("artifact cache purge: scope left for reconcile"));
    co_return;
}

// Runs once per instance. It belongs before the first write, because the part sweep deletes by
// suffix without asking which parts are leased.
QCoro::Task<void> ManagedArtifactCache::reconcile()
{
    if (m_reconciled)
        co_return;
    m_reconciled = true;
    reconcileTombstones();
    reconcilePartFiles();
}

void ManagedArtifactCache::reconcileTombstones()
{
    const QString tombstones = m_root + QStringLiteral("/tombstones");
    if (!m_fs->exists(tombstones))
        return;
    for (const QString& path : m_fs->listPlainFiles(tombstones)) {
        // Also passes over a ".json.tmp" left by a purge that stopped before its rename.
        if (!path.endsWith(QLatin1String(".json")))
            continue;
        const std::optional<QByteArray> bytes = m_fs->readSmallFile(path, kMaxRecordBytes);
        if (!bytes)
            continue;
        const std::optional<Json> json = parseOutsideJson(*bytes);
        if (!json || !json->is_object())
            continue;
        try {
            const QString scopeKey = managedArtifactScopeKey(managedArtifactScopeFromTombstone(*json));
            // The file name must match the key computed from the content, so a renamed or copied
            // tombstone cannot cause a scope to be deleted.
            if (QFileInfo(path).fileName() != scopeKey + QStringLiteral(".json"))
                continue;
            if (m_fs->removeDirectoryRecursively(scopeDirectoryOf(scopeKey)))
                m_fs->removeFile(path);
        } catch (const ArtifactFormatException&) {
            // Not one of ours to finish; it stays and acts on nothing.
        }
    }
}

// Removes only part files. A leftover ".meta.json.tmp" stays, since lookup may still complete an
// interrupted commit from it.
void ManagedArtifactCache::reconcilePartFiles()
{
    if (!m_fs->exists(m_root))
        return;
    for (const QString& path : m_fs->listPlainFilesRecursively(m_root)) {
        if (path.endsWith(QLatin1String(".part")))
            m_fs->removeFile(path);
    }
}

void ManagedArtifactCache::bindScope(const ArtifactCacheScope& scope)
{
    const QString scopeKey = managedArtifactScopeKey(scope);
    m_bindings[scopeKey] = m_bindings.value(scopeKey, 0) + 1;
}

int ManagedArtifactCache::bindingCount(const ArtifactCacheScope& scope) const
{
    return m_bindings.value(managedArtifactScopeKey(scope), 0);
}

// Drops one binding and leaves the files alone, even at zero; releaseScope is the variant that
// purges.
void ManagedArtifactCache::unbindScope(const ArtifactCacheScope& scope)
{
    const QString scopeKey = managedArtifactScopeKey(scope);
    const int remaining = m_bindings.value(scopeKey, 0) - 1;
    if (remaining > 0)
        m_bindings.insert(scopeKey, remaining);
    else
        m_bindings.remove(scopeKey);
}

// Returns true when it purged. With two bindings the first call leaves 1 and returns false, and
// the second reaches 0 and purges. A scope without bindings counts as the last one too.
QCoro::Task<bool> ManagedArtifactCache::releaseScope(ArtifactCacheScope scope)
{
    const std::shared_ptr<ManagedArtifactCache> self = shared_from_this();
    const QString scopeKey = managedArtifactScopeKey(scope);
    const int remaining = m_bindings.value(scopeKey, 0) - 1;
    if (remaining > 0) {
        m_bindings.insert(scopeKey, remaining);
        co_return false;
    }
    // The binding is gone before the purge starts, so a StorageError from the purge reaches the
    // caller with the count already cleared.
    m_bindings.remove(scopeKey);
    co_await purgeManagedCache(std::move(scope));
    co_return true;
}

} // namespace vandrel
