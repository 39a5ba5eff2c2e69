/*
 * Turns a ChannelValue into the bytes of the standard message codec and back. Writer and reader
 * both recurse through a private overload that carries the nesting depth, and both handle a type
 * byte first, then the size, padding or payload which that type asks for. The writer grows one
 * buffer, while the reader moves one position forward over a view, so the order of calls is the
 * format itself and must match on both sides. Every read goes through take(), which checks the
 * bounds, and failures leave as exceptions, not as partial results.
 */
#include "channels/standard_message_codec.h"

#include "channels/channel_errors.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace vandrel::channels {

namespace {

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
    // The writer emits none of the typed number lists (9, 10, 11 and 14). The reader accepts them
    // but returns an ordinary list, so encoding the result again gives type 12.
    static constexpr quint8 Int32List = 9;
    static constexpr quint8 Int64List = 10;
    static constexpr quint8 Float64List = 11;
    static constexpr quint8 List = 12;
    static constexpr quint8 Map = 13;
    static constexpr quint8 Float32List = 14;
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF). Returns the index
// of the first byte that breaks a rule, or -1 when the text is valid.
qsizetype firstInvalidUtf8(const uchar* data, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        const uchar lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        // Some leads narrow the range of the first continuation byte only; later ones may be
        // anything from 0x80 to 0xBF. For E0 80 80 min becomes 0xA0, so index 1 is returned.
        uchar min = 0x80;
        uchar max = 0xBF;
        // 0xC0 and 0xC1 could only start overlong forms, so they reach the last branch, as do
        // stray continuation bytes and leads above 0xF4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                min = 0xA0; // overlong
            else if (lead == 0xED)
                max = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                min = 0x90; // overlong
            else if (lead == 0xF4)
                max = 0x8F; // past U+10FFFF
        } else {
            return i;
        }
        for (int k = 1; k <= extra; ++k) {
            // Text that stops inside a sequence yields its own length, one past the last byte: 2
            // for the two bytes E2 82.
            if (i + k >= size)
                return i + k;
            const uchar next = data[i + k];
            const uchar low = k == 1 ? min : 0x80;
            const uchar high = k == 1 ? max : 0xBF;
            if (next < low || next > high)
                return i + k;
        }
        i += extra + 1;
    }
    return -1;
}

} // namespace

QByteArray StandardMessageCodec::encode(const ChannelValue& value)
{
    ChannelWriter writer;
    writer.writeValue(value);
    return writer.take();
}

ChannelValue StandardMessageCodec::decode(QByteArrayView message)
{
    ChannelReader reader(message);
    ChannelValue value = reader.readValue();
    reader.expectEnd();
    return value;
}

ChannelWriter::ChannelWriter(qsizetype reserve) { m_buffer.reserve(reserve); }

void ChannelWriter::writeValue(const ChannelValue& value) { writeValue(value, 0); }

void ChannelWriter::writeByte(quint8 byte) { m_buffer.append(char(byte)); }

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
        // The narrower form is used where it fits: 2147483647 goes out as type 3 with 4 bytes,
        // 2147483648 as type 4 with 8. Neither is padded, unlike a double.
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
        // The padding sits between type byte and number. A double that opens a message has its
        // type at 0, seven zero bytes, then its value at 8 to 15.
        alignTo(8);
        writeDouble(value.toDouble());
        return;
    case ChannelValue::Type::String: {
        const QByteArray utf8 = value.toString().toUtf8();
        writeByte(ChannelTypeByte::String);
        // The size counts UTF-8 bytes, not QString's UTF-16 units: "é" is one unit but goes out as
        // 07 02 C3 A9.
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
        // The outermost container has depth 0, so 64 levels pass and the 65th throws; plain values
        // inside the 64th are still written. This also bounds the recursion.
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
        // Key and value alternate without any separator, and readMap() depends on that order.
        for (const auto& [key, item] : map) {
            writeValue(key, depth + 1);
            writeValue(item, depth + 1);
        }
        return;
    }
    }
}

void ChannelWriter::writeSize(qsizetype size)
{
    // A first byte of 254 or 255 announces a 2-byte or 4-byte size, so one byte alone reaches only
    // 253. 254 becomes FE FE 00, 300 becomes FE 2C 01, and 65536 becomes FF 00 00 01 00.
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

void ChannelWriter::writeInt64(qint64 value)
{
    uchar raw[8];
    qToLittleEndian(value, raw);
    writeRaw(reinterpret_cast<const char*>(raw), 8);
}

void ChannelWriter::writeDouble(double value)
{
    quint64 bits;
    // Copying the bits lets the byte order be set on an integer and keeps the exact pattern,
    // including the sign of zero.
    std::memcpy(&bits, &value, sizeof bits);
    uchar raw[8];
    qToLittleEndian(bits, raw);
    writeRaw(reinterpret_cast<const char*>(raw), 8);
}

void ChannelWriter::writeRaw(const char* data, qsizetype size) { m_buffer.append(data, size); }

void ChannelWriter::alignTo(int alignment)
{
    // A buffer already on the boundary gets nothing. With 9 bytes and an alignment of 8, mod is 1
    // and 7 zeros follow.
    const qsizetype mod = m_buffer.size() % alignment;
    if (mod != 0)
        m_buffer.append(alignment - mod, '\0');
}

// Keeps only a view, so the bytes behind it must outlive the reader.
ChannelReader::ChannelReader(QByteArrayView message) noexcept
    : m_message(message)
{
}

ChannelValue ChannelReader::readValue() { return readValue(0); }

quint8 ChannelReader::readByte() { return quint8(*take(1)); }

void ChannelReader::expectEnd() const
{
    if (!atEnd())
        fail(m_pos, QStringLiteral("%1 trailing bytes after the last value").arg(remaining()));
}

ChannelValue ChannelReader::readValue(int depth)
{
    // Kept before readByte() moves on, so an unknown type or too deep nesting is reported at the
    // type byte itself.
    const qsizetype typeAt = m_pos;
    const quint8 type = readByte();
    switch (type) {
    case ChannelTypeByte::Null:
        return {};
    case ChannelTypeByte::True:
        return true;
    case ChannelTypeByte::False:
        return false;
    case ChannelTypeByte::Int32:
        return readInt32();
    case ChannelTypeByte::Int64:
        return readInt64();
    case ChannelTypeByte::Float64:
        alignTo(8);
        return readDouble();
    case ChannelTypeByte::String: {
        // Taken before readSize() advances, so that a size too large for the message is reported
        // where the size starts.
        const qsizetype sizeAt = m_pos;
        return readString(sizeAt, readSize());
    }
    case ChannelTypeByte::Uint8List: {
        const qsizetype sizeAt = m_pos;
        const qsizetype size = readSize();
        if (size > remaining())
            fail(sizeAt, QStringLiteral("byte list of %1 bytes runs past the end").arg(size));
        // This constructor copies, so the value does not depend on the message's buffer.
        return ChannelValue(QByteArray(take(size), size));
    }
    case ChannelTypeByte::Int32List:
    case ChannelTypeByte::Int64List:
    case ChannelTypeByte::Float64List:
    case ChannelTypeByte::Float32List: {
        const qsizetype sizeAt = m_pos;
        return readTypedList(type, sizeAt, readSize());
    }
    case ChannelTypeByte::List:
        return readList(typeAt, depth);
    case ChannelTypeByte::Map:
        return readMap(typeAt, depth);
    default:
        // Type byte 5 has no constant and lands here, as does anything above 14. fail() does not
        // return, so no value is needed after the switch.
        fail(typeAt, QStringLiteral("unknown type byte %1").arg(type));
    }
}

ChannelValue ChannelReader::readString(qsizetype sizeAt, qsizetype size)
{
    if (size > remaining())
        fail(sizeAt, QStringLiteral("text of %1 bytes runs past the end").arg(size));
    const qsizetype start = m_pos;
    const char* data = take(size);
    // Checked before converting, because fromUtf8() replaces bad sequences instead of reporting
    // them. The index counts from the start of the text, hence start + invalid for the offset in
    // the message.
    const qsizetype invalid = firstInvalidUtf8(reinterpret_cast<const uchar*>(data), size);
    if (invalid >= 0)
        fail(start + invalid, QStringLiteral("text is not valid UTF-8"));
    return QString::fromUtf8(data, size);
}

ChannelValue ChannelReader::readList(qsizetype typeAt, int depth)
{
    if (depth >= ChannelWriter::kMaxDepth)
        fail(typeAt, QStringLiteral("lists and maps nested deeper than %1").arg(ChannelWriter::kMaxDepth));
    const qsizetype sizeAt = m_pos;
    const qsizetype count = readSize();
    // Every element takes at least one byte: checking first keeps a forged count from
    // reserving gigabytes.
    if (count > remaining())
        fail(sizeAt, QStringLiteral("list of %1 values runs past the end").arg(count));
    ChannelValue::List list;
    list.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        list.push_back(readValue(depth + 1));
    return list;
}

ChannelValue ChannelReader::readMap(qsizetype typeAt, int depth)
{
    if (depth >= ChannelWriter::kMaxDepth)
        fail(typeAt, QStringLiteral("lists and maps nested deeper than %1").arg(ChannelWriter::kMaxDepth));
    const qsizetype sizeAt = m_pos;
    const qsizetype count = readSize();
    // An entry needs at least one byte for its key and one for its value: with 7 bytes left, a
    // count of 4 is refused before any memory is reserved.
    if (count > remaining() / 2)
        fail(sizeAt, QStringLiteral("map of %1 entries runs past the end").arg(count));
    ChannelMap::Entries entries;
    entries.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        ChannelValue key = readValue(depth + 1);
        ChannelValue value = readValue(depth + 1);
        entries.emplace_back(std::move(key), std::move(value));
    }
    return ChannelMap(std::move(entries));
}

ChannelValue ChannelReader::readTypedList(quint8 type, qsizetype sizeAt, qsizetype count)
{
    const int width = (type == ChannelTypeByte::Int32List || type == ChannelTypeByte::Float32List) ? 4 : 8;
    // Padding follows the size and is consumed even for an empty list. An Int64List that opens a
    // message has its type at 0, a one-byte size at 1 and its numbers from 8.
    alignTo(width);
    // Dividing the bytes left avoids a product of count and width that could overflow. With 20
    // bytes left and a width of 8, at most 2 numbers fit.
    if (count > remaining() / width)
        fail(sizeAt, QStringLiteral("number list of %1 values runs past the end").arg(count));
    ChannelValue::List list;
    list.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        switch (type) {
        case ChannelTypeByte::Int32List:
            list.emplace_back(readInt32());
            break;
        case ChannelTypeByte::Int64List:
            list.emplace_back(readInt64());
            break;
        case ChannelTypeByte::Float64List:
            list.emplace_back(readDouble());
            break;
        default:
            // Only Float32List gets here; a double holds every float value exactly.
            list.emplace_back(double(readFloat()));
            break;
        }
    }
    return list;
}

qsizetype ChannelReader::readSize()
{
    const quint8 first = readByte();
    if (first < 254)
        return first;
    // Mirrors writeSize(), but a longer form than needed is accepted too: FE 05 00 reads as 5.
    if (first == 254)
        return qFromLittleEndian<quint16>(take(2));
    return qsizetype(qFromLittleEndian<quint32>(take(4)));
}

qint32 ChannelReader::readInt32() { return qFromLittleEndian<qint32>(take(4)); }

qint64 ChannelReader::readInt64() { return qFromLittleEndian<qint64>(take(8)); }

double ChannelReader::readDouble()
{
    const quint64 bits = qFromLittleEndian<quint64>(take(8));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float ChannelReader::readFloat()
{
    const quint32 bits = qFromLittleEndian<quint32>(take(4));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const char* ChannelReader::take(qsizetype count)
{
    // The position moves only after this check. The error carries the message's end as its offset,
    // so callers that want to point at a size field compare with remaining() first.
    if (count > remaining())
        fail(m_message.size(), QStringLiteral("message ends in the middle of a value"));
    const char* data = m_message.data() + m_pos;
    m_pos += count;
    return data;
}

void ChannelReader::alignTo(int alignment)
{
    // Skips what the writer's alignTo() added, without looking at the skipped bytes; a message
    // that ends inside the padding throws through take().
    const qsizetype mod = m_pos % alignment;
    if (mod != 0)
        take(alignment - mod);
}

void ChannelReader::fail(qsizetype offset, const QString& reason) const
{
    throw ChannelDecodeError(offset, reason);
}

} // namespace vandrel::channels
