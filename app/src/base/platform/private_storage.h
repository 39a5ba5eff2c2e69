#pragma once

#include "base/platform/disk_step.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace vandrel {

// The user's data on disk (chat file caches, artifacts, names, histories, records) is theirs
// alone: every folder a store makes is 0700 and every file it writes 0600, whatever the umask.
// Folders that earlier versions made with the umask's 0755 are closed when a store next makes
// sure of them, from the application's data folder down (never a folder above it, one behind a
// link, or one owned by someone else).
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Makes `folder` and its missing parents with mode 0700, and closes the folders of ours between
// the application's data folder and `folder` (both included) that others could enter. Done
// when `folder` is a folder afterwards; otherwise the errno of the step that failed.
DiskStep ensurePrivateFolder(const QString& folder);

// Opens the file at `path` for writing with mode 0600, creating it when missing; an existing
// one is emptied unless `append`, and closed to 0600. The descriptor, or -1 with errno set.
int openPrivateFileForWriting(const QString& path, bool append = false);

// Writes all of `bytes` to `fd`; done, or the errno of the write that failed.
DiskStep writeAllTo(int fd, const char* data, qint64 size);

// Writes all of `bytes` to `fd`, flushes them to the disk and closes `fd` (taken in any case);
// done, or the errno of the step that failed. A delayed write error (a full disk on a network
// file system) shows only at close, so the close is checked too.
DiskStep writeFlushedAndClose(int fd, const QByteArray& bytes);

// A file written in pieces through its descriptor, so a write the disk refuses says why at
// once (a buffered QFile finds out only when it flushes, if anyone looks). Owns the descriptor
// and closes it however the writing ends.
class StoredFileWriter {
public:
    // Takes `fd`; a negative one is a file that could not be opened, with errno saying why.
    explicit StoredFileWriter(int fd);
    ~StoredFileWriter();
    StoredFileWriter(const StoredFileWriter&) = delete;
    StoredFileWriter& operator=(const StoredFileWriter&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The errno of the failed open.
    int openError() const { return m_openError; }
    DiskStep write(const QByteArray& bytes);
    // Pushes what was written to the disk (fsync).
    DiskStep flushToDisk();
    // Closes the file; a delayed write error shows here. Closing a closed writer is done.
    DiskStep close();

private:
    int m_fd;
    int m_openError;
};

} // namespace vandrel
