#pragma once

#include "base/app_paths.h"
#include "base/platform/private_storage.h"
#include "state/artifact/managed_artifact_cache.h"
#include "state/artifact/managed_artifact_file_system.h"

#include <QFile>
#include <QMetaType>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <memory>

namespace vandrel::testing {

// The local disk, except that every changing step from the N-th on fails, as if the process
// had died just before it: nothing after that point reaches the disk, clean-ups included.
class CrashingArtifactFileSystem final : public ManagedArtifactFileSystem {
public:
    // Counted from now; 0 never fails.
    void crashAtStep(int step) { m_crashAt = step == 0 ? 0 : m_steps + step; }
    int steps() const { return m_steps; }
    bool crashed() const { return m_crashAt > 0 && m_steps >= m_crashAt; }

    bool exists(const QString& path) override { return m_local->exists(path); }
    std::optional<qint64> fileSize(const QString& path) override { return m_local->fileSize(path); }
    std::unique_ptr<QIODevice> openForRead(const QString& path) override
    {
        return m_local->openForRead(path);
    }
    std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) override
    {
        return m_local->readSmallFile(path, maxBytes);
    }
    QStringList listPlainFiles(const QString& dir) override { return m_local->listPlainFiles(dir); }
    QStringList listPlainFilesRecursively(const QString& dir) override
    {
        return m_local->listPlainFilesRecursively(dir);
    }
    DiskStep makeDirectories(const QString& dir) override { return step() && m_local->makeDirectories(dir); }
    bool removeFile(const QString& path) override { return step() && m_local->removeFile(path); }
    bool removeDirectoryRecursively(const QString& dir) override
    {
        return step() && m_local->removeDirectoryRecursively(dir);
    }
    DiskStep createEmptyFile(const QString& path) override
    {
        return step() && m_local->createEmptyFile(path);
    }
    DiskStep writeFileFlushed(const QString& path, const QByteArray& bytes) override
    {
        return step() && m_local->writeFileFlushed(path, bytes);
    }
    DiskStep rename(const QString& from, const QString& to) override
    {
        return step() && m_local->rename(from, to);
    }
    // Not a step of the cache's own: the transfer writes the part file it was handed.
    int openPartForWriting(const QString& path, bool append) override
    {
        return m_local->openPartForWriting(path, append);
    }

private:
    bool step()
    {
        ++m_steps;
        return !crashed();
    }

    std::shared_ptr<ManagedArtifactFileSystem> m_local = ManagedArtifactFileSystem::local();
    int m_steps = 0;
    int m_crashAt = 0;
};

// The local disk with one fault of a real one. A full disk's writes go to /dev/full, whose
// writes the kernel refuses with ENOSPC as a full file system does; new files that cannot be
// made at all fail as the fault says.
class FaultyArtifactDisk final : public ManagedArtifactFileSystem {
public:
    enum class Fault {
        none,
        // The bytes of a download do not fit.
        fullWhileBytesArrive,
        // Records and tombstones do not fit.
        fullForRecords,
        // Not even an empty file can be made.
        fullForNewFiles,
        // The disk takes no new file at all.
        readOnlyForNewFiles,
    };

    Fault fault = Fault::none;

    bool exists(const QString& path) override { return m_local->exists(path); }
    std::optional<qint64> fileSize(const QString& path) override { return m_local->fileSize(path); }
    std::unique_ptr<QIODevice> openForRead(const QString& path) override
    {
        return m_local->openForRead(path);
    }
    std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) override
    {
        return m_local->readSmallFile(path, maxBytes);
    }
    QStringList listPlainFiles(const QString& dir) override { return m_local->listPlainFiles(dir); }
    QStringList listPlainFilesRecursively(const QString& dir) override
    {
        return m_local->listPlainFilesRecursively(dir);
    }
    DiskStep makeDirectories(const QString& dir) override { return m_local->makeDirectories(dir); }
    bool removeFile(const QString& path) override { return m_local->removeFile(path); }
    bool removeDirectoryRecursively(const QString& dir) override
    {
        return m_local->removeDirectoryRecursively(dir);
    }
    DiskStep createEmptyFile(const QString& path) override
    {
        if (fault == Fault::fullForNewFiles)
            return DiskStep::failed(ENOSPC);
        if (fault == Fault::readOnlyForNewFiles)
            return DiskStep::failed(EROFS);
        return m_local->createEmptyFile(path);
    }
    DiskStep writeFileFlushed(const QString& path, const QByteArray& bytes) override
    {
        if (fault != Fault::fullForRecords)
            return m_local->writeFileFlushed(path, bytes);
        StoredFileWriter full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (const DiskStep written = full.write(bytes); !written)
            return written;
        return full.close();
    }
    DiskStep rename(const QString& from, const QString& to) override { return m_local->rename(from, to); }
    int openPartForWriting(const QString& path, bool append) override
    {
        if (fault == Fault::fullWhileBytesArrive)
            return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        return m_local->openPartForWriting(path, append);
    }

private:
    std::shared_ptr<ManagedArtifactFileSystem> m_local = ManagedArtifactFileSystem::local();
};

// Points the application's folders at a scratch folder for the life of the guard.
class ScopedArtifactDocuments {
public:
    ScopedArtifactDocuments() { AppPaths::setRootOverride(m_dir.path()); }
    ~ScopedArtifactDocuments() { AppPaths::setRootOverride({}); }
    ScopedArtifactDocuments(const ScopedArtifactDocuments&) = delete;
    ScopedArtifactDocuments& operator=(const ScopedArtifactDocuments&) = delete;

    QString documents() const { return AppPaths::documents(); }

private:
    QTemporaryDir m_dir;
};

inline bool writeArtifactTestFile(const QString& path, const QByteArray& bytes, bool append = false)
{
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray readArtifactTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vandrel::testing

Q_DECLARE_METATYPE(vandrel::testing::FaultyArtifactDisk::Fault)
