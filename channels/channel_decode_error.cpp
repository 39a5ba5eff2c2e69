/*
 * Formats offset and reason into the English what() text and also keeps both as they came for the
 * accessors.
 */
#include "channels/channel_decode_error.h"

namespace vandrel::channels {

ChannelDecodeError::ChannelDecodeError(qsizetype offset, const QString& reason)
    : ChannelError(ChannelErrorKind::Decode,
                   QStringLiteral("malformed channel message at byte %1: %2").arg(offset).arg(reason).toStdString())
    , m_offset(offset)
    , m_reason(reason)
{
}

} // namespace vandrel::channels
