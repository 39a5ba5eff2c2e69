#pragma once

// The last full snapshot of each of an identity's devices on disk, so the device workspace can
// show them (offline, read-only) before the hub link delivers live data. A projection journal
// keeps the disk to devices of the last complete projection: while one is running nothing is
// loaded or written, and after an interrupted one nothing is loaded until a later one commits.
// The store also owns the transcript files of the transcript cache's disk tier.
//
// Layout under <documents>/principal_cache/<namespace id>/offline_cache:
//   projection-state.json                 the journal
//   snapshots/<device file name>.json     {"saved_at", "device_id", "payload"}
//   transcripts/<device file name>/       <name>.meta.json and <name>.bin pairs
// Files are written whole in place and flushed; the journal, not a temporary file, says
// which of them may be trusted.

#include "base/clock.h"
#include "base/json.h"
#include "records/identity/principal_cache_namespace.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vandrel {

// The device id inside a transcript key: the text after the first U+001E (or from the start
// when there is none) up to the next U+001F (or the end). The transcript cache and its disk
// tier share this one key form.
QString transcriptKeyDeviceId(const QString& key);

struct CachedSnapshot {
    QString deviceId;
    qint64 savedAt = 0;
    Json payload;

    friend bool operator==(const CachedSnapshot&, const CachedSnapshot&) = default;
};

// One piece of the store's background work that others may wait for: finished once.
class OfflineCacheFlight : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    void finish();
    // Completes once the flight has finished; never fails.
    static QCoro::Task<> wait(std::shared_ptr<OfflineCacheFlight> flight);

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
};

class OfflineCacheStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDebounce{5};
    static constexpr qint64 kMaxAgeSeconds = 1209600;
    static constexpr qint64 kMaxTotalBytes = 67108864;

    OfflineCacheStore(QString documentsDir, PrincipalCacheNamespace principalNamespace,
                      QObject* parent = nullptr);
    ~OfflineCacheStore() override;

    // A store under the application's documents directory; touches no file. Raises StateError
    // when the platform offers no documents directory.
    static QCoro::Task<std::unique_ptr<OfflineCacheStore>> open(PrincipalCacheNamespace principalNamespace);

    const PrincipalCacheNamespace& principalNamespace() const { return m_namespace; }
    QString root() const;
    // The file (and transcript folder) name of a device: its safe segment, followed by a short
    // hash of the raw id whenever characters had to be replaced, so ids that differ only in
    // such characters never share a file; shortened with a hash where it and ".json" would
    // pass 255 bytes.
    static QString deviceFileName(const QString& deviceId);

    // Marks a projection as running, on disk before returning. False for an id below 1 or
    // when the mark could not be written (the cache folder is then deleted).
    bool beginProjection(qint64 projectionId);
    // Holds the payload during a projection; otherwise writes it 5 s after the device's last one.
    QCoro::Task<> saveSnapshot(QString deviceId, Json payload);
    // Writes the projection's units, drops every other device and commits the journal.
    QCoro::Task<bool> commitProjection(qint64 projectionId, QSet<QString> deviceIds);
    // The stored units of the allowed devices; empty while loads are blocked.
    QCoro::Task<QList<CachedSnapshot>> loadSnapshots();
    // Drops units older than 14 days, then the oldest while more than 64 MiB remain, on the
    // thread pool; never fails.
    QCoro::Task<> cleanup();
    // Deletes the namespace's whole cache folder once everything in flight has ended; never fails.
    QCoro::Task<> clearAll();

private:
    QString journalPath() const;
    QString snapshotsDir() const;
    QString transcriptsDir() const;
    void ensureProjectionStateLoaded();
    bool deviceAllowed(const QString& deviceId) const;
    void startSnapshotFlush(const QString& deviceId);
    QCoro::Task<> runSnapshotFlush(QString deviceId, QList<std::shared_ptr<OfflineCacheFlight>> before,
                                   std::shared_ptr<OfflineCacheFlight> mine);
    void flushSnapshot(const QString& deviceId);
    void writeSnapshotNowStrict(const QString& deviceId, const Json& payload) const;
    QCoro::Task<> runCommit(quint64 generation, qint64 projectionId, QHash<QString, Json> held,
                            QSet<QString> ids, QList<std::shared_ptr<OfflineCacheFlight>> flushes,
                            std::shared_ptr<OfflineCacheFlight> previousCommit,
                            std::shared_ptr<OfflineCacheFlight> cleanup,
                            std::shared_ptr<OfflineCacheFlight> mine, std::shared_ptr<bool> result);
    QCoro::Task<> purgeOutsideProjection(QSet<QString> ids);
    bool commitStillCurrent(quint64 generation) const;
    void dropDebounce(const QString& deviceId);
    void dropAllDebounce();

    QString m_documentsDir;
    PrincipalCacheNamespace m_namespace;
    Clock& m_clock;
    std::optional<QSet<QString>> m_allowed;
    std::optional<qint64> m_openProjection;
    quint64 m_generation = 0;
    QHash<QString, Json> m_held;
    QList<std::shared_ptr<OfflineCacheFlight>> m_flushesToAwait;
    std::shared_ptr<OfflineCacheFlight> m_commitInFlight;
    // The clean-up running on the thread pool; writes wait for it, so it never judges a unit by
    // what it read before the unit was written anew.
    std::shared_ptr<OfflineCacheFlight> m_cleanupInFlight;
    bool m_journalLoaded = false;
    bool m_loadsBlocked = false;
    QHash<QString, Timer*> m_debounce;
    QHash<QString, Json> m_pending;
    QHash<QString, std::shared_ptr<OfflineCacheFlight>> m_flushesInFlight;
    // Transcript writes of the disk tier by transcript key; the device of a key is
    // transcriptKeyDeviceId. Nothing writes transcripts yet; they are awaited and purged.
    QHash<QString, std::shared_ptr<OfflineCacheFlight>> m_transcriptWrites;
    QHash<QString, QByteArray> m_pendingTranscripts;
};

} // namespace vandrel
