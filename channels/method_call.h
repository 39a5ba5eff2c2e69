#pragma once

#include "channels/channel_value.h"

#include <QString>

namespace vandrel::channels {

// One call on a method channel: the method name and its arguments (null when there are none).
class MethodCall {
public:
    explicit MethodCall(QString method, ChannelValue arguments = {});

    const QString& method() const noexcept { return m_method; }
    const ChannelValue& arguments() const noexcept { return m_arguments; }

    friend bool operator==(const MethodCall& a, const MethodCall& b) = default;

private:
    QString m_method;
    ChannelValue m_arguments;
};

} // namespace vandrel::channels
