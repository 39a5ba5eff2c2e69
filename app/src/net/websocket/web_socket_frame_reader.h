#pragma once

// The frames a WebSocket server sends, read into whole messages. Qt's own socket decodes each
// frame of a text message as UTF-8 by itself and closes the connection (1007) when a frame ends
// inside a character, which a server is free to do: a Chinese message of a megabyte, cut at Qt's
// usual 512 KiB by a Qt server, never arrived. Here a text message is checked as UTF-8 once it is
// whole, the way the protocol asks.
//
// The reader keeps no more than one message and the head of the frame it is reading: payload
// bytes go straight to the message as they come, so a message costs its size once however it is
// cut, and a message over the bound is refused at the head of the frame that would pass it,
// before any of that frame is held.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QWebSocketProtocol>

#include <optional>

namespace vandrel {

class WebSocketFrameReader {
public:
    struct Event {
        enum class Kind { text, binary, ping, pong, close };
        Kind kind = Kind::text;
        QString text;
        // A binary message, or a ping's or pong's payload.
        QByteArray data;
        // A close frame: its code (CloseCodeMissingStatusCode when it had none) and reason. An
        // int, not a CloseCode: a server may close with any code from 3000 to 4999, which Qt's
        // enumeration does not hold.
        int closeCode = QWebSocketProtocol::CloseCodeNormal;
        QString closeReason;
    };

    // Why the server broke the protocol: the code and reason this side closes with.
    struct Failure {
        QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeProtocolError;
        QString reason;
    };

    // The longest payload of a close, ping or pong frame.
    static constexpr qsizetype kMaxControlPayload = 125;

    explicit WebSocketFrameReader(qint64 maxMessageBytes);

    // Reads `bytes`, the next ones from the connection, and gives the messages and control
    // frames they complete, in order. After a failure, or once a close frame came, nothing more
    // is read.
    QList<Event> feed(QByteArrayView bytes);

    const std::optional<Failure>& failure() const { return m_failure; }
    bool closeReceived() const { return m_closeReceived; }
    qint64 maxMessageBytes() const { return m_maxMessageBytes; }

    // Whether a close frame may carry `code`.
    static bool isValidCloseCode(int code);

private:
    enum class Opcode : quint8 {
        continuation = 0x0,
        text = 0x1,
        binary = 0x2,
        close = 0x8,
        ping = 0x9,
        pong = 0xA
    };

    // How many bytes of head the frame has, once its first two are known.
    qsizetype headLength() const;
    bool startFrame();
    void finishFrame(QList<Event>& events);
    void fail(QWebSocketProtocol::CloseCode code, const char* reason);

    qint64 m_maxMessageBytes;
    // The head of the frame being read (2 to 10 bytes; a server never masks).
    QByteArray m_head;
    bool m_inPayload = false;
    bool m_final = false;
    Opcode m_opcode = Opcode::continuation;
    quint64 m_remaining = 0;
    // The message being put together: its kind and its bytes so far.
    std::optional<Opcode> m_messageKind;
    QByteArray m_message;
    // The payload of the control frame being read (125 bytes at most).
    QByteArray m_control;
    std::optional<Failure> m_failure;
    bool m_closeReceived = false;
};

} // namespace vandrel
