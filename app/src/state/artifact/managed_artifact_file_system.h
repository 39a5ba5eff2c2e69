#pragma once

#include "base/platform/disk_step.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vandrel {

// The file operations of the managed artifact cache, one call per step that a crash may
// interrupt, so a test can stop the cache after any step and look at what is left on disk.
// Every call reports failure by its answer and never throws.
class ManagedArtifactFileSystem {
public:
    virtual ~ManagedArtifactFileSystem() = default;

    // A file, folder or link at the path.
    virtual bool exists(const QString& path) = 0;
    // The length of a plain file; none for anything else or when it is missing.
    virtual std::optional<qint64> fileSize(const QString& path) = 0;
    virtual std::unique_ptr<QIODevice> openForRead(const QString& path) = 0;
    // The whole content of a file of at most `maxBytes`; none when longer or unreadable.
    virtual std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) = 0;
    // Plain files (no links) directly inside `dir`, as full paths.
    virtual QStringList listPlainFiles(const QString& dir) = 0;
    // Plain files anywhere below `dir`, without following links.
    virtual QStringList listPlainFilesRecursively(const QString& dir) = 0;

    // The steps that change the disk. Those that write say why they failed, so a full disk is
    // told apart from the network. Folders are made 0700 and files 0600: the user's alone.
    virtual DiskStep makeDirectories(const QString& dir) = 0;
    // True when nothing is at the path afterwards.
    virtual bool removeFile(const QString& path) = 0;
    virtual bool removeDirectoryRecursively(const QString& dir) = 0;
    virtual DiskStep createEmptyFile(const QString& path) = 0;
    // Creates or truncates the file, writes the bytes and flushes them to the disk.
    virtual DiskStep writeFileFlushed(const QString& path, const QByteArray& bytes) = 0;
    virtual DiskStep rename(const QString& from, const QString& to) = 0;
    // A descriptor for writing the part file of a download (appending, or from its start), which
    // the caller closes; -1 with errno set when it cannot be opened.
    virtual int openPartForWriting(const QString& path, bool append) = 0;

    // The local disk.
    static std::shared_ptr<ManagedArtifactFileSystem> local();
};

} // namespace vandrel
