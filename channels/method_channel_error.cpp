/*
 * Builds the exception for an error envelope, folding its code and optional message into the one
 * text that the base class takes.
 */
#include "channels/method_channel_error.h"

namespace vandrel::channels {

namespace {

std::string describe(const QString& code, const std::optional<QString>& message)
{
    return QStringLiteral("MethodChannelError(%1, %2)")
        .arg(code, message ? *message : QStringLiteral("null"))
        .toStdString();
}

} // namespace

// The base is initialised before the members, so describe() reads code and message before they are
// moved from.
MethodChannelError::MethodChannelError(QString code, std::optional<QString> message, ChannelValue details)
    : ChannelError(ChannelErrorKind::Remote, describe(code, message))
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

} // namespace vandrel::channels
