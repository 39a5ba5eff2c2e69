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

} // namespace

void reportEscapedError(std::exception_ptr error, const char* kind, const char* site) noexcept
{
    try {
        QString text;
        QString typeName;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
            typeName = readableTypeName(&typeid(e));
        } catch (...) {
            // Not a std::exception: its type is all we can tell.
            typeName = readableTypeName(abi::__cxa_current_exception_type());
            text = typeName;
        }
        QString note = typeName + QStringLiteral(" escaped a guarded ") + QString::fromLatin1(kind);
        if (site && *site)
            note += QStringLiteral(" at ") + QString::fromUtf8(site);

        Log::e(QStringLiteral("crash"), QStringLiteral("zone"), text, note);
    } catch (...) {
        // Reporting must never become the next escaping error (out of memory while
        // formatting); dropping the report is the only safe choice left.
    }
}

void guardedStart(QCoro::Task<> task, const char* site)
{
    // The wrapper's own task object is dropped here on purpose: a QCoro task whose handle
    // is gone runs on and frees its frame when it ends.
    runGuarded(std::move(task), site);
}

} // namespace vandrel
