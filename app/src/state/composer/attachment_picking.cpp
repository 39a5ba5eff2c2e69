/*
 * Turns what the user picks into local files ready to send. A photo goes through two stages:
 * toPendingImages reads it into memory, and imagesToTempLocalFiles later writes it to a temporary
 * file, while files from the system picker pass through as the picker gave them. Disk work runs on
 * the thread pool; the coroutines await it and then build the results. The sheet flows keep a
 * failed pick from reaching the caller: they turn the exception into a notice and return an empty
 * result.
 */
#include "state/composer/attachment_picking.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/private_temporary.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace vandrel {

namespace {

const QString kAttachTag = QStringLiteral("im_attach");

// The outcome for one image; `file` stays empty when the folder was empty or the file could not be
// created or fully written.
struct TempImageWrite {
    std::optional<LocalFile> file;
};

// Blocking, so it is run on the thread pool. Gives one entry per image in the same order, failed
// ones included. With epochMs 1000, the second image with extension "png" becomes
// "im-img-1000-1.png"; the index keeps names within a batch apart.
QList<TempImageWrite> writeTempImages(const QList<PendingImage>& images, const QString& folder,
                                      qint64 epochMs)
{
    QList<TempImageWrite> written;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const PendingImage& image = images.at(i);
        TempImageWrite one;
        if (!folder.isEmpty()) {
            const QString path = QDir(folder).filePath(
                QStringLiteral("im-img-%1-%2.%3").arg(epochMs).arg(i).arg(image.extension));
            // Exclusive creation means a file already at this path is not overwritten; the image
            // then counts as failed.
            PrivateFile made = createPrivateFileExclusively(path);
            if (made.outcome == PrivateFileCreation::created) {
                // All three must hold in this order: the whole byte count accepted, Qt's buffer
                // handed to the system, then fsync to push it to the disk. Syncing before the
                // flush would miss buffered bytes.
                const bool ok = made.file->write(image.bytes) == image.bytes.size() && made.file->flush()
                                && ::fsync(made.file->handle()) == 0;
                // Let go of the open file before its size is read by path or the file is removed.
                made.file.reset();
                if (ok) {
                    // The path uses the temporary name, but `name` and the type derived from it
                    // come from the image's own file name. ownedSource marks the file as ours,
                    // unlike an avatar's picked file.
                    one.file = LocalFile{.path = path,
                                         .name = image.fileName,
                                         .size = QFileInfo(path).size(),
                                         .mime = mimeOfName(image.fileName),
                                         .ownedSource = true};
                } else {
                    // A partly written image must not stay behind in the folder.
                    QFile::remove(path);
                }
            }
        }
        written << one;
    }
    return written;
}

// Blocking as well. One unreadable image fails the whole batch by throwing, whereas
// writeTempImages skips the images it cannot write.
QList<PendingImage> readPendingImages(const QList<PickedImage>& picked, qint64 epochMs)
{
    QList<PendingImage> images;
    for (qsizetype i = 0; i < picked.size(); ++i) {
        const PickedImage& one = picked.at(i);
        const QString extension = extOfPath(one.path);
        QByteArray bytes;
        // Bytes the picker already holds win, even when empty; the path then serves only for the
        // extension. The size limit below applies only to images read from disk.
        if (one.bytes) {
            bytes = *one.bytes;
        } else {
            const StoredFileContent content = readStoredFile(one.path, kImFileSizeLimit);
            if (content.status != StoredFileContent::Status::ok)
                throw StateError(QStringLiteral("picked image unreadable"));
            bytes = content.bytes;
        }
        images << PendingImage{
            .bytes = bytes, .fileName = attachFilename(int(i), extension, epochMs), .extension = extension};
    }
    return images;
}

} // namespace

// For "/p/photo.JPEG" the result is "jpeg". The slash test covers a dot in a folder name: in
// "/a.b/img" the last dot yields "b/img", which is short enough but no extension, so the result is
// "jpg".
QString extOfPath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return QStringLiteral("jpg");
    const QString extension = path.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 5 || extension.contains(u'/') || extension.contains(u' '))
        return QStringLiteral("jpg");
    return extension.toLower();
}

QString attachFilename(int index, const QString& extension, qint64 epochMs)
{
    return QString::number(epochMs) + u'-' + QString::number(index) + u'.' + extension;
}

// An unset viewAlive counts as alive, and an unset notice drops the message, so a default
// AttachFeedback is usable and silent.
void AttachFeedback::show(const AttachNotice& shown) const
{
    if (notice && (!viewAlive || viewAlive()))
        notice(shown);
}

// A null pointer, or a thrown object that neither typed handler matches, falls through to the
// generic text at the end.
QString attachErrorText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ArgumentError& argument) {
        return argument.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

QCoro::Task<QList<LocalFile>>
pickImFilesWithFeedback(std::function<QCoro::Task<ImFilePickResult>()> pickFiles, AttachFeedback feedback)
{
    ImFilePickResult result;
    QString failure;
    try {
        // Only the exception's type name is kept for the log; the user sees a fixed text instead
        // of the error's own.
        ImFilePickResult picked = co_await pickFiles();
        result = std::move(picked);
    } catch (...) {
        failure = exceptionTypeName(std::current_exception());
    }
    if (!failure.isEmpty()) {
        Log::w(kAttachTag, QStringLiteral("system file picker failed (") + failure + u')');
        feedback.show(AttachNotice{
            .text = kAttachPickerFailedText, .duration = std::chrono::seconds(4), .error = true});
        co_return QList<LocalFile>();
    }
    // Rejected files do not cancel the pick: with two accepted and one rejected, the notice
    // appears and the two are still returned.
    if (!result.rejected.isEmpty())
        feedback.show(AttachNotice{.text = kImFileTooLargeText, .duration = std::chrono::seconds(4)});
    co_return result.accepted;
}

QCoro::Task<QList<PendingImage>> toPendingImages(QList<PickedImage> picked, qint64 epochMs)
{
    // The lambda captures copies, so the worker thread shares no variables with this coroutine.
    QList<PendingImage> images =
        co_await runOnThreadPool([picked, epochMs] { return readPendingImages(picked, epochMs); });
    co_return images;
}

QCoro::Task<QList<LocalFile>> imagesToTempLocalFiles(QList<PendingImage> images,
                                                     DraftImageFileSettings settings)
{
    if (images.isEmpty())
        co_return QList<LocalFile>();
    const QString folder =
        settings.temporaryDirectory ? settings.temporaryDirectory() : AppPaths::temporary();
    // Read once for the batch, so its files share one time stamp and differ by index.
    const qint64 epochMs = (settings.clock ? *settings.clock : Clock::instance()).nowMs();
    const QList<TempImageWrite> written = co_await runOnThreadPool(
        [images, folder, epochMs] { return writeTempImages(images, folder, epochMs); });
    QList<LocalFile> files;
    // Drops the failed entries; the result can be shorter than `images`, and no notice is given
    // here.
    for (const TempImageWrite& one : written) {
        if (one.file)
            files << *one.file;
    }
    co_return files;
}

// The view is checked once the sheet closes, so no picker opens for a view that has gone. Later
// notices go through show(), which checks again.
QCoro::Task<QList<LocalFile>> showImAttachSheet(AttachSheetSources sources, AttachFeedback feedback)
{
    const std::optional<AttachSheetChoice> choice = co_await sources.showSheet();
    if (!choice || (feedback.viewAlive && !feedback.viewAlive()))
        co_return QList<LocalFile>();
    if (*choice == AttachSheetChoice::file) {
        QList<LocalFile> picked = co_await pickImFilesWithFeedback(sources.pickFiles, feedback);
        co_return picked;
    }
    // Optional rather than a plain string, so an error whose text is empty still counts as a
    // failure.
    std::optional<QString> failure;
    QList<LocalFile> files;
    try {
        QList<PendingImage> images;
        if (*choice == AttachSheetChoice::camera) {
            QList<PendingImage> taken = co_await sources.pickFromCamera();
            images = std::move(taken);
        } else {
            QList<PendingImage> picked = co_await sources.pickFromGallery();
            images = std::move(picked);
        }
        // Kept inside the try so that an exception while writing the files is reported like one
        // from the picker.
        files = co_await imagesToTempLocalFiles(images, sources.files);
    } catch (...) {
        failure = attachErrorText(std::current_exception());
    }
    if (failure) {
        feedback.show(AttachNotice{.text = QStringLiteral("无法选取：") + *failure, .error = true});
        co_return QList<LocalFile>();
    }
    co_return files;
}

// For "/p/me.PNG" at epochMs 5 the name is "avatar-5.png"; the type follows from that name, while
// the path still points to the picked file.
LocalFile avatarLocalFile(const QString& path, qint64 size, qint64 epochMs)
{
    const QString name = QStringLiteral("avatar-") + QString::number(epochMs) + u'.' + extOfPath(path);
    return LocalFile{.path = path, .name = name, .size = size, .mime = mimeOfName(name)};
}

QCoro::Task<std::optional<LocalFile>>
showAvatarSheet(std::function<QCoro::Task<std::optional<AvatarSheetChoice>>()> showSheet,
                std::function<QCoro::Task<std::optional<LocalFile>>(AvatarSheetChoice)> pickAvatar,
                AttachFeedback feedback)
{
    const std::optional<AvatarSheetChoice> choice = co_await showSheet();
    if (!choice)
        co_return std::nullopt;
    // As in showImAttachSheet, an error with an empty text must still count as a failure. A pick
    // that ends without a file is no failure and returns none without a notice.
    std::optional<QString> failure;
    std::optional<LocalFile> file;
    try {
        std::optional<LocalFile> picked = co_await pickAvatar(*choice);
        file = std::move(picked);
    } catch (...) {
        failure = attachErrorText(std::current_exception());
    }
    if (failure) {
        feedback.show(AttachNotice{.text = QStringLiteral("无法选取图片：") + *failure, .error = true});
        co_return std::nullopt;
    }
    co_return file;
}

} // namespace vandrel
