#pragma once

#include "channels/channel_errors.h"

#include <QtGlobal>

namespace vandrel::channels {

// Malformed bytes: `offset` is where in the whole message the first broken rule was found.
class ChannelDecodeError final : public ChannelError {
public:
    ChannelDecodeError(qsizetype offset, const QString& reason);

    qsizetype offset() const noexcept { return m_offset; }
    const QString& reason() const noexcept { return m_reason; }
    const char* typeName() const noexcept override { return "ChannelDecodeError"; }

private:
    qsizetype m_offset;
    QString m_reason;
};

} // namespace vandrel::channels
