/*
 * Loads and saves one window rectangle as a small text file. Loading opens the path once, checks
 * through that same descriptor that it is a regular file, reads it up to a limit and parses the
 * text; a failure at any step gives none. Saving checks the rectangle and what stands at the path,
 * makes the folder, and then replaces the file through a temporary one. The two sides meet in the
 * text format: what save() writes, parse() has to read back.
 */
#include "host/window_frame_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

// What stands at a path, opened without blocking (a FIFO would wait for a writer).
class FramePathHandle {
public:
    explicit FramePathHandle(const QString& path)
    {
        // O_NOCTTY keeps a terminal at this path from becoming the process's controlling one, and
        // O_CLOEXEC keeps the descriptor out of programs the process starts.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            // Only these two count as nothing being there. Another failure, such as a denied
            // permission, leaves both flags false, and save() then refuses the path.
            m_missing = errno == ENOENT || errno == ENOTDIR;
            return;
        }
        struct stat info {};
        if (::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode)) {
            m_regular = true;
            m_size = info.st_size;
        }
    }
    ~FramePathHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FramePathHandle(const FramePathHandle&) = delete;
    FramePathHandle& operator=(const FramePathHandle&) = delete;

    bool missing() const { return m_missing; }
    bool regular() const { return m_regular; }
    qint64 size() const { return m_size; }

    // The whole file when it is regular and holds at most `maxBytes`.
    std::optional<QByteArray> readAll(qint64 maxBytes) const
    {
        if (!m_regular || m_size > maxBytes)
            return std::nullopt;
        QByteArray bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            // A signal interrupted the read before any byte came, so it is tried again.
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                return bytes;
            // It may grow while it is read; the bound holds for what is read.
            if (bytes.size() + count > maxBytes)
                return std::nullopt;
            bytes.append(buffer, count);
        }
    }

private:
    int m_fd = -1;
    bool m_missing = false;
    bool m_regular = false;
    qint64 m_size = 0;
};

const QByteArray kSection = QByteArrayLiteral("mainWindow");
const QByteArray kKey = QByteArrayLiteral("frame");

std::optional<QRect> parseRect(QByteArrayView value)
{
    if (!value.startsWith("@Rect(") || !value.endsWith(")"))
        return std::nullopt;
    // The 7 is the six characters of "@Rect(" plus the closing bracket. "@Rect(10 20 1200 760)"
    // leaves "10 20 1200 760"; a double space would add an empty fifth part and have the value
    // refused.
    const QList<QByteArray> parts = value.sliced(6, value.size() - 7).toByteArray().split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect frame(numbers[0], numbers[1], numbers[2], numbers[3]);
    // A width or height of zero or less ends here.
    if (!frame.isValid())
        return std::nullopt;
    return frame;
}

} // namespace

WindowFrameStore::WindowFrameStore()
    : WindowFrameStore(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                       + QStringLiteral("/window.ini"))
{
}

WindowFrameStore::WindowFrameStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

std::optional<QRect> WindowFrameStore::parse(QByteArrayView text)
{
    QByteArray section;
    // Assigned anew at each matching line, so a later value that does not parse drops an earlier
    // good one.
    std::optional<QRect> frame;
    for (const QByteArray& rawLine : text.toByteArray().split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (section != kSection || equals < 0 || line.left(equals).trimmed() != kKey)
            continue;
        // The last of repeated keys holds, as in QSettings.
        frame = parseRect(line.mid(equals + 1).trimmed());
    }
    return frame;
}

std::optional<QRect> WindowFrameStore::load() const
{
    // The handle is a temporary, so its descriptor is closed when this statement ends; the bytes
    // are a copy.
    const std::optional<QByteArray> bytes = FramePathHandle(m_filePath).readAll(kMaxBytes);
    return bytes ? parse(*bytes) : std::nullopt;
}

bool WindowFrameStore::save(const QRect& frame) const
{
    const QString& path = m_filePath;
    if (!frame.isValid())
        return false;
    {
        // Its own block closes the descriptor before the file is replaced. A path with nothing
        // there passes, as on the first save.
        const FramePathHandle existing(path);
        if (!existing.missing() && !existing.regular())
            return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A frame at 10, 20 of 1200 by 760 gives the line "frame=@Rect(10 20 1200 760)" under the
    // section header.
    const QByteArray text = "[" + kSection + "]\n" + kKey + "=@Rect(" + QByteArray::number(frame.x()) + ' '
                            + QByteArray::number(frame.y()) + ' ' + QByteArray::number(frame.width()) + ' '
                            + QByteArray::number(frame.height()) + ")\n";
    // Qt's commit() takes a flush that failed (a full disk) for success and renames the empty
    // temporary file over the good one: the write is checked before anything is committed.
    if (file.write(text) != text.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        // Drops the temporary file and leaves the one at the path as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace vandrel
