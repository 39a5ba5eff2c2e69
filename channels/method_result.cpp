/*
 * Builds the three kinds of method answer and turns an answer back into a returned value or a
 * thrown error. The factories go through the private constructor and fill just the fields of their
 * kind; the others stay at their defaults, so the defaulted comparison finds two answers of one
 * kind equal when their own fields match.
 */
#include "channels/method_result.h"

#include "channels/channel_errors.h"

namespace vandrel::channels {

MethodResult::MethodResult(Kind kind, ChannelValue value, QString code, std::optional<QString> message,
                           ChannelValue details)
    : m_kind(kind)
    , m_value(std::move(value))
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

MethodResult MethodResult::success(ChannelValue value)
{
    return MethodResult(Kind::Success, std::move(value), {}, std::nullopt, {});
}

MethodResult MethodResult::error(QString code, std::optional<QString> message, ChannelValue details)
{
    return MethodResult(Kind::Error, {}, std::move(code), std::move(message), std::move(details));
}

MethodResult MethodResult::notImplemented()
{
    return MethodResult(Kind::NotImplemented, {}, {}, std::nullopt, {});
}

ChannelValue MethodResult::valueOrThrow(const QString& channel, const QString& method) const
{
    switch (m_kind) {
    case Kind::Success:
        return m_value;
    case Kind::Error:
        throw MethodChannelError(m_code, m_message, m_details);
    case Kind::NotImplemented:
        // Leaves the switch for the throw below, the one place that uses channel and method.
        break;
    }
    throw MissingMethodError(channel, method);
}

} // namespace vandrel::channels
