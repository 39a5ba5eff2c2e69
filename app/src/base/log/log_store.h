#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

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
// directory, rotated once it grows past the rotation size, deleted after seven days.
// An immutable value; it holds no open file between appends, so copies are cheap and
// any copy writes to the same files.
class LogStore {
public:
    static constexpr qint64 kDefaultRotationSize = 5'242'880;
    static constexpr int kRetentionDays = 7;

    explicit LogStore(QString baseDirectory, qint64 rotationSize = kDefaultRotationSize);

    // A store in application support. Throws LogStoreError only when even application
    // support cannot be located.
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
    void appendSync(const QString& line) const;
    // Deletes log files older than the retention period; never fails.
    QCoro::Task<> cleanup() const;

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
