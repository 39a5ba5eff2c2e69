#include "base/log/log_store.h"

#include "base/app_paths.h"
#include "base/clock.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

void appendTwoDigits(QString& out, int value)
{
    out.append(QChar(u'0' + (value / 10) % 10));
    out.append(QChar(u'0' + value % 10));
}

// Clears the group and other bits of `path` (never following a link); false when it is not
// there or cannot be changed.
bool dropGroupAndOtherAccess(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    if ((info.st_mode & 077) == 0)
        return true;
    return ::chmod(path.constData(), info.st_mode & 07700) == 0;
}

// Writes all of `bytes` to the open file `fd`, resuming after interruptions.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

LogStore::LogStore(QString baseDirectory, qint64 rotationSize)
    : m_baseDirectory(std::move(baseDirectory))
    , m_rotationSize(rotationSize)
{
}

QCoro::Task<LogStore> LogStore::open()
{
    // Desktop platforms offer no external storage, so the log always lives in application
    // support. The note is for whoever reads the console; it is not a log line.
    qDebug().noquote() << QStringLiteral("[LogStore] external storage unavailable → app support dir");
    const QString base = AppPaths::applicationSupport();
    if (base.isEmpty())
        throw LogStoreError(LogStoreError::Kind::noApplicationSupport);
    LogStore store(base, kDefaultRotationSize);
    store.restrictAccess();
    co_return store;
}

QString LogStore::rootPath() const { return m_baseDirectory + QStringLiteral("/logs"); }

QString LogStore::dateStamp(const QDate& date)
{
    QString stamp;
    stamp.reserve(10);
    const int year = date.year();
    if (year < 0)
        stamp.append(u'-');
    stamp.append(QString::number(std::abs(year)).rightJustified(4, u'0'));
    stamp.append(u'-');
    appendTwoDigits(stamp, date.month());
    stamp.append(u'-');
    appendTwoDigits(stamp, date.day());
    return stamp;
}

QString LogStore::dayFilePath(const QDateTime& moment) const
{
    return rootPath() + u'/' + dateStamp(moment.date()) + QStringLiteral(".log");
}

QString LogStore::rotatedDayFilePath(const QDateTime& moment) const
{
    return rootPath() + u'/' + dateStamp(moment.date()) + QStringLiteral(".1.log");
}

void LogStore::rotateIfNeeded(const QDateTime& moment) const
{
    const QString day = dayFilePath(moment);
    const QFileInfo info(day);
    if (!info.exists() || info.size() <= m_rotationSize)
        return;
    const QString rotated = rotatedDayFilePath(moment);
    if (QFileInfo::exists(rotated))
        QFile::remove(rotated);
    // A failed rename leaves the day file growing; a later batch tries again.
    QFile::rename(day, rotated);
}

// Plain system calls rather than QFile: the modes are set as the folder and the file come
// into being, with no moment of wider access, and a thread about to end the process can
// write here without anything else of the log.
bool LogStore::appendBytes(const QDateTime& moment, const QByteArray& bytes) const
{
    const QByteArray root = QFile::encodeName(rootPath());
    if (::mkdir(root.constData(), kFolderMode) != 0 && errno != EEXIST) {
        if (errno != ENOENT || !QDir().mkpath(m_baseDirectory))
            return false;
        if (::mkdir(root.constData(), kFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    const QByteArray path = QFile::encodeName(dayFilePath(moment));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    ::close(fd);
    return written;
}

void LogStore::restrictAccess() const
{
    try {
        if (!dropGroupAndOtherAccess(QFile::encodeName(rootPath())))
            return;
        const QFileInfoList entries =
            QDir(rootPath())
                .entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries)
            dropGroupAndOtherAccess(QFile::encodeName(entry.absoluteFilePath()));
    } catch (...) {
    }
}

QCoro::Task<> LogStore::append(QStringList lines) const
{
    if (lines.isEmpty())
        co_return;
    try {
        const QDateTime now = Clock::instance().now();
        rotateIfNeeded(now);
        QByteArray bytes = lines.join(u'\n').toUtf8();
        bytes.append('\n');
        appendBytes(now, bytes);
    } catch (...) {
        // The batch is lost; logging must never fail its caller.
    }
}

void LogStore::appendSync(const QString& line) const
{
    try {
        QByteArray bytes = line.toUtf8();
        bytes.append('\n');
        appendBytes(Clock::instance().now(), bytes);
    } catch (...) {
    }
}

std::optional<QDateTime> LogStore::dateFromName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.size() < 10)
        return std::nullopt;
    const QStringList parts = name.left(10).split(u'-');
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Plain decimal digits with an optional sign; QString::toInt alone would also
        // accept surrounding blanks.
        const QString& part = parts[i];
        if (part.isEmpty() || part.trimmed() != part)
            return std::nullopt;
        numbers[i] = part.toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
    }
    // Out-of-range months and days roll over into the following ones, so "2026-02-30"
    // is March 2nd rather than no date at all.
    const QDate date = QDate(numbers[0], 1, 1).addMonths(numbers[1] - 1).addDays(numbers[2] - 1);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0));
}

QCoro::Task<> LogStore::cleanup() const
{
    try {
        const QDir root(rootPath());
        if (!root.exists())
            co_return;
        const QDateTime cutoff = Clock::instance().now().addMSecs(
            -std::chrono::duration_cast<std::chrono::milliseconds>(kRetention).count());
        const QFileInfoList entries =
            root.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!entry.fileName().endsWith(QStringLiteral(".log")))
                continue;
            std::optional<QDateTime> date = dateFromName(entry.fileName());
            if (!date) {
                const QDateTime modified = entry.lastModified();
                if (!modified.isValid())
                    continue;
                date = modified;
            }
            if (*date < cutoff)
                QFile::remove(entry.absoluteFilePath());
        }
    } catch (...) {
    }
}

} // namespace vandrel
