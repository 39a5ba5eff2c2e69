/*
 * Reads a small private file in one pass. The path is opened once through StoredFileHandle,
 * checkStatus judges the size and mode of what was opened, and the content is then read from that
 * same descriptor. At the end the path is looked up again and compared with the first status, so
 * bytes are handed out only when both views agree. Every other ending carries a status and no
 * bytes.
 */
#include "records/hub/private_config_file.h"

#include "base/platform/stored_file.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

using Result = PrivateConfigFile::Result;
using Status = PrivateConfigFile::Status;

Result rejected(const QString& reason) { return Result{Status::rejected, {}, reason}; }

// Returns the broken rule, or an empty string when both hold.
QString checkStatus(const struct stat& info)
{
    if (info.st_size < 1 || info.st_size > PrivateConfigFile::kMaxBytes)
        return QStringLiteral("size %1 is outside 1..%2 bytes")
            .arg(info.st_size)
            .arg(PrivateConfigFile::kMaxBytes);
    // The mask 07777 also covers the set-id and sticky bits, so 04600 is refused like 0640, which
    // is reported as "mode 0640 is not 0600".
    if ((info.st_mode & 07777) != 0600)
        return QStringLiteral("mode %1 is not 0600").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

Result PrivateConfigFile::read(const QString& path)
{
    // Judged by what was opened, so nothing swapped in after the check is read.
    const StoredFileHandle handle(path);
    switch (handle.status()) {
    case StoredFileHandle::Status::open:
        break;
    case StoredFileHandle::Status::missing:
        return Result{Status::missing, {}, {}};
    case StoredFileHandle::Status::notRegular:
        return rejected(QStringLiteral("not a regular file"));
    case StoredFileHandle::Status::failed:
        return rejected(QStringLiteral("cannot be opened (errno %1)").arg(handle.error()));
    }
    const struct stat& opened = handle.info();
    if (const QString problem = checkStatus(opened); !problem.isEmpty())
        return rejected(problem);

    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(handle.descriptor(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal that arrives before any byte is read is no failure; the read is repeated.
            if (errno == EINTR)
                continue;
            return rejected(QStringLiteral("cannot be read (errno %1)").arg(errno));
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
        // Bounds the memory used when the file grows after the size check: byte 65537 ends the
        // read.
        if (bytes.size() > kMaxBytes)
            return rejected(QStringLiteral("grew while it was read"));
    }

    const QByteArray native = QFile::encodeName(path);
    struct stat after {};
    // Looking up the path again also catches another file renamed over it, which the open
    // descriptor would not show. A file deleted meanwhile counts as rejected, not missing.
    if (::stat(native.constData(), &after) != 0 || !sameFile(opened, after) || bytes.size() != opened.st_size)
        return rejected(QStringLiteral("changed while it was read"));
    return Result{Status::ok, bytes, {}};
}

} // namespace vandrel
