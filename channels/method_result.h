#pragma once

#include "channels/channel_value.h"

#include <QString>

#include <optional>

namespace vandrel::channels {

// The answer to a method call: a value, an error (code, optional message, details), or
// "not implemented" when the receiver does not handle the method.
class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(ChannelValue value = {});
    static MethodResult error(QString code, std::optional<QString> message = std::nullopt,
                              ChannelValue details = {});
    static MethodResult notImplemented();

    Kind kind() const noexcept { return m_kind; }
    bool isSuccess() const noexcept { return m_kind == Kind::Success; }
    bool isError() const noexcept { return m_kind == Kind::Error; }
    bool isNotImplemented() const noexcept { return m_kind == Kind::NotImplemented; }

    // The success value (null for the other kinds).
    const ChannelValue& value() const noexcept { return m_value; }
    const QString& errorCode() const noexcept { return m_code; }
    const std::optional<QString>& errorMessage() const noexcept { return m_message; }
    // The error details (null for the other kinds).
    const ChannelValue& errorDetails() const noexcept { return m_details; }

    // The success value; throws MethodChannelError for an error and MissingMethodError
    // (naming `channel` and `method`) for not implemented.
    ChannelValue valueOrThrow(const QString& channel, const QString& method) const;

    friend bool operator==(const MethodResult& a, const MethodResult& b) = default;

private:
    MethodResult(Kind kind, ChannelValue value, QString code, std::optional<QString> message, ChannelValue details);

    Kind m_kind;
    ChannelValue m_value;
    QString m_code;
    std::optional<QString> m_message;
    ChannelValue m_details;
};

} // namespace vandrel::channels
