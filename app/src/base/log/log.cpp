#include "base/log/log.h"

#include "base/clock.h"
#include "base/log/log_redactor.h"
#include "base/log/log_store.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vandrel {

namespace {

// The process-wide state behind the static facade. Created on first use and never
// destroyed, so that objects torn down during exit can still log safely.
struct LogState {
    std::optional<LogStore> store;
    std::deque<QString> pending;
    std::unique_ptr<Timer> flushTimer;
    bool flushing = false;
    // Every store ever attached, kept for the life of the process: a thread that has just
    // read the published store below must never find it freed.
    std::vector<std::unique_ptr<const LogStore>> publishedStores;
};

// The attached store as other threads may read it, without a lock (see Log::writeNow).
std::atomic<const LogStore*> g_publishedStore{nullptr};

LogState& state()
{
    static LogState* const instance = new LogState;
    return *instance;
}

void appendPadded(QString& out, int value, int width)
{
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(QLatin1StringView(digits, width));
}

bool isEscapedInLog(char16_t c)
{
    // C0 and C1 controls (line feed, carriage return and NEL among them), DEL, and the
    // Unicode line and paragraph separators that some viewers also break lines at.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Appends `text` to `out` with every control character written as an escape ("\n", "\r",
// "\t", else "\u" and four hex digits), in the one pass that writes it: the runs between
// controls go in whole. Logged values carry outside text (a socket's close reason, a server's
// message, a file name); a raw line break in one would let it start a line of its own that
// reads like any line this program writes.
void appendEscaped(QString& out, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    const char16_t* run = begin;
    for (const char16_t* it = begin; it != end; ++it) {
        const char16_t c = *it;
        if (!isEscapedInLog(c))
            continue;
        out.append(QStringView(run, it));
        run = it + 1;
        if (c == u'\n') {
            out.append(QLatin1StringView("\\n"));
        } else if (c == u'\r') {
            out.append(QLatin1StringView("\\r"));
        } else if (c == u'\t') {
            out.append(QLatin1StringView("\\t"));
        } else {
            const char escape[] = {
                '\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
            out.append(QLatin1StringView(escape, 6));
        }
    }
    out.append(QStringView(run, end));
}

// A logged value as it is written: redacted, then escaped. Redaction comes first because its
// rules end a value at the end of its line. A value without anything to redact is not copied
// before it is written.
void appendWritten(QString& out, const QString& value) { appendEscaped(out, LogRedactor::redact(value)); }

// "HH:mm:ss.zzz L [tag] message", then the error and the stack trace, when given, on lines of
// their own: the only line breaks an event holds are these. Local time.
QString formatLine(char level, const QString& tag, const QString& message, const QString& error = {},
                   const QString& stackTrace = {})
{
    const QTime time = Clock::instance().timeOfDay();
    QString line;
    // Room for the escapes of a few controls without growing again.
    line.reserve(18 + tag.size() + message.size() + error.size() + stackTrace.size() + 16);
    appendPadded(line, time.hour(), 2);
    line.append(u':');
    appendPadded(line, time.minute(), 2);
    line.append(u':');
    appendPadded(line, time.second(), 2);
    line.append(u'.');
    appendPadded(line, time.msec(), 3);
    line.append(u' ');
    line.append(QLatin1Char(level));
    line.append(QLatin1StringView(" ["));
    appendEscaped(line, tag);
    line.append(QLatin1StringView("] "));
    appendWritten(line, message);
    if (!error.isEmpty()) {
        line.append(u'\n');
        appendWritten(line, error);
    }
    if (!stackTrace.isEmpty()) {
        line.append(u'\n');
        appendWritten(line, stackTrace);
    }
    return line;
}

void push(QString line)
{
    LogState& s = state();
    s.pending.push_back(std::move(line));
    while (s.pending.size() > std::size_t(Log::kMaxPendingLines))
        s.pending.pop_front();
}

QCoro::Task<> runFlush();

void startFlush()
{
    // The task runs on by itself; runFlush() never throws.
    runFlush();
}

void onFlushTimer()
{
    try {
        // The timer stays alive (it is this signal's sender); it is merely no longer running.
        startFlush();
    } catch (...) {
    }
}

void scheduleFlush()
{
    LogState& s = state();
    if (!s.store)
        return;
    if (s.pending.size() >= std::size_t(Log::kFlushThreshold)) {
        startFlush();
        return;
    }
    if (s.flushTimer && s.flushTimer->isActive())
        return;
    // A fresh timer each time, so it always comes from the clock in force now.
    s.flushTimer = Clock::instance().createTimer();
    s.flushTimer->setSingleShot(true);
    QObject::connect(s.flushTimer.get(), &Timer::timeout, s.flushTimer.get(), &onFlushTimer);
    s.flushTimer->start(std::chrono::milliseconds(Log::kFlushDelayMs));
}

QCoro::Task<> runFlush()
{
    LogState& s = state();
    if (s.flushing || !s.store)
        co_return;
    if (s.flushTimer)
        s.flushTimer->stop();
    if (s.pending.empty())
        co_return;
    s.flushing = true;
    try {
        while (!s.pending.empty() && s.store) {
            QStringList batch;
            batch.reserve(qsizetype(s.pending.size()));
            for (QString& line : s.pending)
                batch.append(std::move(line));
            s.pending.clear();
            // A copy: the store may be replaced while this batch is being written.
            const LogStore store = *s.store;
            co_await store.append(std::move(batch));
        }
    } catch (...) {
        // A failed batch ends this flush; the next trigger writes what was logged since.
    }
    s.flushing = false;
}

bool onForeignThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

void logLine(char level, const QString& tag, const QString& message)
{
    try {
        if (onForeignThread()) {
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      [level, tag, message] { logLine(level, tag, message); });
            return;
        }
        push(formatLine(level, tag, message));
        scheduleFlush();
    } catch (...) {
    }
}

void logError(const QString& tag, const QString& message, const QString& error, const QString& stackTrace)
{
    try {
        if (onForeignThread()) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [tag, message, error, stackTrace] {
                logError(tag, message, error, stackTrace);
            });
            return;
        }
        QString line = formatLine('E', tag, message, error, stackTrace);
        LogState& s = state();
        if (s.store)
            s.store->appendSync(line);
        push(std::move(line));
    } catch (...) {
    }
}

} // namespace

void Log::d(const QString& tag, const QString& message) { logLine('D', tag, message); }

void Log::i(const QString& tag, const QString& message) { logLine('I', tag, message); }

void Log::w(const QString& tag, const QString& message) { logLine('W', tag, message); }

void Log::e(const QString& tag, const QString& message, const QString& error, const QString& stackTrace)
{
    logError(tag, message, error, stackTrace);
}

void Log::writeNow(const QString& tag, const QString& message, const QString& error,
                   const QString& stackTrace)
{
    try {
        const LogStore* store = g_publishedStore.load(std::memory_order_acquire);
        if (!store)
            return;
        store->appendSync(formatLine('E', tag, message, error, stackTrace));
    } catch (...) {
    }
}

void Log::attachStore(const LogStore& store)
{
    try {
        LogState& s = state();
        s.store = store;
        s.publishedStores.push_back(std::make_unique<const LogStore>(store));
        g_publishedStore.store(s.publishedStores.back().get(), std::memory_order_release);
        startFlush();
    } catch (...) {
    }
}

QCoro::Task<> Log::flush()
{
    try {
        co_await runFlush();
    } catch (...) {
    }
}

QCoro::Task<> Log::startFileLogging()
{
    try {
        const LogStore store = co_await LogStore::open();
        attachStore(store);
        co_await store.cleanup();
    } catch (...) {
    }
}

QString Log::redact(const QString& message)
{
    try {
        return LogRedactor::redact(message);
    } catch (...) {
        return {};
    }
}

QStringList Log::pendingLinesForTesting()
{
    const LogState& s = state();
    return QStringList(s.pending.begin(), s.pending.end());
}

void Log::resetForTesting()
{
    LogState& s = state();
    g_publishedStore.store(nullptr, std::memory_order_release);
    s.store.reset();
    s.pending.clear();
    s.flushTimer.reset();
    s.flushing = false;
}

} // namespace vandrel
