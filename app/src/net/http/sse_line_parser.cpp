/*
 * Turns the bytes of an event stream into events. feed gathers a line byte by byte, and endLine
 * decodes it, then records a field or, on an empty line, dispatches what was gathered. fail sets a
 * flag that feed checks, so events completed earlier in the failing call are dropped too.
 */
#include "net/http/sse_line_parser.h"

#include "net/http/network_reply.h"

namespace vandrel {

QList<SseEvent> SseLineParser::feed(QByteArrayView bytes)
{
    QList<SseEvent> events;
    for (const char byte : bytes) {
        if (m_failed)
            return {};
        // The carriage return has already ended the line. Without this skip, the line feed of
        // "\r\n" would count as an empty line and dispatch too early.
        if (m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            if (byte == '\n')
                continue;
        }
        if (byte == '\r') {
            m_afterCarriageReturn = true;
            endLine(events);
        } else if (byte == '\n') {
            endLine(events);
        } else {
            m_line.append(byte);
            if (m_line.size() > kMaxEventBytes)
                fail();
        }
    }
    if (m_failed)
        return {};
    return events;
}

void SseLineParser::endLine(QList<SseEvent>& events)
{
    const std::optional<QString> decoded = strictUtf8(m_line);
    m_line.clear();
    if (!decoded) {
        fail();
        return;
    }
    const QString& line = *decoded;
    if (line.isEmpty()) {
        if (!m_dataLines.isEmpty())
            events.append(SseEvent{m_eventName.value_or(QStringLiteral("message")), m_dataLines.join(u'\n')});
        m_eventName.reset();
        m_dataLines.clear();
        m_dataBytes = 0;
        return;
    }
    if (line.startsWith(u':'))
        return;
    const qsizetype colon = line.indexOf(u':');
    const QString field = colon < 0 ? line : line.left(colon);
    QString value = colon < 0 ? QString() : line.mid(colon + 1);
    if (value.startsWith(u' '))
        value.remove(0, 1);
    if (field == u"event") {
        m_eventName = value;
    } else if (field == u"data") {
        // The extra 1 counts the joining line feed, so even empty data lines use up the limit.
        m_dataBytes += value.size() + 1;
        if (m_dataBytes > kMaxEventBytes) {
            fail();
            return;
        }
        m_dataLines.append(value);
    }
}

void SseLineParser::fail()
{
    m_failed = true;
    m_line.clear();
    m_dataLines.clear();
    m_eventName.reset();
}

} // namespace vandrel
