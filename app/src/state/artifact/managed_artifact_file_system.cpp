/*
 * Carries out the artifact cache's disk operations on the local disk through Qt and POSIX calls. A
 * symbolic link counts as something present at a path but not as a plain file, so sizes and
 * listings leave links out. Failures come back in the return value, and the steps that write build
 * theirs from errno right after the failing call. The implementing class keeps no state between
 * calls and is reached through one shared instance.
 */
#include "state/artifact/managed_artifact_file_system.h"

#include "base/platform/private_storage.h"
#include "base/platform/stored_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <unistd.h>

namespace vandrel {

namespace {

class LocalManagedArtifactFileSystem final : public ManagedArtifactFileSystem {
public:
    bool exists(const QString& path) override
    {
        const QFileInfo info(path);
        // QFileInfo::exists() follows links and answers false for one whose target is gone; the
        // second test still reports such a link as present.
        return info.exists() || info.isSymLink();
    }

    std::optional<qint64> fileSize(const QString& path) override
    {
        const QFileInfo info(path);
        // isFile() also follows links, so a link to a regular file would pass without the explicit
        // isSymLink() test.
        if (!info.exists() || !info.isFile() || info.isSymLink())
            return std::nullopt;
        return info.size();
    }

    std::unique_ptr<QIODevice> openForRead(const QString& path) override
    {
        auto file = std::make_unique<QFile>();
        if (openStoredFileForReading(*file, path) != StoredFileHandle::Status::open)
            return nullptr;
        return file;
    }

    std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) override
    {
        QFile file;
        if (openStoredFileForReading(file, path) != StoredFileHandle::Status::open)
            return std::nullopt;
        // Asking for one byte more than allowed reveals a file that is too long without reading
        // all of it: with a limit of 10, a 10-byte file yields 10 bytes and passes, while an
        // 11-byte one yields 11 and is refused.
        QByteArray bytes = file.read(maxBytes + 1);
        if (bytes.size() > maxBytes || file.error() != QFileDevice::NoError)
            return std::nullopt;
        return bytes;
    }

    QStringList listPlainFiles(const QString& dir) override
    {
        QStringList paths;
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            // QDir::Files also lets through links that point to files, hence the second filter.
            // Dot files are listed because of QDir::Hidden.
            if (entry.isFile() && !entry.isSymLink())
                paths.append(entry.filePath());
        }
        return paths;
    }

    QStringList listPlainFilesRecursively(const QString& dir) override
    {
        QStringList paths;
        QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isFile() && !entry.isSymLink())
                paths.append(entry.filePath());
        }
        return paths;
    }

    DiskStep makeDirectories(const QString& dir) override { return ensurePrivateFolder(dir); }

    bool removeFile(const QString& path) override
    {
        const QFileInfo info(path);
        // A path with nothing there counts as success, so a removal can be repeated after an
        // interruption. A dangling link goes on to remove(), which deletes the link itself.
        if (!info.exists() && !info.isSymLink())
            return true;
        return QFile::remove(path);
    }

    bool removeDirectoryRecursively(const QString& dir) override
    {
        const QFileInfo info(dir);
        if (!info.exists())
            return true;
        return QDir(dir).removeRecursively();
    }

    DiskStep createEmptyFile(const QString& path) override
    {
        const int fd = openPrivateFileForWriting(path);
        if (fd < 0)
            return DiskStep::failedWithErrno();
        // close() can be the first call to report a failed write, so its result decides the answer
        // too.
        if (::close(fd) != 0)
            return DiskStep::failedWithErrno();
        return true;
    }

    DiskStep writeFileFlushed(const QString& path, const QByteArray& bytes) override
    {
        const int fd = openPrivateFileForWriting(path);
        if (fd < 0)
            return DiskStep::failedWithErrno();
        return writeFlushedAndClose(fd, bytes);
    }

    DiskStep rename(const QString& from, const QString& to) override
    {
        // std::rename replaces an existing destination file on POSIX, whereas QFile::rename
        // refuses when the target exists.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            return DiskStep::failedWithErrno();
        return true;
    }

    int openPartForWriting(const QString& path, bool append) override
    {
        return openPrivateFileForWriting(path, append);
    }
};

} // namespace

std::shared_ptr<ManagedArtifactFileSystem> ManagedArtifactFileSystem::local()
{
    static const auto instance = std::make_shared<LocalManagedArtifactFileSystem>();
    return instance;
}

} // namespace vandrel
