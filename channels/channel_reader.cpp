/*
 * Decodes a message from front to back by moving a single cursor, m_pos, over a view of its bytes.
 * readValue reads a type byte and hands over to the code for that type; lists and maps call it
 * again for their elements with depth one higher. Bytes are consumed through take, which checks
 * the bounds, and malformed input leaves through fail as an exception. The cursor is not rewound
 * on failure. A caller that expects nothing further calls expectEnd after its last read.
 */
#include "channels/channel_reader.h"

#include "channels/channel_errors.h"
#include "channels/channel_type_byte.h"
#include "channels/channel_writer.h"

#include <QtEndian>

#include <cstring>

namespace vandrel::channels {

namespace {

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
        // These bounds apply to the first continuation byte only; later ones use 0x80 to 0xBF. ED
        // A0 80 fails at index 1, because ED lowers max to 0x9F.
        uchar min = 0x80;
        uchar max = 0xBF;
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
            // A sequence cut off by the end reports the index just past the text: E4 BD has size 2
            // and gives 2.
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

// Holds a view only, so the caller's bytes must stay alive and unchanged while the reader is in
// use.
ChannelReader::ChannelReader(QByteArrayView message) noexcept
    : m_message(message)
{
}

ChannelValue ChannelReader::readValue()
{
    return readValue(0);
}

quint8 ChannelReader::readByte()
{
    return quint8(*take(1));
}

void ChannelReader::expectEnd() const
{
    if (!atEnd())
        fail(m_pos, QStringLiteral("%1 trailing bytes after the last value").arg(remaining()));
}

ChannelValue ChannelReader::readValue(int depth)
{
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
        // Saved before readSize moves the cursor, so a length error points at the size field and
        // not past it.
        const qsizetype sizeAt = m_pos;
        return readString(sizeAt, readSize());
    }
    case ChannelTypeByte::Uint8List: {
        const qsizetype sizeAt = m_pos;
        const qsizetype size = readSize();
        if (size > remaining())
            fail(sizeAt, QStringLiteral("byte list of %1 bytes runs past the end").arg(size));
        // QByteArray copies the bytes, so the value does not depend on the message's lifetime.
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
        fail(typeAt, QStringLiteral("unknown type byte %1").arg(type));
    }
}

ChannelValue ChannelReader::readString(qsizetype sizeAt, qsizetype size)
{
    if (size > remaining())
        fail(sizeAt, QStringLiteral("text of %1 bytes runs past the end").arg(size));
    // The UTF-8 check counts from the start of the text: start 2 and index 3 give message offset
    // 5.
    const qsizetype start = m_pos;
    const char* data = take(size);
    const qsizetype invalid = firstInvalidUtf8(reinterpret_cast<const uchar*>(data), size);
    if (invalid >= 0)
        fail(start + invalid, QStringLiteral("text is not valid UTF-8"));
    return QString::fromUtf8(data, size);
}

ChannelValue ChannelReader::readList(qsizetype typeAt, int depth)
{
    // The outermost value has depth 0, so up to kMaxDepth containers may nest; this also bounds
    // the recursion of readValue.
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
    // An entry takes at least two bytes, one each for key and value: with 5 bytes left, 2 entries
    // may pass and 3 fail before anything is reserved.
    if (count > remaining() / 2)
        fail(sizeAt, QStringLiteral("map of %1 entries runs past the end").arg(count));
    ChannelMap::Entries entries;
    entries.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        // Separate statements fix the order; as arguments of one call, key and value could be read
        // in either order.
        ChannelValue key = readValue(depth + 1);
        ChannelValue value = readValue(depth + 1);
        entries.emplace_back(std::move(key), std::move(value));
    }
    return ChannelMap(std::move(entries));
}

ChannelValue ChannelReader::readTypedList(quint8 type, qsizetype sizeAt, qsizetype count)
{
    const int width = (type == ChannelTypeByte::Int32List || type == ChannelTypeByte::Float32List) ? 4 : 8;
    // Padding comes after the size and is consumed even for count 0. With the type at 0 and a
    // one-byte size at 1, 32-bit numbers start at 4.
    alignTo(width);
    if (count > remaining() / width)
        fail(sizeAt, QStringLiteral("number list of %1 values runs past the end").arg(count));
    // The result is an ordinary list, so the width of its numbers is not kept; floats widen to
    // double exactly.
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
    // Bytes FE 2C 01 mean 0x012C, that is 300; a first byte of 255 announces four size bytes.
    if (first == 254)
        return qFromLittleEndian<quint16>(take(2));
    return qsizetype(qFromLittleEndian<quint32>(take(4)));
}

qint32 ChannelReader::readInt32()
{
    return qFromLittleEndian<qint32>(take(4));
}

qint64 ChannelReader::readInt64()
{
    return qFromLittleEndian<qint64>(take(8));
}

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
    // Checked before the cursor moves. The reported offset is the message's end, so an empty
    // message fails at 0.
    if (count > remaining())
        fail(m_message.size(), QStringLiteral("message ends in the middle of a value"));
    const char* data = m_message.data() + m_pos;
    m_pos += count;
    return data;
}

void ChannelReader::alignTo(int alignment)
{
    // Alignment counts from the start of the message, not from a memory address: at position 9
    // with alignment 8, 7 bytes are skipped and their content is not checked.
    const qsizetype mod = m_pos % alignment;
    if (mod != 0)
        take(alignment - mod);
}

void ChannelReader::fail(qsizetype offset, const QString& reason) const
{
    throw ChannelDecodeError(offset, reason);
}

} // namespace vandrel::channels
