/*
 * Encodes a value tree depth first into one buffer: a type byte, then a size where the length
 * varies, then the payload, with list items and map entries written by recursion. Numbers are
 * little-endian whatever the host. Padding depends on the bytes already in the buffer, so values
 * must be appended in message order and cannot be encoded apart and joined later. A
 * ChannelEncodeError leaves the bytes written so far in the buffer, so that message must be
 * discarded.
 */
#include "channels/channel_writer.h"

#include "channels/channel_errors.h"
#include "channels/channel_type_byte.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace vandrel::channels {

ChannelWriter::ChannelWriter(qsizetype reserve)
{
    m_buffer.reserve(reserve);
}

void ChannelWriter::writeValue(const ChannelValue& value)
{
    writeValue(value, 0);
}

void ChannelWriter::writeByte(quint8 byte)
{
    m_buffer.append(char(byte));
}

void ChannelWriter::writeValue(const ChannelValue& value, int depth)
{
    switch (value.type()) {
    case ChannelValue::Type::Null:
        writeByte(ChannelTypeByte::Null);
        return;
    case ChannelValue::Type::Bool:
        writeByte(value.toBool() ? ChannelTypeByte::True : ChannelTypeByte::False);
        return;
    case ChannelValue::Type::Int: {
        const qint64 number = value.toInt64();
        // 2147483647 still takes the type byte and four bytes; 2147483648 takes the type byte and
        // eight.
        if (number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max()) {
            writeByte(ChannelTypeByte::Int32);
            writeInt32(qint32(number));
        } else {
            writeByte(ChannelTypeByte::Int64);
            writeInt64(number);
        }
        return;
    }
    case ChannelValue::Type::Double:
        writeByte(ChannelTypeByte::Float64);
        // The padding goes between the type byte and the number. In an empty buffer the type byte
        // lands at offset 0, seven zeros follow and the double starts at offset 8.
        alignTo(8);
        writeDouble(value.toDouble());
        return;
    case ChannelValue::Type::String: {
        // The size on the wire counts UTF-8 bytes, not QString characters, so the text is
        // converted first: a single "é" is written with size 2.
        const QByteArray utf8 = value.toString().toUtf8();
        writeByte(ChannelTypeByte::String);
        writeSize(utf8.size());
        writeRaw(utf8.constData(), utf8.size());
        return;
    }
    case ChannelValue::Type::Bytes: {
        const QByteArray bytes = value.toBytes();
        writeByte(ChannelTypeByte::Uint8List);
        writeSize(bytes.size());
        writeRaw(bytes.constData(), bytes.size());
        return;
    }
    case ChannelValue::Type::List: {
        // The outermost container has depth 0, so 64 levels pass and the 65th throws. This also
        // bounds the recursion, and scalars inside the deepest container are still accepted.
        if (depth >= kMaxDepth)
            throw ChannelEncodeError(QStringLiteral("lists and maps nested deeper than %1").arg(kMaxDepth));
        const ChannelValue::List& list = value.toList();
        writeByte(ChannelTypeByte::List);
        writeSize(qsizetype(list.size()));
        for (const ChannelValue& item : list)
            writeValue(item, depth + 1);
        return;
    }
    case ChannelValue::Type::Map: {
        if (depth >= kMaxDepth)
            throw ChannelEncodeError(QStringLiteral("lists and maps nested deeper than %1").arg(kMaxDepth));
        const ChannelMap& map = value.toMap();
        writeByte(ChannelTypeByte::Map);
        writeSize(map.size());
        for (const auto& [key, item] : map) {
            writeValue(key, depth + 1);
            writeValue(item, depth + 1);
        }
        return;
    }
    }
}

// The first byte is either the size or a marker for a wider field, so plain sizes end at 253. 253
// is written as FD, 254 as FE FE 00, 65535 as FE FF FF and 65536 as FF 00 00 01 00. Expects a size
// that is not negative.
void ChannelWriter::writeSize(qsizetype size)
{
    if (size < 254) {
        writeByte(quint8(size));
    } else if (size <= 0xFFFF) {
        writeByte(254);
        uchar raw[2];
        qToLittleEndian(quint16(size), raw);
        writeRaw(reinterpret_cast<const char*>(raw), 2);
    } else if (qint64(size) <= qint64(std::numeric_limits<quint32>::max())) {
        writeByte(255);
        uchar raw[4];
        qToLittleEndian(quint32(size), raw);
        writeRaw(reinterpret_cast<const char*>(raw), 4);
    } else {
        throw ChannelEncodeError(QStringLiteral("a size of %1 does not fit 32 bits").arg(size));
    }
}

void ChannelWriter::writeInt32(qint32 value)
{
    uchar raw[4];
    qToLittleEndian(value, raw);
    writeRaw(reinterpret_cast<const char*>(raw), 4);
}

// Integers follow their type byte without padding, unlike doubles; adding alignment here would
// shift everything after it.
void ChannelWriter::writeInt64(qint64 value)
{
    uchar raw[8];
    qToLittleEndian(value, raw);
    writeRaw(reinterpret_cast<const char*>(raw), 8);
}

// Copies the bits into an integer so that the byte order can be fixed without breaking aliasing
// rules. The caller has to align first.
void ChannelWriter::writeDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    uchar raw[8];
    qToLittleEndian(bits, raw);
    writeRaw(reinterpret_cast<const char*>(raw), 8);
}

void ChannelWriter::writeRaw(const char* data, qsizetype size)
{
    m_buffer.append(data, size);
}

// Pads with zeros up to the next multiple: at size 13 with alignment 8 the remainder is 5 and
// three bytes are added. A size already on a multiple gets none.
void ChannelWriter::alignTo(int alignment)
{
    const qsizetype mod = m_buffer.size() % alignment;
    if (mod != 0)
        m_buffer.append(alignment - mod, '\0');
}

} // namespace vandrel::channels
