#pragma once

#include "channels/channel_value.h"

#include <QByteArray>

namespace vandrel::channels {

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

} // namespace vandrel::channels
