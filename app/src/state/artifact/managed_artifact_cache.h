#pragma once

#include "records/artifact/artifact_records.h"
#include "records/artifact/managed_artifact_keys.h"
#include "state/artifact/managed_artifact_file_system.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

// A verified payload in the cache.
struct ManagedArtifactCacheEntry {
    QString path;
    qint64 size = 0;

    friend bool operator==(const ManagedArtifactCacheEntry&, const ManagedArtifactCacheEntry&) = default;
};

// The right to commit one download: taken under the scope's generation at the time, so a
// purge that runs while the bytes arrive makes the commit refuse them. The part file is the
// lease's own while the lease is live: two writers of one key never write into one file.
struct ManagedArtifactWriteLease {
    ManagedArtifactCacheKey key;
    qint64 generation = 0;
    QString partFile;
};

// The start of a write: the lease, or why there is none. No fault with no lease: the scope is
// being purged.
struct ManagedArtifactWriteStart {
    std::optional<ManagedArtifactWriteLease> lease;
    std::optional<StorageFault> fault;
};

// The end of a write: the new entry, or why there is none. No fault with no entry: the bytes
// were refused or the scope was purged meanwhile.
struct ManagedArtifactCommit {
    std::optional<ManagedArtifactCacheEntry> entry;
    std::optional<StorageFault> fault;
};

// Artifact bytes kept on disk between previews, grouped by cache scope (provider, principal
// namespace, conversation or room) under "managed_artifacts_v1" of the documents folder.
// Payloads are verified by length and SHA-256 each time they are found; a purge is made
// crash-safe by a tombstone that blocks the scope until its folder is gone.
//
// The process holds one cache per folder: every opener shares its generations (so a purge
// stops every writer of the scope) and its scope bindings (so a scope is purged only when
// the last binding that uses it lets go).
//
// Operations run on the UI thread and interleave only while payloads are hashed.
class ManagedArtifactCache : public std::enable_shared_from_this<ManagedArtifactCache> {
public:
    static constexpr qint64 kMaxPayloadBytes = kArtifactMaxBytes;
    // Metadata records and tombstones are a few hundred bytes; anything far larger is not one.
    static constexpr qint64 kMaxRecordBytes = 64 * 1024;
    static constexpr qint64 kHashChunkBytes = 1024 * 1024;

    // The cache of the current documents folder, shared by every caller while any of them
    // holds it. `fileSystem` is used only when the cache is made now (tests pass a failing
    // one). Raises StateError when the platform has no documents folder. Creates no folder.
    static QCoro::Task<std::shared_ptr<ManagedArtifactCache>>
    open(std::shared_ptr<ManagedArtifactFileSystem> fileSystem = nullptr);

    ManagedArtifactCache(QString documentsDirectory, std::shared_ptr<ManagedArtifactFileSystem> fileSystem);

    QString root() const { return m_root; }
    QString scopeDirectory(const ArtifactCacheScope& scope) const;
    QString tombstonePath(const ArtifactCacheScope& scope) const;
    qint64 generationOf(const ArtifactCacheScope& scope) const;

    // None for a miss; never throws.
    QCoro::Task<std::optional<ManagedArtifactCacheEntry>> lookup(ManagedArtifactCacheKey key);
    // A part file of its own for one writer of the key: "<storage key>.<generation>.part", or,
    // while other writers of the key hold that one (two panes fetching one artifact), the same
    // with ".<n>" before ".part". `resume`: the server of the bytes takes ranged requests, so a
    // part file an ended writer left is kept. None when the scope is tombstoned or the disk fails.
    QCoro::Task<std::optional<ManagedArtifactWriteLease>> beginWrite(ManagedArtifactCacheKey key,
                                                                     bool resume);
    // The same, with the disk's fault when the disk failed.
    QCoro::Task<ManagedArtifactWriteStart> startWrite(ManagedArtifactCacheKey key, bool resume);
    // Verifies the part file and moves it into place with its metadata, replacing what an
    // earlier commit of the key put there. None when the bytes were refused or the scope was
    // purged meanwhile; never throws. Ends the lease either way.
    QCoro::Task<std::optional<ManagedArtifactCacheEntry>> commit(ManagedArtifactWriteLease lease,
                                                                 std::optional<QString> expectedSha256,
                                                                 QString mime, QString name);
    // The same, with the disk's fault when the disk failed.
    QCoro::Task<ManagedArtifactCommit> commitWrite(ManagedArtifactWriteLease lease,
                                                   std::optional<QString> expectedSha256, QString mime,
                                                   QString name);
    // A descriptor for writing the lease's part file (appending, or from its start); the caller
    // closes it. -1 with errno set when it cannot be opened.
    int openPartForWriting(const QString& partFile, bool append)
    {
        return m_fs->openPartForWriting(partFile, append);
    }
    // The writer of the lease stopped without committing; its part file, if still there, may
    // serve the next writer of the key.
    void endWrite(const ManagedArtifactWriteLease& lease);
    // Removes every file of the scope and invalidates its open write leases. Raises StorageError
    // (a StateError) when the tombstone cannot be written.
    QCoro::Task<void> purgeManagedCache(ArtifactCacheScope scope);
    // Finishes purges a crash interrupted and removes every part file. Runs once per cache;
    // later calls find it done.
    QCoro::Task<void> reconcile();

    // A binding (a preview surface showing the scope) starts or stops using the scope.
    void bindScope(const ArtifactCacheScope& scope);
    int bindingCount(const ArtifactCacheScope& scope) const;
    // Ends one binding and purges the scope when no other binding uses it; true when it purged.
    // Raises what the purge raises.
    QCoro::Task<bool> releaseScope(ArtifactCacheScope scope);
    // Ends one binding without purging (its owner went away without asking for a purge).
    void unbindScope(const ArtifactCacheScope& scope);

private:
    QString scopeDirectoryOf(const QString& scopeKey) const;
    bool isTombstoned(const ArtifactCacheScope& scope);
    bool isCurrent(const ManagedArtifactWriteLease& lease) const;
    QString payloadPath(const ManagedArtifactCacheKey& key, const QString& name, const QString& mime) const;
    QString metadataPath(const ManagedArtifactCacheKey& key) const;
    // The SHA-256 of a file, read in chunks with a turn of the event loop between them.
    // The entry the record at `recordPath` describes, when its payload is whole.
    QCoro::Task<std::optional<ManagedArtifactCacheEntry>> entryRecordedIn(ManagedArtifactCacheKey key,
                                                                          QString recordPath);
    QCoro::Task<std::optional<QString>> hashFile(QString path);
    ManagedArtifactCommit refuseCommit(const ManagedArtifactWriteLease& lease,
                                       std::optional<StorageFault> fault = std::nullopt);
    void reconcileTombstones();
    void reconcilePartFiles();

    QString m_documents;
    QString m_root;
    std::shared_ptr<ManagedArtifactFileSystem> m_fs;
    QHash<QString, qint64> m_generations;
    QHash<QString, int> m_bindings;
    // The part files of live write leases.
    QSet<QString> m_partsInUse;
    bool m_reconciled = false;
};

} // namespace vandrel
