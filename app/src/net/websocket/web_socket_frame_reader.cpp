/*
 * Cuts the byte stream of a WebSocket server into frames and joins these into whole messages and
 * control events. feed() alternates between collecting a head, which startFrame() checks before a
 * payload byte is taken, and moving payload into a buffer until finishFrame() turns it into an
 * event. Control frames have a buffer of their own, so a ping between two fragments leaves the
 * half-built message alone. Partial heads and payloads stay in the members between calls, so the
 * stream may be split at any byte. A failure or a close frame stops the reading for good, since
 * nothing here resets either.
 */
#include "net/websocket/web_socket_frame_reader.h"

#include <QStringDecoder>

#include <algorithm>

namespace vandrel {

namespace {

constexpr quint8 kFinalBit = 0x80;
constexpr quint8 kReservedBits = 0x70;
constexpr quint8 kOpcodeBits = 0x0F;
constexpr quint8 kMaskBit = 0x80;
constexpr quint8 kLengthBits = 0x7F;

// The whole message as UTF-8, a byte order mark at its start kept as the character it is.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion runs as the result is assigned to the QString, so hasError() has an answer
    // only after this line. Stateless makes a character cut off at the very end an error too.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

WebSocketFrameReader::WebSocketFrameReader(qint64 maxMessageBytes)
    : m_maxMessageBytes(maxMessageBytes)
{
    Q_ASSERT(maxMessageBytes > 0);
}

bool WebSocketFrameReader::isValidCloseCode(int code)
{
    // 1004 is reserved, and 1005, 1006 and 1015 stand for what no frame can carry.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Needs the first two bytes in m_head. A length field of 126 adds two bytes of length and 127 adds
// eight, which gives heads of 4 and 10 bytes.
qsizetype WebSocketFrameReader::headLength() const
{
    const quint8 length = quint8(m_head.at(1)) & kLengthBits;
    return length == 126 ? 4 : length == 127 ? 10 : 2;
}

// Setting m_failure is what ends the loop in feed(). The unfinished message is dropped and its
// memory given back, while events completed earlier in the same call are still returned.
void WebSocketFrameReader::fail(QWebSocketProtocol::CloseCode code, const char* reason)
{
    m_failure = Failure{code, QString::fromLatin1(reason)};
    m_message.clear();
    m_message.squeeze();
    m_messageKind.reset();
}

// Checks the head just read and readies the payload; false when the frame breaks the protocol.
bool WebSocketFrameReader::startFrame()
{
    const quint8 first = quint8(m_head.at(0));
    const quint8 second = quint8(m_head.at(1));
    if (first & kReservedBits) {
        // No extension was agreed on, so nothing may set these.
        fail(QWebSocketProtocol::CloseCodeProtocolError, "reserved bits set");
        return false;
    }
    if (second & kMaskBit) {
        fail(QWebSocketProtocol::CloseCodeProtocolError, "masked frame from the server");
        return false;
    }
    m_final = (first & kFinalBit) != 0;
    const quint8 opcode = first & kOpcodeBits;
    quint64 length = second & kLengthBits;
    if (length == 126) {
        // The length is big-endian: bytes 0x01 0x00 give 256. Anything below 126 would have fitted
        // the seven-bit field, so it is refused.
        length = (quint64(quint8(m_head.at(2))) << 8) | quint8(m_head.at(3));
        if (length < 126) {
            fail(QWebSocketProtocol::CloseCodeProtocolError, "length not in its shortest form");
            return false;
        }
    } else if (length == 127) {
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | quint8(m_head.at(i));
        if (length >> 63) {
            fail(QWebSocketProtocol::CloseCodeProtocolError, "length with its highest bit set");
            return false;
        }
        if (length <= 0xFFFF) {
            fail(QWebSocketProtocol::CloseCodeProtocolError, "length not in its shortest form");
            return false;
        }
    }
    switch (opcode) {
    case quint8(Opcode::close):
    case quint8(Opcode::ping):
    case quint8(Opcode::pong):
        // Control frames must be final because they share m_final and m_opcode with the data
        // frames and are never joined: finishFrame() reports each by itself.
        if (!m_final || length > quint64(kMaxControlPayload)) {
            fail(QWebSocketProtocol::CloseCodeProtocolError, "control frame fragmented or too long");
            return false;
        }
        m_control.clear();
        break;
    case quint8(Opcode::continuation):
        if (!m_messageKind) {
            fail(QWebSocketProtocol::CloseCodeProtocolError, "continuation without a message");
            return false;
        }
        break;
    case quint8(Opcode::text):
    case quint8(Opcode::binary):
        if (m_messageKind) {
            fail(QWebSocketProtocol::CloseCodeProtocolError, "new message inside a fragmented one");
            return false;
        }
        // Kept apart from m_opcode, which later continuation and control frames overwrite;
        // finishFrame() needs the kind when the last fragment is in.
        m_messageKind = Opcode(opcode);
        break;
    default:
        fail(QWebSocketProtocol::CloseCodeProtocolError, "unknown opcode");
        return false;
    }
    m_opcode = Opcode(opcode);
    const bool data = opcode <= quint8(Opcode::binary);
    // Refused before any of the frame is held: the message's bytes so far and this frame's.
    if (data && length > quint64(m_maxMessageBytes - m_message.size())) {
        fail(QWebSocketProtocol::CloseCodeTooMuchData, "message too big");
        return false;
    }
    // Only a message that is complete in this frame has a known size. The check above keeps the
    // length within the bound before it is reserved.
    if (data && m_message.isEmpty() && m_final)
        m_message.reserve(qsizetype(length));
    m_remaining = length;
    m_inPayload = true;
    return true;
}

void WebSocketFrameReader::finishFrame(QList<Event>& events)
{
    m_inPayload = false;
    m_head.clear();
    switch (m_opcode) {
    case Opcode::ping:
    case Opcode::pong: {
        Event& event = events.emplace_back();
        event.kind = m_opcode == Opcode::ping ? Event::Kind::ping : Event::Kind::pong;
        event.data = m_control;
        return;
    }
    case Opcode::close: {
        // Built as a local and appended only after the code and reason have passed, so a broken
        // close frame leaves a failure and no event.
        Event event;
        event.kind = Event::Kind::close;
        if (m_control.size() == 1) {
            fail(QWebSocketProtocol::CloseCodeProtocolError, "close frame of one byte");
            return;
        }
        if (m_control.isEmpty()) {
            event.closeCode = QWebSocketProtocol::CloseCodeMissingStatusCode;
        } else {
            // The first two payload bytes are the code, high byte first: 0x03 0xE8 gives 3 * 256 +
            // 232 = 1000. The rest is the reason, which may be empty.
            const int code = (int(quint8(m_control.at(0))) << 8) | quint8(m_control.at(1));
            if (!isValidCloseCode(code)) {
                fail(QWebSocketProtocol::CloseCodeProtocolError, "invalid close code");
                return;
            }
            std::optional<QString> reason = decodeUtf8(m_control.sliced(2));
            if (!reason) {
                fail(QWebSocketProtocol::CloseCodeWrongDatatype, "close reason not UTF-8");
                return;
            }
            event.closeCode = code;
            event.closeReason = std::move(*reason);
        }
        m_closeReceived = true;
        events.append(std::move(event));
        return;
    }
    case Opcode::continuation:
    case Opcode::text:
    case Opcode::binary:
        break;
    }
    // A data frame that is not final only adds to m_message; the kind and bytes wait for the next
    // continuation.
    if (!m_final)
        return;
    Event& event = events.emplace_back();
    if (*m_messageKind == Opcode::text) {
        std::optional<QString> text = decodeUtf8(m_message);
        if (!text) {
            events.removeLast();
            fail(QWebSocketProtocol::CloseCodeWrongDatatype, "text message not UTF-8");
            return;
        }
        event.kind = Event::Kind::text;
        event.text = std::move(*text);
        m_message.clear();
    } else {
        event.kind = Event::Kind::binary;
        event.data = std::exchange(m_message, QByteArray());
    }
    // A message's buffer is not kept for the next one: a megabyte once is no reason to hold it.
    m_message = QByteArray();
    m_messageKind.reset();
}

QList<WebSocketFrameReader::Event> WebSocketFrameReader::feed(QByteArrayView bytes)
{
    QList<Event> events;
    while (!m_failure && !m_closeReceived) {
        if (!m_inPayload) {
            // The head: two bytes, then as many as its length field says.
            const qsizetype wanted = m_head.size() < 2 ? 2 : headLength();
            const qsizetype take = std::min(wanted - m_head.size(), bytes.size());
            m_head.append(bytes.first(take));
            bytes = bytes.sliced(take);
            if (m_head.size() < wanted)
                break;
            // With just two bytes the length field has only now become readable. Going round again
            // collects the extended length before startFrame() reads it.
            if (m_head.size() == 2 && headLength() > 2)
                continue;
            if (!startFrame())
                break;
        }
        // Also runs when no bytes are left, so a frame with an empty payload is finished as soon
        // as its head is complete. The minimum is taken unsigned and fits qsizetype, being no
        // larger than bytes.size().
        const qsizetype take = qsizetype(std::min(m_remaining, quint64(bytes.size())));
        QByteArray& target = m_opcode >= Opcode::close ? m_control : m_message;
        target.append(bytes.first(take));
        bytes = bytes.sliced(take);
        m_remaining -= quint64(take);
        if (m_remaining > 0)
            break;
        finishFrame(events);
    }
    return events;
}

} // namespace vandrel
