#include "records/hub/private_config_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

using Result = PrivateConfigFile::Result;
using Status = PrivateConfigFile::Status;

Result rejected(const QString& reason) { return Result{Status::rejected, {}, reason}; }

QString checkStatus(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_size < 1 || info.st_size > PrivateConfigFile::kMaxBytes)
        return QStringLiteral("size %1 is outside 1..%2 bytes")
            .arg(info.st_size)
            .arg(PrivateConfigFile::kMaxBytes);
    if ((info.st_mode & 07777) != 0600)
        return QStringLiteral("mode %1 is not 0600").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Result PrivateConfigFile::read(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat before {};
    if (::stat(native.constData(), &before) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Result{Status::missing, {}, {}};
        return rejected(QStringLiteral("cannot be examined (errno %1)").arg(errno));
    }
    if (const QString problem = checkStatus(before); !problem.isEmpty())
        return rejected(problem);

    // O_NONBLOCK keeps a FIFO swapped in after the check from hanging the read.
    const FileDescriptor fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return rejected(QStringLiteral("cannot be opened (errno %1)").arg(errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !sameFile(before, opened))
        return rejected(QStringLiteral("changed while it was read"));

    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return rejected(QStringLiteral("cannot be read (errno %1)").arg(errno));
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
        if (bytes.size() > kMaxBytes)
            return rejected(QStringLiteral("grew while it was read"));
    }

    struct stat after {};
    if (::stat(native.constData(), &after) != 0 || !sameFile(before, after) || bytes.size() != before.st_size)
        return rejected(QStringLiteral("changed while it was read"));
    return Result{Status::ok, bytes, {}};
}

} // namespace vandrel
