#include "base/platform/guarded_start.h"

#include "base/errors.h"
#include "base/log/log.h"

namespace vandrel {

namespace {

QCoro::Task<> runGuarded(QCoro::Task<> task, const char* site)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportEscapedError(std::current_exception(), "task", site);
    }
}

} // namespace

void reportEscapedError(std::exception_ptr error, const char* kind, const char* site) noexcept
{
    try {
        QString note = QStringLiteral("escaped a guarded ") + QString::fromLatin1(kind);
        if (site && *site)
            note += QStringLiteral(" at ") + QString::fromUtf8(site);
        Log::e(QStringLiteral("crash"), QStringLiteral("zone"), exceptionTypeName(error), note);
    } catch (...) {
        // Reporting must never become the next escaping error (out of memory while
        // formatting); dropping the report is the only safe choice left.
    }
}

void reportUncaughtError(std::exception_ptr error) noexcept
{
    try {
        Log::writeNow(QStringLiteral("crash"), QStringLiteral("uncaught"),
                      error ? exceptionTypeName(error) : QStringLiteral("no exception"));
    } catch (...) {
    }
}

void guardedStart(QCoro::Task<> task, const char* site)
{
    // The wrapper's own task object is dropped here on purpose: a QCoro task whose handle
    // is gone runs on and frees its frame when it ends.
    runGuarded(std::move(task), site);
}

} // namespace vandrel
