/*
 * Gives a short, message-free name for an exception. A transport exception supplies its own name,
 * while any other std::exception gets its runtime type name, demangled and cut after the last
 * "::". The exception_ptr overload rethrows to reach the object, then delegates to the reference
 * overload.
 */
#include "records/im/error_type_name.h"

#include "records/im/im_transport_exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vandrel {

namespace {

QString className(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates the buffer with malloc, so it must be released with std::free, not
    // delete.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
    // For "vandrel::ImAgent" the separator is at 7, so the name starts at 9: "ImAgent".
    const qsizetype separator = name.lastIndexOf(QLatin1String("::"));
    return separator < 0 ? name : name.mid(separator + 2);
}

} // namespace

QString errorTypeName(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const ImTransportException*>(&error))
        return transport->failureName();
    return className(typeid(error));
}

QString errorTypeName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return errorTypeName(caught);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace vandrel
