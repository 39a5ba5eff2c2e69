#include "base/platform/private_storage.h"

#include "base/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

bool isInside(const QString& path, const QString& root)
{
    return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

// Closes one folder of ours to others. Looked at without following a link: a link planted in
// the path leads somewhere that is not ours to change.
void closeFolder(const QByteArray& native)
{
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return;
    if ((info.st_mode & 07777) != kPrivateFolderMode)
        ::chmod(native.constData(), kPrivateFolderMode);
}

bool isFolder(const QByteArray& native)
{
    struct stat info {};
    return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

DiskStep ensurePrivateFolder(const QString& folder)
{
    if (folder.isEmpty())
        return DiskStep::failed(ENOENT);
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString support = AppPaths::applicationSupport();
    const QString root =
        support.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(support).absoluteFilePath());

    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), kPrivateFolderMode) == 0) {
            // The umask may have taken bits of the mode; a folder made now is exactly 0700.
            ::chmod(native.constData(), kPrivateFolderMode);
            continue;
        }
        const int error = errno;
        if (error != EEXIST) {
            // A parent that may not be written to (the home folder's parent) can still hold
            // the rest of the path.
            if ((error == EACCES || error == EPERM || error == EROFS) && isFolder(native))
                continue;
            return DiskStep::failed(error);
        }
        if (!isFolder(native))
            return DiskStep::failed(ENOTDIR);
        if (isInside(path, root))
            closeFolder(native);
    }
    return true;
}

int openPrivateFileForWriting(const QString& path, bool append)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO at the path would otherwise hold the thread until someone reads it.
    // Only a regular file is written; O_TRUNC leaves anything else as it was.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(native.constData(), flags, kPrivateFileMode);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    if ((info.st_mode & 07777) != kPrivateFileMode)
        ::fchmod(fd, kPrivateFileMode);
    const int current = ::fcntl(fd, F_GETFL);
    if (current >= 0)
        ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
    return fd;
}

DiskStep writeAllTo(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return DiskStep::failedWithErrno();
        }
        data += written;
        size -= written;
    }
    return true;
}

DiskStep writeFlushedAndClose(int fd, const QByteArray& bytes)
{
    DiskStep step = writeAllTo(fd, bytes.constData(), bytes.size());
    if (step && ::fsync(fd) != 0)
        step = DiskStep::failedWithErrno();
    if (::close(fd) != 0 && step)
        step = DiskStep::failedWithErrno();
    return step;
}

StoredFileWriter::StoredFileWriter(int fd)
    : m_fd(fd)
    , m_openError(fd < 0 ? errno : 0)
{
}

StoredFileWriter::~StoredFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DiskStep StoredFileWriter::write(const QByteArray& bytes)
{
    if (m_fd < 0)
        return DiskStep::failed(EBADF);
    return writeAllTo(m_fd, bytes.constData(), bytes.size());
}

DiskStep StoredFileWriter::flushToDisk()
{
    if (m_fd < 0)
        return DiskStep::failed(EBADF);
    return ::fsync(m_fd) == 0 ? DiskStep(true) : DiskStep::failedWithErrno();
}

DiskStep StoredFileWriter::close()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 ? DiskStep(true) : DiskStep::failedWithErrno();
}

} // namespace vandrel
