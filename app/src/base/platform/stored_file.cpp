/*
 * Opens a path first and examines the descriptor afterwards, so the file judged is the very file
 * read, even if the path is replaced meanwhile. StoredFileHandle does this in its constructor and
 * owns the descriptor; openStoredFileForReading() passes it on to a QFile, while readStoredFile()
 * reads through it and maps the handle's statuses to its own.
 */
#include "base/platform/stored_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vandrel {

StoredFileHandle::StoredFileHandle(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        m_error = errno;
        m_status = (m_error == ENOENT || m_error == ENOTDIR) ? Status::missing : Status::failed;
        return;
    }
    if (::fstat(m_fd, &m_info) != 0) {
        m_error = errno;
        m_status = Status::failed;
    } else if (!S_ISREG(m_info.st_mode)) {
        m_status = Status::notRegular;
    } else {
        // Reads of a regular file never block anyway; plain blocking reads keep QFile simple.
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
        m_status = Status::open;
        return;
    }
    ::close(m_fd);
    // Keeps the destructor from closing the same number again, which may by then belong to another
    // file.
    m_fd = -1;
}

StoredFileHandle::~StoredFileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int StoredFileHandle::release()
{
    // m_status is left as it was: isOpen() still answers true afterwards, though descriptor() is
    // -1.
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

StoredFileHandle::Status openStoredFileForReading(QFile& file, const QString& path)
{
    StoredFileHandle handle(path);
    if (!handle.isOpen())
        return handle.status();
    const int fd = handle.release();
    // The handle no longer closes the descriptor after release(); AutoCloseHandle gives that duty
    // to `file`.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return StoredFileHandle::Status::failed;
    }
    return StoredFileHandle::Status::open;
}

StoredFileContent readStoredFile(const QString& path, qint64 maxBytes)
{
    using Status = StoredFileContent::Status;
    const StoredFileHandle handle(path);
    switch (handle.status()) {
    case StoredFileHandle::Status::open:
        break;
    case StoredFileHandle::Status::missing:
        return {Status::missing, {}};
    case StoredFileHandle::Status::notRegular:
        return {Status::notRegular, {}};
    case StoredFileHandle::Status::failed:
        return {Status::unreadable, {}};
    }
    // Refuses by the size at opening, before reading anything; exactly maxBytes still passes.
    if (handle.info().st_size > maxBytes)
        return {Status::tooLarge, {}};
    QByteArray bytes;
    char buffer[16384];
    // With maxBytes at 20000, reads of 16384 and 3616 bytes are accepted; one byte more gives
    // tooLarge and drops what was gathered.
    for (;;) {
        const ssize_t count = ::read(handle.descriptor(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {Status::unreadable, {}};
        }
        if (count == 0)
            break;
        // The file may grow while it is read; the bound holds for what is read.
        if (bytes.size() + count > maxBytes)
            return {Status::tooLarge, {}};
        bytes.append(buffer, count);
    }
    return {Status::ok, bytes};
}

} // namespace vandrel
