#pragma once

#include "channels/method_call.h"
#include "channels/method_result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace vandrel::channels {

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
    static MethodResult decodeEnvelope(const QByteArray& reply) { return decodeEnvelope(QByteArrayView(reply)); }
    static MethodResult decodeEnvelope(QByteArrayView reply);
};

} // namespace vandrel::channels
