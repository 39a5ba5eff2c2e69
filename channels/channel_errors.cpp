/*
 * Builds the failures of the channel library and turns them into text. Each constructor fixes its
 * kind and composes the what() text for the base, then stores the raw parts for the accessors. The
 * kind alone later selects the user's text, while log lines take a type name from errorTypeForLog.
 */
#include "channels/channel_errors.h"

#include <typeinfo>

namespace vandrel::channels {

Q_LOGGING_CATEGORY(lcChannels, "vandrel.channels")

const char* errorTypeForLog(const std::exception& error) noexcept
{
    if (const auto* channelError = dynamic_cast<const ChannelError*>(&error))
        return channelError->typeName();
    return typeid(error).name();
}

namespace {

std::string describeRemote(const QString& code, const std::optional<QString>& message)
{
    // The two-argument arg() fills both places in one pass, so a %2 inside code stays literal.
    // Code "io" without a message gives MethodChannelError(io, null).
    return QStringLiteral("MethodChannelError(%1, %2)")
        .arg(code, message ? *message : QStringLiteral("null"))
        .toStdString();
}

} // namespace

ChannelError::ChannelError(ChannelErrorKind kind, const std::string& what)
    : std::runtime_error(what)
    , m_kind(kind)
{
}

QString ChannelError::userMessage() const
{
    switch (m_kind) {
    case ChannelErrorKind::Decode:
        return QStringLiteral("应用内部通信数据无效");
    case ChannelErrorKind::Encode:
        return QStringLiteral("应用内部通信数据过大或层级过深");
    case ChannelErrorKind::Remote:
        return QStringLiteral("请求未能完成");
    case ChannelErrorKind::NotImplemented:
        return QStringLiteral("当前版本不支持此操作");
    }
    // Reached only if m_kind holds a value outside the enumerators. Without a default in the
    // switch, a compiler can warn about an unhandled kind.
    return QStringLiteral("请求未能完成");
}

ChannelDecodeError::ChannelDecodeError(qsizetype offset, const QString& reason)
    : ChannelError(
        ChannelErrorKind::Decode,
        QStringLiteral("malformed channel message at byte %1: %2").arg(offset).arg(reason).toStdString())
    , m_offset(offset)
    , m_reason(reason)
{
}

ChannelEncodeError::ChannelEncodeError(const QString& reason)
    : ChannelError(ChannelErrorKind::Encode,
                   QStringLiteral("cannot encode channel value: %1").arg(reason).toStdString())
    , m_reason(reason)
{
}

// The base is initialised before the members, so describeRemote reads code and message before they
// are moved from.
MethodChannelError::MethodChannelError(QString code, std::optional<QString> message, ChannelValue details)
    : ChannelError(ChannelErrorKind::Remote, describeRemote(code, message))
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

MissingMethodError::MissingMethodError(QString channel, QString method)
    : ChannelError(ChannelErrorKind::NotImplemented,
                   QStringLiteral("No implementation found for method %1 on channel %2")
                       .arg(method, channel)
                       .toStdString())
    , m_channel(std::move(channel))
    , m_method(std::move(method))
{
}

} // namespace vandrel::channels
