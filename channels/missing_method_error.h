#pragma once

#include "channels/channel_errors.h"

namespace vandrel::channels {

// The other side has no handler on the channel, or its handler does not know the method.
// A method call handler may also throw it to answer "not implemented".
class MissingMethodError final : public ChannelError {
public:
    MissingMethodError(QString channel, QString method);

    const QString& channel() const noexcept { return m_channel; }
    const QString& method() const noexcept { return m_method; }
    const char* typeName() const noexcept override { return "MissingMethodError"; }

private:
    QString m_channel;
    QString m_method;
};

} // namespace vandrel::channels
