/*
 * Builds the texts of the generic errors and finds readable names for exception types. An
 * ArgumentError composes its text with describe both for what() and for toString, so the two
 * agree.
 */
#include "base/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace vandrel {

namespace {

// Name "limit", message "must be positive" and shown value "-1" give "Invalid argument (limit):
// must be positive: -1"; an empty shown value drops the last part.
QString describe(const QString& name, const QString& message, const QString& shownValue)
{
    QString text = QStringLiteral("Invalid argument (%1): %2").arg(name, message);
    if (!shownValue.isEmpty())
        text += QStringLiteral(": ") + shownValue;
    return text;
}

} // namespace

// The base is initialized before the members, so describe reads the parameters before they are
// moved from.
ArgumentError::ArgumentError(QString name, QString message, QString shownValue)
    : std::invalid_argument(describe(name, message, shownValue).toStdString())
    , m_name(std::move(name))
    , m_message(std::move(message))
    , m_shownValue(std::move(shownValue))
{
}

QString ArgumentError::toString() const { return describe(m_name, m_message, m_shownValue); }

StateError::StateError(const QString& message)
    : std::logic_error(message.toStdString())
{
}

FormatError::FormatError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString readableTypeName(const std::type_info* type)
{
    if (!type)
        return QStringLiteral("unknown exception");
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, which must go back through free; on failure the
    // raw type name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
}

QString exceptionTypeName(std::exception_ptr error)
{
    if (!error)
        return readableTypeName(nullptr);
    try {
        // An exception_ptr does not expose its type, so the error is rethrown and caught; typeid
        // on the reference then yields the dynamic type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return readableTypeName(&typeid(e));
    } catch (...) {
        // Not a std::exception: its type is all we can tell anyway.
        return readableTypeName(abi::__cxa_current_exception_type());
    }
}

} // namespace vandrel
