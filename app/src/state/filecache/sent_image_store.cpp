/*
 * Deletes expired sent-image records together with their image files, and can remove the whole
 * folder tree. Both jobs are queued on one serial chain, so a sweep and a clear do not touch the
 * same folders at once. cleanup() leads through cleanupStep() to sweep(), which does the file work
 * and counts dropped records. clearAll() sets the disposed flag as soon as it is called, and
 * sweeps that have not started yet then end with 0.
 */
#include "state/filecache/sent_image_store.h"

#include "base/app_paths.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/stored_file.h"
#include "records/filecache/file_cache_names.h"
#include "records/filecache/sent_image_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

namespace vandrel {

namespace {

const QString kSentImageTag = QStringLiteral("sent-image");

QFileInfoList sentImageSubfolders(const QString& path)
{
    const QDir dir(path);
    // entryInfoList() gives an empty list for an unreadable folder, which would look like a store
    // with nothing to expire; the throw makes that case a failure.
    if (!dir.isReadable())
        throw std::runtime_error("sent image folder not readable");
    // Links are not followed: a planted link must not lead the sweep out of the store.
    return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                             QDir::NoSort);
}

// An already finished task with the value 0, for the paths of cleanup() that have no sweep to run.
QCoro::Task<int> sentImageNothingDropped() { co_return 0; }

} // namespace

SentImageStore::SentImageStore(QString documentsDir, PrincipalCacheNamespace principalNamespace,
                               QObject* parent)
    : QObject(parent)
    , m_documentsDir(std::move(documentsDir))
    , m_namespace(std::move(principalNamespace))
{
}

std::unique_ptr<SentImageStore> SentImageStore::open(const PrincipalCacheNamespace& principalNamespace)
{
    const QString documents = AppPaths::documents();
    if (documents.isEmpty())
        throw StateError(QStringLiteral("documents directory unavailable"));
    return std::make_unique<SentImageStore>(documents, principalNamespace);
}

QString SentImageStore::safeSegment(const QString& text) { return safeFileSegment(text); }

QString SentImageStore::root() const
{
    return m_namespace.directoryUnder(m_documentsDir) + QStringLiteral("/sent_images");
}

QCoro::Task<int> SentImageStore::cleanup()
{
    if (m_disposed)
        return sentImageNothingDropped();
    // The queued step holds a QPointer, so it gives 0 when the store object is gone by the time it
    // runs.
    return m_chain.run<int>([self = QPointer<SentImageStore>(this)] {
        return self ? self->cleanupStep() : sentImageNothingDropped();
    });
}

QCoro::Task<int> SentImageStore::cleanupStep()
{
    // Checked again because clearAll() may have been called while this step waited its turn.
    if (m_disposed)
        co_return 0;
    co_return sweep();
}

int SentImageStore::sweep() const
{
    const QString storeRoot = root();
    if (!QFileInfo(storeRoot).isDir())
        return 0;
    // Whole seconds, like the record times. At 1700000000000 ms the cutoff is 1700000000 - 1209600
    // = 1698790400; a record with exactly that time is kept, one with 1698790399 is dropped.
    const qint64 cutoff = Clock::instance().nowMs() / 1000 - kRecordAgeLimitSeconds;
    int dropped = 0;
    for (const QFileInfo& first : sentImageSubfolders(storeRoot)) {
        for (const QFileInfo& group : sentImageSubfolders(first.filePath())) {
            const QString folder = group.filePath();
            const QString indexPath = folder + QStringLiteral("/index.json");
            if (!QFileInfo::exists(indexPath))
                continue;
            QFile indexFile;
            if (openStoredFileForReading(indexFile, indexPath) != StoredFileHandle::Status::open)
                continue;
            const std::optional<QList<SentImageRecord>> records = decodeSentImageIndex(indexFile.readAll());
            // Closed before the index is replaced further down, since Windows can refuse to
            // replace a file that is still open.
            indexFile.close();
            if (!records)
                continue;

            QList<SentImageRecord> kept;
            int droppedHere = 0;
            for (const SentImageRecord& record : *records) {
                if (record.ts >= cutoff) {
                    kept.append(record);
                    continue;
                }
                for (const QString& name : record.files) {
                    if (!isPlainSentImageFileName(name)) {
                        Log::w(kSentImageTag,
                               QStringLiteral("sent image file name skipped: not a plain name"));
                        // Just this name is passed over; the record itself is still dropped and
                        // counted.
                        continue;
                    }
                    const QString path = folder + QLatin1Char('/') + name;
                    const QFileInfo info(path);
                    // exists() is false for a link whose target is missing, so links are tested
                    // separately. A file already gone is no error, which lets a sweep that failed
                    // halfway be repeated.
                    if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
                        throw std::runtime_error("sent image file not deleted");
                }
                ++droppedHere;
            }
            // Written after the images are deleted: if a deletion throws, the old index still
            // names the remaining files for the next sweep. An index without expired records is
            // not rewritten.
            if (droppedHere > 0 && !replaceFileAtomically(indexPath, encodeSentImageIndex(kept)))
                throw std::runtime_error("sent image index not written");
            dropped += droppedHere;
        }
    }
    return dropped;
}

QCoro::Task<> SentImageStore::clearAll()
{
    // A second clear waits behind the first on the chain, so it ends when that one has.
    m_disposed = true;
    // The folder goes even when the store object is gone before the step runs.
    return m_chain.run<void>([storeRoot = root()] { return clearStep(storeRoot); });
}

// Static and given the path by value, so it needs nothing from the store object. An incomplete
// deletion is logged and not thrown.
QCoro::Task<> SentImageStore::clearStep(QString storeRoot)
{
    if (QFileInfo(storeRoot).isDir() && !QDir(storeRoot).removeRecursively())
        Log::w(kSentImageTag, QStringLiteral("sent image store not fully deleted"));
    co_return;
}

} // namespace vandrel
