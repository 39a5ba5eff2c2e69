#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vandrel {

// Reads a small local configuration file that may carry credentials. Such a file is trusted only
// when it is a regular file (symbolic links followed) of 1 to 65536 bytes whose permission bits
// are exactly 0600, and when it did not change while it was read: anyone else who could write it
// could sign the user in as someone else.
class PrivateConfigFile {
public:
    static constexpr qint64 kMaxBytes = 65536;

    enum class Status { ok, missing, rejected };

    struct Result {
        Status status = Status::missing;
        QByteArray bytes;
        // Why the file was rejected, in plain English for a log line (never the content).
        QString reason;
    };

    static Result read(const QString& path);
};

} // namespace vandrel
