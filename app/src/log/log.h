#pragma once

#include <QString>

namespace vandrel {

class LogStore;

// The one logging facade: tagged lines, redacted of credentials and phone numbers, buffered
// and written in batches to the daily log file. Never throws, never blocks its caller
// (error lines are the exception: they are also appended to the file at once).
class Log {
public:
    static void d(const QString& tag, const QString& message);
    static void i(const QString& tag, const QString& message);
    static void w(const QString& tag, const QString& message);
    static void e(const QString& tag, const QString& message, const QString& error = {},
                  const QString& stackTrace = {});
};

} // namespace vandrel
