#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

class QFile;

namespace vandrel {

// Reading the files the application keeps (records, caches, preferences) and the local files a
// user places for it. Whatever stands at such a path is opened without blocking and judged by
// what was opened: only a regular file (links followed) is read. A FIFO there would otherwise
// block the reading thread until someone writes to it, which may be never, and a device could
// be read without end.

// An open, read-only descriptor of a regular file, or why there is none. Closes the descriptor
// unless it was released.
class StoredFileHandle {
public:
    enum class Status {
        open,
        // Nothing at the path (a dangling link, or a path below something that is not a folder).
        missing,
        // A folder, FIFO, socket or device.
        notRegular,
        // Could not be opened or examined; error() holds the errno.
        failed,
    };

    explicit StoredFileHandle(const QString& path);
    ~StoredFileHandle();
    StoredFileHandle(const StoredFileHandle&) = delete;
    StoredFileHandle& operator=(const StoredFileHandle&) = delete;

    Status status() const { return m_status; }
    bool isOpen() const { return m_status == Status::open; }
    int descriptor() const { return m_fd; }
    // fstat of the opened file; meaningful while open, and for notRegular.
    const struct stat& info() const { return m_info; }
    int error() const { return m_error; }
    // Hands the descriptor over; the caller closes it.
    int release();

private:
    Status m_status = Status::failed;
    int m_fd = -1;
    int m_error = 0;
    struct stat m_info {};
};

// Opens `file` (not open yet) read-only on the regular file at `path`. The same statuses as
// StoredFileHandle; `file` is open only for Status::open.
StoredFileHandle::Status openStoredFileForReading(QFile& file, const QString& path);

struct StoredFileContent {
    enum class Status { ok, missing, notRegular, unreadable, tooLarge };

    Status status = Status::missing;
    QByteArray bytes;

    bool ok() const { return status == Status::ok; }
};

// The whole content of the regular file at `path` when it holds at most `maxBytes`. Blocking,
// but bounded: a small record may be read on the UI thread, a large file belongs on the pool.
StoredFileContent readStoredFile(const QString& path, qint64 maxBytes);

} // namespace vandrel
