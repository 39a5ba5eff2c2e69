#pragma once

#include <QCoroTask>
#include <QString>

namespace vandrel {

class LogStore;

// The one logging facade: tagged lines, redacted of credentials and phone numbers, with
// control characters escaped (an event's only line breaks are the ones between the message,
// the error and the stack trace of `e`), buffered and written in batches to the daily log file. Never throws,
// never blocks its caller (error lines are the exception: they are also appended to the file at once). Meant
// for the UI thread; a call from another thread is handed over to it.
class Log {
public:
    static void d(const QString& tag, const QString& message);
    static void i(const QString& tag, const QString& message);
    static void w(const QString& tag, const QString& message);
    // `error` and `stackTrace`, when not empty, follow the message on lines of their own.
    static void e(const QString& tag, const QString& message, const QString& error = {},
                  const QString& stackTrace = {});

    // An E line written to the day file at once by the calling thread, whichever it is,
    // neither buffered nor handed to the UI thread: the last words of a process about to
    // end, which a queued line would never reach. Takes no lock, so a dying thread cannot
    // wait here for one it holds itself. Lost when no store is attached yet.
    static void writeNow(const QString& tag, const QString& message, const QString& error = {},
                         const QString& stackTrace = {});

    // Makes `store` the one that lines go to (replacing any earlier one) and starts writing
    // everything buffered so far, without waiting for it.
    static void attachStore(const LogStore& store);
    // Completes once the pending lines are written; at once when no store is attached or
    // another flush is already writing (that one takes the new lines too).
    static QCoro::Task<> flush();
    // The start-up sequence: opens the store in application support, attaches it, then
    // deletes old log files. Any failure ends the sequence quietly (lines then stay
    // buffered); never throws, so it can be started without being awaited.
    static QCoro::Task<> startFileLogging();

    // The message with credentials and phone numbers replaced by "***", as the log redacts it
    // before writing; written, its control characters are then escaped as well.
    static QString redact(const QString& message);

    // Pending lines not yet handed to the store, oldest first.
    static QStringList pendingLinesForTesting();
    // Forgets the store, the pending lines and any scheduled flush.
    static void resetForTesting();

    static constexpr int kMaxPendingLines = 500;
    static constexpr int kFlushThreshold = 200;
    static constexpr int kFlushDelayMs = 2000;
};

} // namespace vandrel
