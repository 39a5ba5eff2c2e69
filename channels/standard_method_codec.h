#pragma once

#include "channels/channel_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The messages of a method channel, a call and its result, and the standard method codec
// that carries them.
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
    MethodResult(Kind kind, ChannelValue value, QString code, std::optional<QString> message,
                 ChannelValue details);

    Kind m_kind;
    ChannelValue m_value;
    QString m_code;
    std::optional<QString> m_message;
    ChannelValue m_details;
};

// The standard method codec on top of the standard message codec.
//   call:            method name (string) + arguments (one value)
//   success reply:   byte 0 + value
//   error reply:     byte 1 + code (string) + message (string or null) + details (value)
//   not implemented: no bytes at all
class StandardMethodCodec {
public:
    static constexpr quint8 kSuccessEnvelope = 0;
    static constexpr quint8 kErrorEnvelope = 1;

    static QByteArray encodeMethodCall(const MethodCall& call);
    // Throws ChannelDecodeError for anything but a string followed by exactly one value.
    static MethodCall decodeMethodCall(QByteArrayView message);

    static QByteArray encodeSuccessEnvelope(const ChannelValue& value);
    static QByteArray encodeErrorEnvelope(const QString& code, const std::optional<QString>& message,
                                          const ChannelValue& details);
    // Not implemented encodes as an empty reply.
    static QByteArray encodeResult(const MethodResult& result);
    // An absent or empty reply is not implemented; broken envelopes throw ChannelDecodeError.
    static MethodResult decodeEnvelope(const std::optional<QByteArray>& reply);
    static MethodResult decodeEnvelope(const QByteArray& reply)
    {
        return decodeEnvelope(QByteArrayView(reply));
    }
    static MethodResult decodeEnvelope(QByteArrayView reply);
};

} // namespace vandrel::channels
