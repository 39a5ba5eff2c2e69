/*
 * Lists the tag bytes that ChannelWriter puts in front of the values it encodes. They are part of
 * the wire format, so renumbering one breaks every peer; True and False carry the whole value and
 * need no payload.
 */
#pragma once

#include <QtGlobal>

namespace vandrel::channels {

// The type bytes of the standard message codec.
struct ChannelTypeByte {
    static constexpr quint8 Null = 0;
    static constexpr quint8 True = 1;
    static constexpr quint8 False = 2;
    static constexpr quint8 Int32 = 3;
    static constexpr quint8 Int64 = 4;
    static constexpr quint8 Float64 = 6;
    static constexpr quint8 String = 7;
    static constexpr quint8 Uint8List = 8;
    static constexpr quint8 Int32List = 9;
    static constexpr quint8 Int64List = 10;
    static constexpr quint8 Float64List = 11;
    static constexpr quint8 List = 12;
    static constexpr quint8 Map = 13;
    static constexpr quint8 Float32List = 14;
};

} // namespace vandrel::channels
