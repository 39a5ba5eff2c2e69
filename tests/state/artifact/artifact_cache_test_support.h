#pragma once

#include "base/app_paths.h"
#include "state/artifact/managed_artifact_cache.h"
#include "state/artifact/managed_artifact_file_system.h"

#include <QFile>
#include <QTemporaryDir>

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
    bool makeDirectories(const QString& dir) override { return step() && m_local->makeDirectories(dir); }
    bool removeFile(const QString& path) override { return step() && m_local->removeFile(path); }
    bool removeDirectoryRecursively(const QString& dir) override
    {
        return step() && m_local->removeDirectoryRecursively(dir);
    }
    bool createEmptyFile(const QString& path) override { return step() && m_local->createEmptyFile(path); }
    bool writeFileFlushed(const QString& path, const QByteArray& bytes) override
    {
        return step() && m_local->writeFileFlushed(path, bytes);
    }
    bool rename(const QString& from, const QString& to) override
    {
        return step() && m_local->rename(from, to);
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
