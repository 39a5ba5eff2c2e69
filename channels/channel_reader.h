#pragma once

#include "channels/channel_value.h"

#include <QByteArrayView>

namespace vandrel::channels {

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
