/*
 * Keeps one JSON snapshot per device on disk, with a journal that decides which devices may be
 * saved and loaded. Outside a projection, saveSnapshot debounces per device and a flush writes the
 * last payload. During one, payloads stay in memory until commitProjection writes them, purges the
 * other devices and writes the journal last. Background steps signal their end through
 * OfflineCacheFlight objects, and a later step gathers the flights it depends on before it first
 * suspends. Code that resumes from a wait checks a QPointer before it touches the store, and a
 * commit also compares m_generation to learn whether a newer projection or clearAll has overtaken
 * it.
 */
#include "state/devicehub/offline_cache_store.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/file_names.h"
#include "base/platform/guarded_start.h"
#include "base/platform/private_storage.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/devicehub/device_cache_records.h"
#include "records/wire_rules.h"
#include "state/filecache/sent_image_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoroSignal>

#include <algorithm>

#include <unistd.h>

namespace vandrel {

namespace {

const QString kOfflineStoreTag = QStringLiteral("store");
const QString kJournalFileName = QStringLiteral("projection-state.json");
const QString kOfflineUnitSuffix = QStringLiteral(".json");

// A unit larger than the whole cache may be is not one of ours.
QByteArray offlineFileBytes(const QString& path, bool* readable = nullptr)
{
    const StoredFileContent file = readStoredFile(path, OfflineCacheStore::kMaxTotalBytes);
    if (readable != nullptr)
        *readable = file.ok();
    return file.bytes;
}

// An unreadable file and one that does not decode both give nullopt, so callers treat them alike:
// the load skips them, the purge deletes them.
std::optional<OfflineCacheFileRecord> readOfflineCacheFile(const QString& path)
{
    bool readable = false;
    const QByteArray bytes = offlineFileBytes(path, &readable);
    return readable ? decodeOfflineCacheFile(bytes) : std::nullopt;
}

// Replaces the file's content in place and pushes it to the disk; throws on any failure. The
// file is the user's alone (0600).
void writeOfflineJsonFile(const QString& path, const Json& json)
{
    StoredFileWriter file(openPrivateFileForWriting(path));
    if (!file.isOpen())
        throw StateError(QStringLiteral("cannot open offline cache file"));
    const QByteArray bytes = QByteArray::fromStdString(json.dump());
    if (!file.write(bytes))
        throw StateError(QStringLiteral("cannot write offline cache file"));
    // A failed flush or close counts as a failed write. The commit relies on this, because its
    // journal may only vouch for units that reached the disk.
    if (!file.flushToDisk() || !file.close())
        throw StateError(QStringLiteral("cannot write offline cache file"));
}

void makeOfflineDir(const QString& path)
{
    if (!ensurePrivateFolder(path))
        throw StateError(QStringLiteral("cannot create offline cache folder"));
}

// `saved_at` of a unit truncated to whole seconds; 0 when it is missing or unreadable.
qint64 offlineSavedAtOf(const QString& path)
{
    // The 0 lies before any realistic cutoff, so the clean-up deletes such a unit as too old
    // instead of keeping it forever.
    const std::optional<OfflineCacheFileRecord> record = readOfflineCacheFile(path);
    return record ? record->savedAt.value_or(0) : 0;
}

void discardOfflineTimer(Timer* timer)
{
    if (timer == nullptr)
        return;
    // deleteLater leaves the object alive until control is back in the event loop. Without the
    // stop it could still time out before then and start a flush for a device that was just
    // dropped.
    timer->stop();
    // Possibly inside its own timeout signal.
    timer->deleteLater();
}

// Takes the list by value so that the coroutine frame keeps the flights alive. Waiting for them
// one after another takes no longer than the slowest, since a finished flight is passed at once.
// Null entries are skipped, so callers may add a flight member without testing it.
QCoro::Task<> awaitOfflineFlights(QList<std::shared_ptr<OfflineCacheFlight>> flights)
{
    for (const auto& flight : flights) {
        if (flight)
            co_await OfflineCacheFlight::wait(flight);
    }
}

} // namespace

// Named (not file-local) because coroutine frames hold them.
namespace offlinecache {

// Finishes the flight when the coroutine frame's locals are destroyed, whether by a normal end, an
// early co_return or an exception. A flight left unfinished would hang everything that waits for
// it.
struct OfflineFlightFinisher {
    std::shared_ptr<OfflineCacheFlight> flight;
    ~OfflineFlightFinisher() { flight->finish(); }
};

// What the clean-up ages, counts and deletes as a whole: a snapshot file, or a transcript's meta
// file together with its payload. Treating the pair as one keeps a payload from outliving its meta
// file.
struct OfflineCacheUnit {
    qint64 savedAt = 0;
    qint64 size = 0;
    QStringList paths;
};

// The folders a clean-up works on, taken on the UI thread.
struct OfflineCleanupFolders {
    QString root;
    QString snapshots;
    QString transcripts;
};

} // namespace offlinecache

using offlinecache::OfflineCacheUnit;
using offlinecache::OfflineCleanupFolders;
using offlinecache::OfflineFlightFinisher;

namespace {

// Drops units older than `cutoff`, then the oldest while more than the budget remains, and
// transcript payloads without their meta file. Blocking: runs on the thread pool, with plain
// values only.
void runOfflineCacheCleanup(const OfflineCleanupFolders& folders, qint64 cutoff)
{
    if (!QFileInfo::exists(folders.root))
        return;
    QList<OfflineCacheUnit> units;
    const QDir transcripts(folders.transcripts);
    if (transcripts.exists()) {
        for (const QString& folderName :
             transcripts.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QDir folder(transcripts.filePath(folderName));
            const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
            // Starts with every payload in the folder; each meta file claims its own, and whatever
            // is left at the end has no meta file and is deleted.
            QSet<QString> payloads;
            QStringList metas;
            for (const QString& file : files) {
                if (file.endsWith(QLatin1String(".meta.json")))
                    metas.append(file);
                else if (file.endsWith(QLatin1String(".bin")))
                    payloads.insert(file);
            }
            for (const QString& meta : std::as_const(metas)) {
                OfflineCacheUnit unit;
                unit.savedAt = offlineSavedAtOf(folder.filePath(meta));
                unit.paths.append(folder.filePath(meta));
                // The meta suffix has 10 characters, so "a.meta.json" is cut to "a" and its
                // payload is "a.bin". A meta file without a payload still forms a unit, of one
                // path.
                const QString bin = meta.chopped(int(qstrlen(".meta.json"))) + QStringLiteral(".bin");
                if (payloads.remove(bin))
                    unit.paths.append(folder.filePath(bin));
                for (const QString& path : std::as_const(unit.paths))
                    unit.size += QFileInfo(path).size();
                units.append(unit);
            }
            for (const QString& orphan : std::as_const(payloads))
                QFile::remove(folder.filePath(orphan));
        }
    }
    const QDir snapshots(folders.snapshots);
    if (snapshots.exists()) {
        for (const QString& name :
             snapshots.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
            const QString path = snapshots.filePath(name);
            units.append(OfflineCacheUnit{offlineSavedAtOf(path), QFileInfo(path).size(), {path}});
        }
    }
    QList<OfflineCacheUnit> kept;
    qint64 total = 0;
    for (const OfflineCacheUnit& unit : std::as_const(units)) {
        // A unit saved exactly at the cutoff is kept. Only kept units count towards the total, so
        // expired ones never push a fresh one out.
        if (unit.savedAt < cutoff) {
            for (const QString& path : unit.paths)
                QFile::remove(path);
        } else {
            kept.append(unit);
            total += unit.size;
        }
    }
    if (total > OfflineCacheStore::kMaxTotalBytes) {
        // Oldest first; units saved in the same second stay in the order in which they were
        // listed.
        std::stable_sort(kept.begin(), kept.end(), [](const OfflineCacheUnit& a, const OfflineCacheUnit& b) {
            return a.savedAt < b.savedAt;
        });
        for (const OfflineCacheUnit& unit : std::as_const(kept)) {
            // Checked before each deletion, so it stops as soon as the rest fits. With three units
            // of 30 MiB the total is 90 MiB; deleting the oldest leaves 60 MiB, which is within 64
            // MiB, and the other two stay.
            if (total <= OfflineCacheStore::kMaxTotalBytes)
                break;
            for (const QString& path : unit.paths)
                QFile::remove(path);
            total -= unit.size;
        }
    }
}

} // namespace

// For a key made of "a", U+001E, "dev", U+001F and "t", the separator is at 1, start is 2 and end
// is 5, so mid(2, 3) gives "dev". Without a U+001E the search for U+001F begins at 0, and without
// a U+001F the length -1 takes the rest of the key.
QString transcriptKeyDeviceId(const QString& key)
{
    const qsizetype separator = key.indexOf(QChar(0x1E));
    const qsizetype start = separator < 0 ? 0 : separator + 1;
    const qsizetype end = key.indexOf(QChar(0x1F), start);
    return key.mid(start, end < 0 ? -1 : end - start);
}

void OfflineCacheFlight::finish()
{
    if (m_finished)
        return;
    // Set before the signal, so that code run by the signal already sees the flight as finished. A
    // second call returns above and emits nothing.
    m_finished = true;
    Q_EMIT finished();
}

// The flight comes by value so that the frame owns it until the signal arrives, even if the store
// drops its own pointer meanwhile.
QCoro::Task<> OfflineCacheFlight::wait(std::shared_ptr<OfflineCacheFlight> flight)
{
    // The signal is emitted once. Waiting for it after the flight has finished would never end,
    // hence the test first.
    if (flight && !flight->isFinished())
        co_await qCoro(flight.get(), &OfflineCacheFlight::finished);
}

OfflineCacheStore::OfflineCacheStore(QString documentsDir, PrincipalCacheNamespace principalNamespace,
                                     QObject* parent)
    : QObject(parent)
    , m_documentsDir(std::move(documentsDir))
    , m_namespace(std::move(principalNamespace))
    , m_clock(Clock::instance())
{
}

OfflineCacheStore::~OfflineCacheStore()
{
    // Direct deletion rather than discardOfflineTimer. Payloads still waiting for their debounce
    // are not written.
    for (Timer* timer : std::as_const(m_debounce))
        delete timer;
}

QCoro::Task<std::unique_ptr<OfflineCacheStore>>
OfflineCacheStore::open(PrincipalCacheNamespace principalNamespace)
{
    const QString documents = AppPaths::documents();
    // Thrown inside a coroutine, so the caller meets the error when it awaits the task.
    if (documents.isEmpty())
        throw StateError(QStringLiteral("no documents directory"));
    co_return std::make_unique<OfflineCacheStore>(documents, std::move(principalNamespace));
}

QString OfflineCacheStore::root() const
{
    return m_namespace.directoryUnder(m_documentsDir) + QStringLiteral("/offline_cache");
}

QString OfflineCacheStore::journalPath() const { return root() + QLatin1Char('/') + kJournalFileName; }
QString OfflineCacheStore::snapshotsDir() const { return root() + QStringLiteral("/snapshots"); }
QString OfflineCacheStore::transcriptsDir() const { return root() + QStringLiteral("/transcripts"); }

// The digest is taken from the raw id, because two ids can have the same safe segment. The added
// part is "~" and 12 hex digits. Snapshot files, transcript folders and the purge all depend on
// this mapping, so a change to it orphans what is already on disk.
QString OfflineCacheStore::deviceFileName(const QString& deviceId)
{
    const QString safe = SentImageStore::safeSegment(deviceId);
    QString name = safe;
    if (safe != deviceId) {
        const QByteArray digest =
            QCryptographicHash::hash(deviceId.toUtf8(), QCryptographicHash::Sha256).toHex();
        name = safe + QLatin1Char('~') + QString::fromLatin1(digest.left(12));
    }
    // With room for the unit's ".json": a device id of some 250 characters would otherwise fail
    // every commit that holds it, and no snapshot would load again.
    return boundedFileName(name, kOfflineUnitSuffix.size());
}

// Reads the journal once, on first use. There are three outcomes: with no journal every device is
// allowed and loads are open; with a committed one its devices are allowed; with one that is
// unreadable or not committed the allowed set is empty and loads are blocked, so nothing is saved
// or loaded until a projection commits or the cache is cleared.
void OfflineCacheStore::ensureProjectionStateLoaded()
{
    if (m_journalLoaded)
        return;
    m_journalLoaded = true;
    if (!QFileInfo::exists(journalPath())) {
        m_allowed.reset();
        m_loadsBlocked = false;
        return;
    }
    bool readable = false;
    const QByteArray bytes = offlineFileBytes(journalPath(), &readable);
    std::optional<QSet<QString>> committed = readable ? decodeCommittedProjection(bytes) : std::nullopt;
    m_loadsBlocked = !committed;
    m_allowed = committed ? std::move(*committed) : QSet<QString>();
}

// No set and an empty set are opposites here: without a set every device passes, with an empty one
// none does.
bool OfflineCacheStore::deviceAllowed(const QString& deviceId) const
{
    return !m_allowed || m_allowed->contains(deviceId);
}

void OfflineCacheStore::dropDebounce(const QString& deviceId)
{
    // take() gives a null pointer when the device has no timer, which discardOfflineTimer accepts.
    discardOfflineTimer(m_debounce.take(deviceId));
    m_pending.remove(deviceId);
}

void OfflineCacheStore::dropAllDebounce()
{
    for (Timer* timer : std::as_const(m_debounce))
        discardOfflineTimer(timer);
    m_debounce.clear();
    m_pending.clear();
}

// Each call replaces the payload and restarts the timer, so only the last of a burst is written:
// with saves at 0 s and 3 s, the flush starts at 8 s. During a projection the payload goes to
// m_held for every device, since the set of allowed ones is known only at the commit.
QCoro::Task<> OfflineCacheStore::saveSnapshot(QString deviceId, Json payload)
{
    try {
        ensureProjectionStateLoaded();
        if (m_openProjection) {
            m_held.insert(deviceId, payload);
            co_return;
        }
        if (!deviceAllowed(deviceId))
            co_return;
        m_pending.insert(deviceId, std::move(payload));
        discardOfflineTimer(m_debounce.take(deviceId));
        Timer* timer = m_clock.createTimer().release();
        timer->setParent(this);
        m_debounce.insert(deviceId, timer);
        // Captures the id by value, because the parameter is gone by the time the timer fires.
        QObject::connect(timer, &Timer::timeout, this, [this, deviceId] {
            guardedCall([&] { startSnapshotFlush(deviceId); }, "offline-cache.debounce");
        });
        timer->start(kDebounce);
    } catch (...) {
        // A unit that is not written waits for the device's next snapshot.
    }
}

void OfflineCacheStore::startSnapshotFlush(const QString& deviceId)
{
    auto mine = std::make_shared<OfflineCacheFlight>();
    // The commit, the clean-up and the device's previous flush, in that order.
    QList<std::shared_ptr<OfflineCacheFlight>> before{m_commitInFlight, m_cleanupInFlight,
                                                      m_flushesInFlight.value(deviceId)};
    // Must come after the list above is built; otherwise the flush would find its own flight as
    // the previous one and wait for itself.
    m_flushesInFlight.insert(deviceId, mine);
    guardedStart(runSnapshotFlush(deviceId, std::move(before), mine), "offline-cache.flush");
}

QCoro::Task<> OfflineCacheStore::runSnapshotFlush(QString deviceId,
                                                  QList<std::shared_ptr<OfflineCacheFlight>> before,
                                                  std::shared_ptr<OfflineCacheFlight> mine)
{
    const OfflineFlightFinisher finisher{mine};
    const QPointer<OfflineCacheStore> self(this);
    co_await awaitOfflineFlights(std::move(before));
    if (!self)
        co_return;
    flushSnapshot(deviceId);
    // A newer flush of the same device may have taken the entry during the wait, and its flight
    // must stay visible to those who wait for it.
    if (m_flushesInFlight.value(deviceId) == mine)
        m_flushesInFlight.remove(deviceId);
}

// Takes the payload only now, after the waits, so a save that arrived meanwhile is written by this
// flush and its timer is dropped. The later flush, if one was already started, then finds nothing
// pending.
void OfflineCacheStore::flushSnapshot(const QString& deviceId)
{
    discardOfflineTimer(m_debounce.take(deviceId));
    if (!m_pending.contains(deviceId))
        return;
    const Json payload = m_pending.take(deviceId);
    // Asked again because a projection may have begun, or the allowed set changed, since the
    // payload was accepted.
    if (m_openProjection || !deviceAllowed(deviceId))
        return;
    try {
        writeSnapshotNowStrict(deviceId, payload);
    } catch (...) {
    }
}

// Throws on any failure. A commit needs that to leave its journal unwritten, while flushSnapshot
// swallows it.
void OfflineCacheStore::writeSnapshotNowStrict(const QString& deviceId, const Json& payload) const
{
    makeOfflineDir(snapshotsDir());
    Json unit = Json::object();
    // Milliseconds to whole seconds: 12345 becomes 12. The clean-up's cutoff is in the same unit.
    unit["saved_at"] = m_clock.nowMs() / 1000;
    unit["device_id"] = utf8Of(deviceId);
    unit["payload"] = payload;
    writeOfflineJsonFile(snapshotsDir() + QLatin1Char('/') + deviceFileName(deviceId) + kOfflineUnitSuffix,
                         unit);
}

bool OfflineCacheStore::beginProjection(qint64 projectionId)
{
    if (projectionId < 1)
        return false;
    // Must precede the changes below: it marks the journal as read, so a later lazy load cannot
    // overwrite the state of the running projection.
    ensureProjectionStateLoaded();
    // Makes a commit that is still running stop at its next commitStillCurrent check, before it
    // can write a journal over the new mark.
    ++m_generation;
    m_openProjection = projectionId;
    m_held.clear();
    m_loadsBlocked = true;
    m_allowed = QSet<QString>();
    dropAllDebounce();
    // Flushes already started cannot be recalled. They are remembered here so that the commit
    // waits for them before it writes the same files.
    m_flushesToAwait = m_flushesInFlight.values();
    m_pendingTranscripts.clear();
    try {
        makeOfflineDir(root());
        Json journal = Json::object();
        journal["state"] = "in_progress";
        journal["projection_id"] = projectionId;
        writeOfflineJsonFile(journalPath(), journal);
        return true;
    } catch (...) {
        // Without the mark on disk the old journal would still vouch for files that the coming
        // commit overwrites, so the whole folder goes.
        QDir(root()).removeRecursively();
        return false;
    }
}

// Everything up to the wait runs without suspending: the held payloads are taken, the projection
// closes and the new flight is in place. A save made afterwards therefore takes the debounce path,
// and its flush queues behind this commit. A projectionId that is not the open one changes nothing
// and gives false.
QCoro::Task<bool> OfflineCacheStore::commitProjection(qint64 projectionId, QSet<QString> deviceIds)
{
    if (!m_openProjection || *m_openProjection != projectionId)
        co_return false;
    const quint64 generation = m_generation;
    QHash<QString, Json> held = std::exchange(m_held, {});
    QList<std::shared_ptr<OfflineCacheFlight>> flushes = std::exchange(m_flushesToAwait, {});
    std::shared_ptr<OfflineCacheFlight> previousCommit = m_commitInFlight;
    m_openProjection.reset();
    m_allowed = deviceIds;
    auto mine = std::make_shared<OfflineCacheFlight>();
    // Shared rather than a member, so that it can be read after the wait even if the store has
    // been destroyed.
    auto result = std::make_shared<bool>(false);
    m_commitInFlight = mine;
    guardedStart(runCommit(generation, projectionId, std::move(held), std::move(deviceIds),
                           std::move(flushes), std::move(previousCommit), m_cleanupInFlight, mine, result),
                 "offline-cache.commit");
    co_await OfflineCacheFlight::wait(mine);
    co_return *result;
}

// beginProjection and clearAll both raise the generation, so a commit that captured an earlier
// value knows it is outdated.
bool OfflineCacheStore::commitStillCurrent(quint64 generation) const
{
    return m_generation == generation && !m_openProjection;
}

QCoro::Task<> OfflineCacheStore::runCommit(quint64 generation, qint64 projectionId, QHash<QString, Json> held,
                                           QSet<QString> ids,
                                           QList<std::shared_ptr<OfflineCacheFlight>> flushes,
                                           std::shared_ptr<OfflineCacheFlight> previousCommit,
                                           std::shared_ptr<OfflineCacheFlight> cleanup,
                                           std::shared_ptr<OfflineCacheFlight> mine,
                                           std::shared_ptr<bool> result)
{
    const OfflineFlightFinisher finisher{mine};
    const QPointer<OfflineCacheStore> self(this);
    try {
        // An earlier commit, the clean-up and old flushes touch the same files, so nothing is
        // written until they have ended.
        co_await OfflineCacheFlight::wait(previousCommit);
        co_await OfflineCacheFlight::wait(cleanup);
        co_await awaitOfflineFlights(flushes);
        if (!self || !commitStillCurrent(generation))
            co_return;
        QStringList sorted(ids.begin(), ids.end());
        std::sort(sorted.begin(), sorted.end());
        for (const QString& id : std::as_const(sorted)) {
            // Every listed device needs a payload from this projection. If one lacks it, the units
            // written so far remain, but the journal still says "in_progress", so they are not
            // loaded.
            if (!held.contains(id))
                co_return;
            writeSnapshotNowStrict(id, held.value(id));
        }
        if (!commitStillCurrent(generation))
            co_return;
        co_await purgeOutsideProjection(ids);
        if (!self || !commitStillCurrent(generation))
            co_return;
        makeOfflineDir(root());
        Json journal = Json::object();
        journal["state"] = "committed";
        journal["projection_id"] = projectionId;
        Json list = Json::array();
        for (const QString& id : std::as_const(sorted))
            list.push_back(utf8Of(id));
        journal["device_ids"] = std::move(list);
        // The commit point. It comes after all units are written and foreign ones purged, so an
        // interruption at any earlier step leaves a journal that blocks loading.
        writeOfflineJsonFile(journalPath(), journal);
        if (commitStillCurrent(generation)) {
            m_loadsBlocked = false;
            *result = true;
        }
    } catch (...) {
        *result = false;
    }
    if (self && m_commitInFlight == mine)
        m_commitInFlight.reset();
}

QCoro::Task<> OfflineCacheStore::purgeOutsideProjection(QSet<QString> ids)
{
    const QPointer<OfflineCacheStore> self(this);
    // keys() returns a copy, which is needed because dropDebounce removes entries from m_debounce
    // inside the loop.
    for (const QString& deviceId : m_debounce.keys()) {
        if (!ids.contains(deviceId))
            dropDebounce(deviceId);
    }
    QList<std::shared_ptr<OfflineCacheFlight>> others;
    for (auto it = m_flushesInFlight.cbegin(); it != m_flushesInFlight.cend(); ++it) {
        // Flushes of kept devices are left out on purpose. One that started after commitProjection
        // waits for this very commit, and waiting for it here would block both.
        if (!ids.contains(it.key()))
            others.append(it.value());
    }
    for (auto it = m_transcriptWrites.cbegin(); it != m_transcriptWrites.cend(); ++it) {
        if (!ids.contains(transcriptKeyDeviceId(it.key()))) {
            m_pendingTranscripts.remove(it.key());
            others.append(it.value());
        }
    }
    co_await awaitOfflineFlights(others);
    if (!self)
        co_return;
    const QDir snapshots(snapshotsDir());
    if (snapshots.exists()) {
        const QStringList names = snapshots.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
        for (const QString& name : names) {
            const QString path = snapshots.filePath(name);
            const std::optional<OfflineCacheFileRecord> unit = readOfflineCacheFile(path);
            // Goes by the device id stored in the unit, not by the file name. A unit that cannot
            // be decoded or has no id belongs to no known device and is deleted too.
            if (!unit || !unit->deviceId || !ids.contains(*unit->deviceId))
                QFile::remove(path);
        }
    }
    const QDir transcripts(transcriptsDir());
    if (transcripts.exists()) {
        QSet<QString> keptFolders;
        // Transcript folders are matched by name, so the ids are put through the same mapping that
        // names them.
        for (const QString& id : std::as_const(ids))
            keptFolders.insert(deviceFileName(id));
        const QStringList folders = transcripts.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& folder : folders) {
            if (!keptFolders.contains(folder))
                QDir(transcripts.filePath(folder)).removeRecursively();
        }
    }
}

QCoro::Task<QList<CachedSnapshot>> OfflineCacheStore::loadSnapshots()
{
    QList<CachedSnapshot> result;
    ensureProjectionStateLoaded();
    if (m_loadsBlocked)
        co_return result;
    const QDir snapshots(snapshotsDir());
    if (!snapshots.exists())
        co_return result;
    const QStringList names = snapshots.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const std::optional<OfflineCacheFileRecord> unit = readOfflineCacheFile(snapshots.filePath(name));
        if (!unit || !unit->deviceId)
            continue;
        // Applies only when a journal named the devices; without one every complete unit is
        // returned.
        if (m_allowed && !m_allowed->contains(*unit->deviceId))
            continue;
        if (!unit->savedAt || !unit->payload)
            continue;
        result.append(CachedSnapshot{*unit->deviceId, *unit->savedAt, *unit->payload});
    }
    co_return result;
}

QCoro::Task<> OfflineCacheStore::cleanup()
{
    const QPointer<OfflineCacheStore> self(this);
    auto mine = std::make_shared<OfflineCacheFlight>();
    const OfflineFlightFinisher finisher{mine};
    // Later writers see this flight from here on, and it waits for the previous clean-up, so two
    // never work on the folder at once.
    std::shared_ptr<OfflineCacheFlight> previous = std::exchange(m_cleanupInFlight, mine);
    const OfflineCleanupFolders folders{root(), snapshotsDir(), transcriptsDir()};
    // 1209600 s are 14 days. At a clock of 2000000 s the cutoff is 790400, and a unit saved before
    // that is dropped.
    const qint64 cutoff = m_clock.nowMs() / 1000 - kMaxAgeSeconds;
    std::optional<QString> failure;
    co_await OfflineCacheFlight::wait(previous);
    // The job gets copies of the paths and the cutoff and no pointer to the store, so it can
    // finish even if the store is destroyed meanwhile.
    try {
        // Listing, reading and deleting a folder of snapshots and transcripts blocks: on the pool.
        co_await runOnThreadPool([folders, cutoff] { runOfflineCacheCleanup(folders, cutoff); });
    } catch (...) {
        failure = exceptionTypeName(std::current_exception());
    }
    if (failure)
        Log::w(kOfflineStoreTag, QStringLiteral("cache cleanup error: ") + *failure);
    if (self && m_cleanupInFlight == mine)
        m_cleanupInFlight.reset();
}

QCoro::Task<> OfflineCacheStore::clearAll()
{
    const QPointer<OfflineCacheStore> self(this);
    try {
        // Outdates a running commit, and the cleared pending payloads leave waiting flushes
        // nothing to write, so the waits below end without new units being stored by them.
        ++m_generation;
        m_openProjection.reset();
        m_held.clear();
        m_flushesToAwait.clear();
        dropAllDebounce();
        m_pendingTranscripts.clear();
        m_allowed.reset();
        m_loadsBlocked = true;
        QList<std::shared_ptr<OfflineCacheFlight>> inFlight;
        inFlight.append(m_commitInFlight);
        inFlight.append(m_cleanupInFlight);
        inFlight.append(m_flushesInFlight.values());
        inFlight.append(m_transcriptWrites.values());
        co_await awaitOfflineFlights(inFlight);
        if (!self)
            co_return;
        const QDir root(this->root());
        // If the folder cannot be fully deleted, loads stay blocked, so leftovers of it are not
        // shown.
        if (root.exists() && !QDir(root).removeRecursively())
            co_return;
        // Makes the next use look for the journal again. With the folder gone it finds none and
        // allows every device.
        m_journalLoaded = false;
        m_loadsBlocked = false;
    } catch (...) {
    }
}

} // namespace vandrel
