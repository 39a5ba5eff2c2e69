#pragma once

#include "channels/channel_errors.h"

namespace vandrel::channels {

// A value the standard codec cannot carry: a size past 32 bits or nesting past the decoder's bound.
class ChannelEncodeError final : public ChannelError {
public:
    explicit ChannelEncodeError(const QString& reason);

    const QString& reason() const noexcept { return m_reason; }
    const char* typeName() const noexcept override { return "ChannelEncodeError"; }

private:
    QString m_reason;
};

} // namespace vandrel::channels
