/*
 * Turns image data from outside into files the application owns, by two routes: raw bytes, and the
 * path of an existing image. Both settle the folder and the time first, then hand plain values to
 * one blocking job on the thread pool and log any failure line it brings back. Each job creates
 * its target exclusively, trying new names while one is taken, syncs the content to disk and
 * removes the target if a later step goes wrong. The copy route also streams under the size limit
 * and checks the finished copy against its source.
 */
#include "state/composer/draft_image_files.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/private_temporary.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <unistd.h>

namespace vandrel {

namespace {

const QString kClipboardTag = QStringLiteral("im_clipboard");

// Increased by one with every draft name tried, in the whole process.
std::atomic<quint64> g_draftImageSequence{0};

// An unset function falls back to the application's folder. The result may be empty, which both
// jobs report as a failure.
QString draftFolderOf(const DraftImageFileSettings& settings)
{
    return settings.temporaryDirectory ? settings.temporaryDirectory() : AppPaths::temporary();
}

Clock& draftClockOf(const DraftImageFileSettings& settings)
{
    return settings.clock ? *settings.clock : Clock::instance();
}

// flush() hands Qt's own buffer to the system and fsync() takes it to the disk, so the order
// matters: a sync before the flush would miss buffered bytes.
bool syncToDisk(QFile& file) { return file.flush() && ::fsync(file.handle()) == 0; }

// What a pool job reports: the file made, or the line to log.
struct PastedImageOutcome {
    std::optional<LocalFile> file;
    QString failure;
};

PastedImageOutcome writePastedImage(const QByteArray& bytes, const ImClipboardImageFormat& format,
                                    const QString& folder, qint64 micros)
{
    PastedImageOutcome outcome;
    if (folder.isEmpty()) {
        outcome.failure = QStringLiteral("no private temporary folder");
        return outcome;
    }
    // The clock gives whole milliseconds, so the first stamp ends in 000 and there is room to
    // count up: if 1700000000123000 is taken, 1700000000123001 comes next.
    for (int attempt = 0; attempt < 64; ++attempt, ++micros) {
        const QString stamp = QString::number(micros);
        const QString path =
            QDir(folder).filePath(QStringLiteral("im-paste-") + stamp + u'.' + format.extension);
        PrivateFile made = createPrivateFileExclusively(path);
        if (made.outcome == PrivateFileCreation::nameTaken)
            continue;
        if (made.outcome == PrivateFileCreation::failed) {
            outcome.failure = QStringLiteral("FileCreateError");
            return outcome;
        }
        if (made.file->write(bytes) != bytes.size() || !syncToDisk(*made.file)) {
            made.file.reset();
            QFile::remove(path);
            outcome.failure = QStringLiteral("FileWriteError");
            return outcome;
        }
        outcome.file = LocalFile{.path = path,
                                 .name = QStringLiteral("image-") + stamp + u'.' + format.extension,
                                 .size = bytes.size(),
                                 .mime = format.mime,
                                 .ownedSource = true};
        return outcome;
    }
    outcome.failure = QStringLiteral("FileNameTaken");
    return outcome;
}

// The first 16 bytes decide the format, not the file's extension. Reading them moves the position,
// so a caller that wants the whole content must rewind.
std::optional<ImClipboardImageFormat> formatOfOpenFile(QFile& file)
{
    if (!file.seek(0))
        return std::nullopt;
    return detectImClipboardImageFormat(file.read(16));
}

struct DraftCopyOutcome {
    // Starts as unreadable, so a return that sets no status reports that; `failure` is filled only
    // where a line should be logged.
    ImDraftImageCopyStatus status = ImDraftImageCopyStatus::unreadable;
    std::optional<LocalFile> file;
    QString failure;
};

DraftCopyOutcome copyDraftImage(const QString& sourcePath, const QString& folder, qint64 micros,
                                qint64 processId)
{
    DraftCopyOutcome outcome;
    QFile source;
    if (openStoredFileForReading(source, sourcePath) != StoredFileHandle::Status::open)
        return outcome;
    // Checked before anything is created; the stream counts again, since the file can grow after
    // this.
    const qint64 sourceSize = source.size();
    if (sourceSize > kImDraftImageSizeLimit) {
        outcome.status = ImDraftImageCopyStatus::tooLarge;
        return outcome;
    }
    const std::optional<ImClipboardImageFormat> format = formatOfOpenFile(source);
    if (!format) {
        outcome.status = ImDraftImageCopyStatus::unsupported;
        return outcome;
    }
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        outcome.failure = QStringLiteral("no private temporary folder");
        return outcome;
    }
    QString id;
    QString destinationPath;
    PrivateFile destination;
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Time, process and counter together keep ids apart: two copies made in the same
        // millisecond still differ in the counter, which also rises for each taken name.
        id = imDraftImageId(micros + attempt, processId, ++g_draftImageSequence);
        destinationPath = QDir(folder).filePath(QStringLiteral("im-draft-") + id + u'.' + format->extension);
        destination = createPrivateFileExclusively(destinationPath);
        if (destination.outcome != PrivateFileCreation::nameTaken)
            break;
    }
    // Also reached when all 64 names were taken.
    if (destination.outcome != PrivateFileCreation::created) {
        outcome.failure = QStringLiteral("FileCreateError");
        return outcome;
    }
    // The format check left the position after the signature; without this rewind the copy would
    // lack its first bytes.
    if (!source.seek(0)) {
        destination.file.reset();
        QFile::remove(destinationPath);
        outcome.failure = QStringLiteral("FileSeekError");
        return outcome;
    }
    const DraftImageStreamOutcome copied = streamImDraftImageFileWithLimit(source, *destination.file);
    destination.file.reset();
    if (copied != DraftImageStreamOutcome::copied) {
        QFile::remove(destinationPath);
        if (copied == DraftImageStreamOutcome::tooLarge)
            outcome.status = ImDraftImageCopyStatus::tooLarge;
        else
            outcome.failure = QStringLiteral("FileCopyError");
        return outcome;
    }
    // The source may have changed while it was read: only a copy of the same size and format
    // is the image that was dropped.
    QFile copy(destinationPath);
    const bool readable = copy.open(QIODevice::ReadOnly);
    // A copy that cannot be opened gets size -1, which never equals the source's size, so it ends
    // in the mismatch branch below.
    const qint64 copySize = readable ? copy.size() : -1;
    const std::optional<ImClipboardImageFormat> copyFormat =
        readable ? formatOfOpenFile(copy) : std::optional<ImClipboardImageFormat>();
    copy.close();
    if (copySize > kImDraftImageSizeLimit) {
        QFile::remove(destinationPath);
        outcome.status = ImDraftImageCopyStatus::tooLarge;
        return outcome;
    }
    if (copySize != sourceSize || copyFormat != format) {
        QFile::remove(destinationPath);
        return outcome;
    }
    outcome.status = ImDraftImageCopyStatus::copied;
    outcome.file = LocalFile{.path = destinationPath,
                             .name = QStringLiteral("image-") + id + u'.' + format->extension,
                             .size = copySize,
                             .mime = format->mime,
                             .ownedSource = true};
    return outcome;
}

} // namespace

ImClipboardImageTooLargeException::ImClipboardImageTooLargeException()
    : std::runtime_error("clipboard image too large")
{
}

QString imDraftImageId(qint64 epochMicros, qint64 processId, quint64 counter)
{
    return QString::number(epochMicros) + u'-' + QString::number(processId) + u'-' + QString::number(counter);
}

QCoro::Task<std::optional<LocalFile>> writeImClipboardImageBytes(QByteArray bytes,
                                                                 DraftImageFileSettings settings)
{
    // Thrown inside a coroutine, so the exception reaches whoever awaits the task.
    if (bytes.size() > kImDraftImageSizeLimit)
        throw ImClipboardImageTooLargeException();
    const std::optional<ImClipboardImageFormat> format = detectImClipboardImageFormat(bytes);
    if (!format)
        co_return std::nullopt;
    // Folder and time are read before the job starts, so the pool job never touches the settings
    // or the clock.
    const QString folder = draftFolderOf(settings);
    const qint64 micros = draftClockOf(settings).nowMs() * 1000;
    const ImClipboardImageFormat chosen = *format;
    PastedImageOutcome outcome = co_await runOnThreadPool([bytes = std::move(bytes), chosen, folder, micros] {
        return writePastedImage(bytes, chosen, folder, micros);
    });
    if (!outcome.file)
        Log::w(kClipboardTag, QStringLiteral("failed to persist clipboard image (") + outcome.failure + u')');
    co_return outcome.file;
}

QCoro::Task<ImDraftImageCopyResult> copyImImageToOwnedDraft(QString path, DraftImageFileSettings settings)
{
    // Trimming serves only the blank test; the job gets the path as given, because spaces can be
    // part of a file name.
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        co_return ImDraftImageCopyResult{};
    const QString folder = draftFolderOf(settings);
    const qint64 micros = draftClockOf(settings).nowMs() * 1000;
    const qint64 processId = QCoreApplication::applicationPid();
    DraftCopyOutcome outcome = co_await runOnThreadPool(
        [path, folder, micros, processId] { return copyDraftImage(path, folder, micros, processId); });
    // Sources that are too large, unsupported or changed come back without a failure line, so they
    // are not logged.
    if (!outcome.failure.isEmpty())
        Log::w(kClipboardTag, QStringLiteral("failed to copy draft image (") + outcome.failure + u')');
    co_return ImDraftImageCopyResult{.status = outcome.status, .file = std::move(outcome.file)};
}

// Reads from the source's current position. On tooLarge or failed the destination keeps what was
// written so far; removing it is up to the caller, as copyDraftImage does.
DraftImageStreamOutcome streamImDraftImageFileWithLimit(QFile& source, QFile& destination, qint64 maxBytes)
{
    constexpr qint64 kChunk = 256 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 read = source.read(chunk.data(), kChunk);
        if (read < 0)
            return DraftImageStreamOutcome::failed;
        if (read == 0)
            break;
        total += read;
        // Tested before the write, so the destination never gets more than maxBytes. With full
        // reads, a file of exactly 100 MiB passes as 400 chunks; one more byte makes the 401st
        // read return 1 and ends in tooLarge.
        if (total > maxBytes)
            return DraftImageStreamOutcome::tooLarge;
        if (destination.write(chunk.constData(), read) != read)
            return DraftImageStreamOutcome::failed;
    }
    return syncToDisk(destination) ? DraftImageStreamOutcome::copied : DraftImageStreamOutcome::failed;
}

} // namespace vandrel
