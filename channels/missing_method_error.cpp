/*
 * Builds the exception for a method that nobody handles.
 */
#include "channels/missing_method_error.h"

namespace vandrel::channels {

// The text names the method first, so arg() takes the parameters in reverse order, before the
// members move them.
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
