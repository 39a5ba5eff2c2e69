/*
 * Turns method calls and their results into bytes and back, with ChannelWriter and ChannelReader
 * handling the single values. A call is two values in a row; a reply opens with an envelope byte
 * that tells the decoder which values follow. The two directions keep no state and share only the
 * order of the fields, so a change on one side has to be made on the other as well. After the last
 * value the decoders call expectEnd, so bytes left over are not silently ignored. On the calling
 * side, valueOrThrow turns a decoded MethodResult into a plain value or an exception.
 */
#include "channels/standard_method_codec.h"

#include "channels/channel_errors.h"
#include "channels/standard_message_codec.h"

namespace vandrel::channels {

MethodCall::MethodCall(QString method, ChannelValue arguments)
    : m_method(std::move(method))
    , m_arguments(std::move(arguments))
{
}

MethodResult::MethodResult(Kind kind, ChannelValue value, QString code, std::optional<QString> message,
                           ChannelValue details)
    : m_kind(kind)
    , m_value(std::move(value))
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

MethodResult MethodResult::success(ChannelValue value)
{
    return MethodResult(Kind::Success, std::move(value), {}, std::nullopt, {});
}

MethodResult MethodResult::error(QString code, std::optional<QString> message, ChannelValue details)
{
    return MethodResult(Kind::Error, {}, std::move(code), std::move(message), std::move(details));
}

MethodResult MethodResult::notImplemented()
{
    return MethodResult(Kind::NotImplemented, {}, {}, std::nullopt, {});
}

ChannelValue MethodResult::valueOrThrow(const QString& channel, const QString& method) const
{
    switch (m_kind) {
    case Kind::Success:
        return m_value;
    case Kind::Error:
        throw MethodChannelError(m_code, m_message, m_details);
    // Leaves the switch for the throw at the end, so each path out of the function returns or
    // throws without a default label.
    case Kind::NotImplemented:
        break;
    }
    throw MissingMethodError(channel, method);
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    ChannelWriter writer;
    writer.writeValue(call.method());
    // Written even when the call has no arguments: a null value then takes the second place, where
    // decodeMethodCall expects one.
    writer.writeValue(call.arguments());
    return writer.take();
}

MethodCall StandardMethodCodec::decodeMethodCall(QByteArrayView message)
{
    ChannelReader reader(message);
    ChannelValue method = reader.readValue();
    if (!method.isString())
        throw ChannelDecodeError(0, QStringLiteral("the method name is not a string"));
    ChannelValue arguments = reader.readValue();
    reader.expectEnd();
    return MethodCall(method.toString(), std::move(arguments));
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const ChannelValue& value)
{
    ChannelWriter writer;
    writer.writeByte(kSuccessEnvelope);
    writer.writeValue(value);
    return writer.take();
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code,
                                                    const std::optional<QString>& message,
                                                    const ChannelValue& details)
{
    ChannelWriter writer;
    writer.writeByte(kErrorEnvelope);
    writer.writeValue(code);
    // The fields carry no names and are told apart by order alone, so an absent message still has
    // to fill its place. Leaving it out would make the decoder take the details for the message.
    writer.writeValue(message ? ChannelValue(*message) : ChannelValue());
    writer.writeValue(details);
    return writer.take();
}

QByteArray StandardMethodCodec::encodeResult(const MethodResult& result)
{
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        return encodeSuccessEnvelope(result.value());
    case MethodResult::Kind::Error:
        return encodeErrorEnvelope(result.errorCode(), result.errorMessage(), result.errorDetails());
    case MethodResult::Kind::NotImplemented:
        break;
    }
    return {};
}

MethodResult StandardMethodCodec::decodeEnvelope(const std::optional<QByteArray>& reply)
{
    if (!reply)
        return MethodResult::notImplemented();
    return decodeEnvelope(QByteArrayView(*reply));
}

MethodResult StandardMethodCodec::decodeEnvelope(QByteArrayView reply)
{
    // Has to come before readByte, as there is no envelope byte to read here. A success with a
    // null value does not end up in this branch, because encodeSuccessEnvelope puts byte 0 in
    // front of it.
    if (reply.isEmpty())
        return MethodResult::notImplemented();
    ChannelReader reader(reply);
    const quint8 envelope = reader.readByte();
    if (envelope == kSuccessEnvelope) {
        ChannelValue value = reader.readValue();
        reader.expectEnd();
        return MethodResult::success(std::move(value));
    }
    if (envelope != kErrorEnvelope)
        throw ChannelDecodeError(0, QStringLiteral("unknown reply envelope %1").arg(envelope));
    // Taken before the read, so that the error points at the start of the offending value and not
    // behind it.
    const qsizetype codeAt = reader.position();
    ChannelValue code = reader.readValue();
    if (!code.isString())
        throw ChannelDecodeError(codeAt, QStringLiteral("the error code is not a string"));
    const qsizetype messageAt = reader.position();
    ChannelValue message = reader.readValue();
    if (!message.isString() && !message.isNull())
        throw ChannelDecodeError(messageAt, QStringLiteral("the error message is neither a string nor null"));
    ChannelValue details = reader.readValue();
    reader.expectEnd();
    // Undoes the null written by encodeErrorEnvelope. A message that is an empty string stays a
    // present message.
    return MethodResult::error(code.toString(),
                               message.isNull() ? std::nullopt : std::optional<QString>(message.toString()),
                               std::move(details));
}

} // namespace vandrel::channels
