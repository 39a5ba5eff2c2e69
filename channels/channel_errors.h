#pragma once

#include "channels/channel_value.h"

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <stdexcept>
#include <string>

namespace vandrel::channels {

// The channel library sits below the application's log facade, so it reports through Qt's
// logging under this category: a failure it cannot throw (a handler or reply callback that
// threw on the event loop) is written there instead.
Q_DECLARE_LOGGING_CATEGORY(lcChannels)

// What a warning says of a failure it caught: the error's type, never its text, which can
// carry payload values. A channel error names its own type; any other error gives its
// implementation's type name.
const char* errorTypeForLog(const std::exception& error) noexcept;

enum class ChannelErrorKind {
    Decode,         // bytes that are not a valid message of the standard codec
    Encode,         // a value the codec cannot represent (too large or too deeply nested)
    Remote,         // the other side answered with an error envelope
    NotImplemented, // the other side has no handler or does not know the method
};

// Base of every failure of the channel library. what() is an English text for logs;
// userMessage() is the Chinese text a view may show.
class ChannelError : public std::runtime_error {
public:
    ChannelError(ChannelErrorKind kind, const std::string& what);

    ChannelErrorKind kind() const noexcept { return m_kind; }
    QString userMessage() const;
    // The failure's type name as it appears in log lines ("exception=<name>").
    virtual const char* typeName() const noexcept = 0;

private:
    ChannelErrorKind m_kind;
};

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

// A value the standard codec cannot carry: a size past 32 bits or nesting past the decoder's bound.
class ChannelEncodeError final : public ChannelError {
public:
    explicit ChannelEncodeError(const QString& reason);

    const QString& reason() const noexcept { return m_reason; }
    const char* typeName() const noexcept override { return "ChannelEncodeError"; }

private:
    QString m_reason;
};

// The other side answered a call with an error envelope. A method call handler may also throw
// it to answer with exactly this code, message and details.
class MethodChannelError final : public ChannelError {
public:
    MethodChannelError(QString code, std::optional<QString> message = std::nullopt,
                       ChannelValue details = {});

    const QString& code() const noexcept { return m_code; }
    const std::optional<QString>& message() const noexcept { return m_message; }
    const ChannelValue& details() const noexcept { return m_details; }
    const char* typeName() const noexcept override { return "MethodChannelError"; }

private:
    QString m_code;
    std::optional<QString> m_message;
    ChannelValue m_details;
};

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
