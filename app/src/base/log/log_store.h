#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vandrel {

// The one failure LogStore reports: there is no folder to keep the log in.
class LogStoreError : public std::runtime_error {
public:
    enum class Kind { noApplicationSupport };

    explicit LogStoreError(Kind kind)
        : std::runtime_error("log store: application support directory unavailable")
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    QString userMessage() const { return QStringLiteral("无法打开日志目录"); }

private:
    Kind m_kind;
};

// The daily log file: one file per local calendar day in the `logs` folder of the base
// directory, rotated once it grows past the rotation size, deleted once older than seven
// times 24 hours. The lines name users, rooms and devices, so the folder is the owner's alone
// (0700) and so is every file in it (0600).
// An immutable value; it holds no open file between appends, so copies are cheap and
// any copy writes to the same files.
class LogStore {
public:
    static constexpr qint64 kDefaultRotationSize = 5'242'880;
    static constexpr int kRetentionDays = 7;
    // Elapsed time, not calendar days: a day with a clock change is 23 or 25 hours long.
    static constexpr std::chrono::hours kRetention{24 * kRetentionDays};

    explicit LogStore(QString baseDirectory, qint64 rotationSize = kDefaultRotationSize);

    // A store in application support, with the access of its folder and files narrowed to
    // the owner. Throws LogStoreError only when even application support cannot be located.
    static QCoro::Task<LogStore> open();

    const QString& baseDirectory() const { return m_baseDirectory; }
    qint64 rotationSize() const { return m_rotationSize; }

    // The `logs` folder and the files of the day that `moment` falls on (local date).
    QString rootPath() const;
    QString dayFilePath(const QDateTime& moment) const;
    QString rotatedDayFilePath(const QDateTime& moment) const;

    // Appends the lines, each ending in "\n", to today's file after the rotation check.
    // Never fails towards the caller: a batch that cannot be written is lost.
    QCoro::Task<> append(QStringList lines) const;
    // Appends one line to today's file at once, without a rotation check; never fails.
    // Safe from any thread: besides the file it reads only the clock.
    void appendSync(const QString& line) const;
    // Deletes log files older than the retention period; never fails.
    QCoro::Task<> cleanup() const;
    // Takes group and other access away from the folder and the files in it, as left by
    // an earlier version or another program; never fails.
    void restrictAccess() const;

    // The date a log file's name starts with ("yyyy-MM-dd"), as local midnight.
    static std::optional<QDateTime> dateFromName(const QString& path);
    static QString dateStamp(const QDate& date);

private:
    void rotateIfNeeded(const QDateTime& moment) const;
    bool appendBytes(const QDateTime& moment, const QByteArray& bytes) const;

    QString m_baseDirectory;
    qint64 m_rotationSize;
};

} // namespace vandrel
