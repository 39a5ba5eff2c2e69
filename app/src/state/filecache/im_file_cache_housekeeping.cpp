/*
 * Trims the cache folder and, on clearAll, deletes it. Both entry points go through a shared
 * flight, so overlapping calls join one run, and the blocking file work goes to the thread pool
 * with copied values. A trim groups files into units by key, drops loose files, then old units,
 * then the oldest ones over the budget. A purge first waits for housekeeping and running
 * downloads, so nothing is still writing when the folder goes.
 */
#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/filecache/im_file_cache_entry.h"
#include "state/filecache/im_file_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace vandrel {

namespace {

const QString kImFileHousekeepingTag = QStringLiteral("im-file");
const QString kImFileRecordSuffix = QStringLiteral(".meta.json");

// One cache entry as housekeeping sees it: its record first, then its payloads.
struct ImFileUnit {
    qint64 savedAt = 0;
    qint64 size = 0;
    QStringList paths;
};

// An unreadable record yields 0, which on a normal clock is far past the age limit, so its unit is
// removed in the age pass.
qint64 readImFileUnitSavedAt(const QString& recordPath)
{
    const StoredFileContent record = readStoredFile(recordPath, ImFileCache::kImFileRecordMaxBytes);
    return record.ok() ? storedImFileSavedAt(record.bytes) : 0;
}

void removeImFileUnit(const ImFileUnit& unit)
{
    for (const QString& path : unit.paths)
        QFile::remove(path);
}

QCoro::Task<> imFileHousekeepingDone() { co_return; }

QCoro::Task<std::optional<QString>> noPendingImFileDownload() { co_return std::nullopt; }

// One housekeeping run over the folder, given the time and the payloads running downloads
// write. Blocking (it lists, reads and deletes): runs on the thread pool, with plain values.
void runImFileHousekeeping(const QString& cacheRoot, qint64 now, const QSet<QString>& writing)
{
    const QDir dir(cacheRoot);
    if (!dir.exists())
        return;

    QStringList recordPaths;
    QSet<QString> loose;
    QStringList looseInOrder;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // A link is never followed: it is debris like any other loose file.
        if (!entry.isFile() && !entry.isSymLink())
            continue;
        // Built as folder, slash and name, the same spelling payloadFile() uses, because `writing`
        // is compared by string.
        const QString path = dir.filePath(entry.fileName());
        if (path.endsWith(kImFileRecordSuffix) && !entry.isSymLink()) {
            recordPaths.append(path);
        } else {
            loose.insert(path);
            looseInOrder.append(path);
        }
    }

    std::vector<ImFileUnit> units;
    for (const QString& recordPath : recordPaths) {
        ImFileUnit unit{.savedAt = readImFileUnitSavedAt(recordPath), .size = 0, .paths = {recordPath}};
        // Turns ".../abc.meta.json" into ".../abc.", which matches "abc.pdf" but not "abcd.pdf".
        const QString prefix =
            recordPath.left(recordPath.size() - kImFileRecordSuffix.size()) + QLatin1Char('.');
        for (const QString& path : looseInOrder) {
            if (loose.contains(path) && path.startsWith(prefix)) {
                unit.paths.append(path);
                // A claimed payload leaves the set, so it is counted in one unit only and is not
                // deleted as loose below.
                loose.remove(path);
            }
        }
        for (const QString& path : unit.paths) {
            const QFileInfo info(path);
            // QFileInfo::size() reports a link's target, which takes no space here, so links count
            // as 0.
            unit.size += info.isSymLink() ? 0 : std::max<qint64>(info.size(), 0);
        }
        units.push_back(std::move(unit));
    }

    // What is left has no record. A payload still being downloaded looks just like that, hence the
    // check against `writing`.
    for (const QString& path : looseInOrder) {
        if (loose.contains(path) && !writing.contains(path))
            QFile::remove(path);
    }

    std::vector<ImFileUnit> kept;
    for (ImFileUnit& unit : units) {
        // With the limit of 1209600 seconds, a unit saved exactly that long ago is kept and one a
        // second older is removed.
        if (unit.savedAt < now - ImFileCache::kHousekeepingAgeLimitSeconds)
            removeImFileUnit(unit);
        else
            kept.push_back(std::move(unit));
    }

    qint64 total = 0;
    for (const ImFileUnit& unit : kept)
        total += unit.size;
    if (total <= ImFileCache::kHousekeepingSizeBudget)
        return;
    std::sort(kept.begin(), kept.end(),
              [](const ImFileUnit& a, const ImFileUnit& b) { return a.savedAt < b.savedAt; });
    // Units of 30, 20 and 25 MiB, oldest first, total 75; removing the first leaves 45, below the
    // 64 MiB budget, and the loop stops.
    for (const ImFileUnit& unit : kept) {
        if (total <= ImFileCache::kHousekeepingSizeBudget)
            break;
        removeImFileUnit(unit);
        total -= unit.size;
    }
}

} // namespace

QCoro::Task<> ImFileCache::cleanup()
{
    return m_housekeepingFlight.run([this] { return runHousekeeping(); });
}

QCoro::Task<> ImFileCache::runHousekeeping()
{
    const QString cacheRoot = root();
    const qint64 now = Clock::instance().nowMs() / 1000;
    // Downloads that start from here on wait for this run before they touch the folder.
    QSet<QString> writing;
    // Collected before the first suspension and passed by copy, since m_inFlight may change while
    // the pool works.
    for (const auto& [key, inFlight] : m_inFlight)
        writing.insert(inFlight.payloadPath);
    std::optional<QString> failure;
    try {
        co_await runOnThreadPool(
            [cacheRoot, now, writing] { runImFileHousekeeping(cacheRoot, now, writing); });
    } catch (...) {
        failure = imFileErrorName(std::current_exception());
    }
    if (failure)
        Log::w(kImFileHousekeepingTag, QStringLiteral("im file cleanup error: ") + *failure);
}

QCoro::Task<> ImFileCache::clearAll()
{
    if (m_purged)
        return imFileHousekeepingDone();
    // Set before the purge can suspend, so no new download registers while it waits and its list
    // of running ones is complete.
    m_closed = true;
    return m_purgeFlight.run([this] { return purge(); });
}

QCoro::Task<> ImFileCache::purge()
{
    QPointer<ImFileCache> self(this);
    const QString cacheRoot = root();
    if (m_housekeepingFlight.isRunning())
        co_await m_housekeepingFlight.run(&imFileHousekeepingDone);
    if (!self)
        co_return;
    // The flights are copied out because each finishing download erases its entry, which would
    // invalidate a map iterator held across co_await.
    std::vector<std::shared_ptr<SharedFlight<std::optional<QString>>>> running;
    for (const auto& [key, inFlight] : m_inFlight)
        running.push_back(inFlight.flight);
    for (const auto& flight : running) {
        try {
            co_await flight->run(&noPendingImFileDownload);
        } catch (...) {
            // A download's own failure is not the purge's.
        }
    }
    // A folder that was never created counts as removed.
    const bool removed = co_await runOnThreadPool(
        [cacheRoot] { return !QFileInfo::exists(cacheRoot) || QDir(cacheRoot).removeRecursively(); });
    if (!removed)
        Log::w(kImFileHousekeepingTag, QStringLiteral("clearAll failed err=remove failed"));
    if (self)
        self->m_purged = true;
}

} // namespace vandrel
