#pragma once

#include "channels/channel_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The standard message codec and the two halves of its byte format: the writer that appends
// values to a message and the reader that takes them back out. The method codec builds its
// calls and envelopes from the same writer and reader.
namespace vandrel::channels {

// The standard message codec: one value per message, little-endian.
class StandardMessageCodec {
public:
    // Throws ChannelEncodeError for a value the format cannot carry.
    static QByteArray encode(const ChannelValue& value);
    // The message must hold exactly one value; anything else throws ChannelDecodeError.
    static ChannelValue decode(QByteArrayView message);
};

// Appends values in the standard codec's byte format to one growing message. Float alignment
// is counted from the start of that message, which is why a method call writes its name and
// its arguments through one writer.
class ChannelWriter {
public:
    // Nesting of lists and maps beyond this is refused, here and by the reader alike.
    static constexpr int kMaxDepth = 64;

    explicit ChannelWriter(qsizetype reserve = 64);

    // Throws ChannelEncodeError for a size past 32 bits or nesting deeper than kMaxDepth.
    void writeValue(const ChannelValue& value);
    void writeByte(quint8 byte);

    const QByteArray& bytes() const noexcept { return m_buffer; }
    QByteArray take() { return std::move(m_buffer); }

private:
    void writeValue(const ChannelValue& value, int depth);
    void writeSize(qsizetype size);
    void writeInt32(qint32 value);
    void writeInt64(qint64 value);
    void writeDouble(double value);
    void writeRaw(const char* data, qsizetype size);
    void alignTo(int alignment);

    QByteArray m_buffer;
};

// Reads values of the standard codec from one message, front to back. Every read is bounds
// checked: broken bytes throw ChannelDecodeError with the offset in the whole message and
// never read outside it.
class ChannelReader {
public:
    explicit ChannelReader(QByteArrayView message) noexcept;

    ChannelValue readValue();
    quint8 readByte();

    qsizetype position() const noexcept { return m_pos; }
    bool atEnd() const noexcept { return m_pos >= m_message.size(); }
    // Throws when bytes are left after the last value of the message.
    void expectEnd() const;

private:
    ChannelValue readValue(int depth);
    ChannelValue readString(qsizetype sizeAt, qsizetype size);
    ChannelValue readList(qsizetype typeAt, int depth);
    ChannelValue readMap(qsizetype typeAt, int depth);
    ChannelValue readTypedList(quint8 type, qsizetype sizeAt, qsizetype size);
    qsizetype readSize();
    qint32 readInt32();
    qint64 readInt64();
    double readDouble();
    float readFloat();
    const char* take(qsizetype count);
    void alignTo(int alignment);
    qsizetype remaining() const noexcept { return m_message.size() - m_pos; }
    [[noreturn]] void fail(qsizetype offset, const QString& reason) const;

    QByteArrayView m_message;
    qsizetype m_pos = 0;
};

} // namespace vandrel::channels
