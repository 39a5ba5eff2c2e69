#include "base/platform/private_temporary.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

PrivateFile createPrivateFileExclusively(const QString& path)
{
    PrivateFile result;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.outcome = errno == EEXIST ? PrivateFileCreation::nameTaken : PrivateFileCreation::failed;
        return result;
    }
    // The mode asked for is narrowed by the umask only, never widened; say it once more so a
    // strange umask cannot leave the file without its owner's read bit.
    ::fchmod(fd, 0600);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(native.constData());
        return result;
    }
    result.outcome = PrivateFileCreation::created;
    result.file = std::move(file);
    return result;
}

int sweepStaleTemporaryFoldersUnder(const QString& parent, const QString& keep)
{
    static const QRegularExpression folderName(QStringLiteral("^vandrel-[A-Za-z0-9]{6}$"));
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    int removed = 0;
    const QFileInfoList entries =
        QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!folderName.match(entry.fileName()).hasMatch() || entry.absoluteFilePath() == kept)
            continue;
        struct stat info {};
        const QByteArray native = QFile::encodeName(entry.absoluteFilePath());
        // Only a plain folder of this user: never a link, never another user's folder.
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // The owner holds this lock for as long as it runs. A folder without one was not made
        // by a run that can be told apart from a living one, so it stays.
        const QString lockPath = entry.absoluteFilePath() + QStringLiteral("/owner.lock");
        if (!QFileInfo::exists(lockPath))
            continue;
        QLockFile lock(lockPath);
        // Only a lock whose process is gone counts as stale, however old a living one is.
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        lock.unlock();
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

namespace {

QCoro::Task<> sweepStaleTemporaryFolders()
{
    const QString current = AppPaths::temporary();
    if (current.isEmpty())
        co_return;
    const QString parent = QFileInfo(current).absolutePath();
    const int removed = co_await runOnThreadPool(
        [parent, current] { return sweepStaleTemporaryFoldersUnder(parent, current); });
    if (removed > 0)
        Log::i(QStringLiteral("temp"), QStringLiteral("removed %1 folders of earlier runs").arg(removed));
}

} // namespace

void startStaleTemporaryFolderSweep() { guardedStart(sweepStaleTemporaryFolders(), "temp.sweep"); }

} // namespace vandrel
