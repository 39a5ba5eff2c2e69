#include "base/platform/guarded_start.h"

#include "base/log/log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vandrel {

namespace {

QString readableTypeName(const std::type_info* type)
{
    if (!type)
        return QStringLiteral("unknown exception");
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
}

QCoro::Task<> runGuarded(QCoro::Task<> task, const char* site)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportEscapedError(std::current_exception(), "task", site);
    }
}

// The demangled type of the error held by `error`; never its message.
QString errorTypeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return readableTypeName(&typeid(e));
    } catch (...) {
        // Not a std::exception: its type is all we can tell anyway.
        return readableTypeName(abi::__cxa_current_exception_type());
    }
}

} // namespace

void reportEscapedError(std::exception_ptr error, const char* kind, const char* site) noexcept
{
    try {
        QString note = QStringLiteral("escaped a guarded ") + QString::fromLatin1(kind);
        if (site && *site)
            note += QStringLiteral(" at ") + QString::fromUtf8(site);
        Log::e(QStringLiteral("crash"), QStringLiteral("zone"), errorTypeName(error), note);
    } catch (...) {
        // Reporting must never become the next escaping error (out of memory while
        // formatting); dropping the report is the only safe choice left.
    }
}

void reportUncaughtError(std::exception_ptr error) noexcept
{
    try {
        Log::writeNow(QStringLiteral("crash"), QStringLiteral("uncaught"),
                      error ? errorTypeName(error) : QStringLiteral("no exception"));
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
