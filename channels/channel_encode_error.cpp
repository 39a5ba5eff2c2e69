/*
 * Puts the reason into the English what() text and keeps it unchanged for reason().
 */
#include "channels/channel_encode_error.h"

namespace vandrel::channels {

ChannelEncodeError::ChannelEncodeError(const QString& reason)
    : ChannelError(ChannelErrorKind::Encode, QStringLiteral("cannot encode channel value: %1").arg(reason).toStdString())
    , m_reason(reason)
{
}

} // namespace vandrel::channels
