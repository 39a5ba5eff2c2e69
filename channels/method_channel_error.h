#pragma once

#include "channels/channel_errors.h"
#include "channels/channel_value.h"

#include <optional>

namespace vandrel::channels {

// The other side answered a call with an error envelope. A method call handler may also throw
// it to answer with exactly this code, message and details.
class MethodChannelError final : public ChannelError {
public:
    MethodChannelError(QString code, std::optional<QString> message = std::nullopt, ChannelValue details = {});

    const QString& code() const noexcept { return m_code; }
    const std::optional<QString>& message() const noexcept { return m_message; }
    const ChannelValue& details() const noexcept { return m_details; }
    const char* typeName() const noexcept override { return "MethodChannelError"; }

private:
    QString m_code;
    std::optional<QString> m_message;
    ChannelValue m_details;
};

} // namespace vandrel::channels
