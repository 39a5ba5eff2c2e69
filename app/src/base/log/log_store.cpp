#include "base/log/log_store.h"

#include "base/app_paths.h"
#include "base/clock.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace vandrel {

namespace {

void appendTwoDigits(QString& out, int value)
{
    out.append(QChar(u'0' + (value / 10) % 10));
    out.append(QChar(u'0' + value % 10));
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
    co_return LogStore(base, kDefaultRotationSize);
}

QString LogStore::rootPath() const
{
    return m_baseDirectory + QStringLiteral("/logs");
}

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

bool LogStore::appendBytes(const QDateTime& moment, const QByteArray& bytes) const
{
    if (!QDir().mkpath(rootPath()))
        return false;
    QFile file(dayFilePath(moment));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size();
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
        const QDateTime cutoff = Clock::instance().now().addDays(-kRetentionDays);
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
