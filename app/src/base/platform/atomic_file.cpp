/*
 * Replaces files whole. writeFileAtomically takes bytes from memory through the fixed ".tmp"
 * sibling, while copyFileAtomically streams another file through a randomly named one from
 * createUniqueSibling. Both fill and flush the sibling, rename it over the target, and unlink it
 * if a step after its opening fails. The sibling sits in the target's own folder because rename(2)
 * cannot cross file systems.
 */
#include "base/platform/atomic_file.h"

#include "base/platform/file_names.h"
#include "base/platform/private_storage.h"
#include "base/platform/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

constexpr int kUniqueSiblingAttempts = 16;

// Copies the whole of `from` into `to`; false on any read or write error.
bool copyDescriptor(int from, int to)
{
    char buffer[65536];
    for (;;) {
        // A read may return less than the buffer holds, so each pass writes just `count` bytes; 0
        // means end of file.
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            return true;
        if (!writeAllTo(to, buffer, count))
            return false;
    }
}

} // namespace

QString atomicWriteTemporaryPath(const QString& path) { return path + QStringLiteral(".tmp"); }

DiskStep writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    if (const DiskStep folder = ensurePrivateFolder(QFileInfo(path).absolutePath()); !folder)
        return folder;
    const QString temporary = atomicWriteTemporaryPath(path);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const int fd = openPrivateFileForWriting(temporary);
    // A sibling that is no regular file (a folder, a FIFO) is refused, and not ours to remove.
    if (fd < 0)
        return DiskStep::failedWithErrno();
    DiskStep step = writeFlushedAndClose(fd, bytes);
    // rename(2) replaces an existing file atomically; QFile::rename refuses to.
    if (step && std::rename(nativeTemporary.constData(), QFile::encodeName(path).constData()) != 0)
        step = DiskStep::failedWithErrno();
    if (!step)
        ::unlink(nativeTemporary.constData());
    return step;
}

bool replaceFileAtomically(const QString& path, const QByteArray& bytes)
{
    return writeFileAtomically(path, bytes).done();
}

QString createUniqueSibling(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    for (int attempt = 0; attempt < kUniqueSiblingAttempts; ++attempt) {
        // A random 0x1a2b with suffix ".tmp" gives ".00001a2b.tmp": 13 bytes, which leaves 242 of
        // the 255 for the name.
        const QString tag =
            QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0') + suffix;
        const QString candidate = folder + QLatin1Char('/') + boundedFileNameWithSuffix(info.fileName(), tag);
        // O_EXCL makes the creation itself the test for a free name, so two writers cannot both
        // get it.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another tag; a missing folder or a full disk would fail
        // again.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool copyFileAtomically(const QString& source, const QString& target)
{
    const StoredFileHandle input(source);
    if (!input.isOpen())
        return false;
    const QString temporary = createUniqueSibling(target, QStringLiteral(".tmp"));
    if (temporary.isEmpty())
        return false;
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const QByteArray nativeTarget = QFile::encodeName(target);
    bool copied = false;
    const int output = ::open(nativeTemporary.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (output >= 0) {
        // The flush comes before the rename, or a crash could leave the target's name on data that
        // never reached the disk.
        copied = copyDescriptor(input.descriptor(), output) && ::fsync(output) == 0;
        // The user chose to replace the file, not its permissions.
        struct stat existing {};
        // The mode is set before the rename, so the target never shows up with other permissions.
        // The mask drops the set-id and sticky bits: 04755 becomes 0755. A new target keeps the
        // sibling's default mode.
        if (copied && ::stat(nativeTarget.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
            copied = ::fchmod(output, existing.st_mode & 0777) == 0;
        // close() stands first so that it runs even after a failed copy; its own error also counts
        // as failure.
        copied = (::close(output) == 0) && copied;
    }
    // rename(2) replaces an existing file in one step; QFile::rename refuses to.
    if (copied)
        copied = std::rename(nativeTemporary.constData(), nativeTarget.constData()) == 0;
    if (!copied)
        ::unlink(nativeTemporary.constData());
    return copied;
}

} // namespace vandrel
