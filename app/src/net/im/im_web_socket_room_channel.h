#pragma once

#include "net/im/im_room_channel.h"
#include "records/im/im_errors.h"
#include "records/im/im_live_frames.h"
#include "records/im/im_message.h"

#include <QPointer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace vandrel {

class Timer;
class WebSocketClient;

// The WebSocket room channel. Before every connection it fetches a short-lived ticket, then
// opens "<base>/ws?ticket=..&resume_from_seq=..", resuming after the highest room sequence
// number it has delivered. A failed or ended connection is retried after 1 s, doubling to
// 30 s; a frame resets the wait. A ticket refused because the session is invalid or the
// user is no longer a member stops the channel for good (onFatal).
//
// Every socket and ticket callback carries the number of its connection attempt and is
// ignored once a newer attempt has started. Nothing thrown in a callback reaches Qt: a frame
// that cannot be decoded is logged and dropped, and the room's own callbacks run guarded.
//
// Frames are decoded on the thread pool (a megabyte of JSON would hold the window), one batch
// at a time and delivered in the order they arrived, so a small frame never overtakes a big
// one before it. A frame whose connection has ended, or whose channel was closed, by the time
// its decode is done is dropped: the resume point counts only delivered messages, so the next
// connection brings it again.
class ImWebSocketRoomChannel final : public ImRoomChannel {
    Q_OBJECT
public:
    using TicketFetcher = std::function<QCoro::Task<ImWsTicket>(QString roomId)>;
    using MessageHandler = std::function<void(const ImMessage&)>;
    using FatalHandler = std::function<void(ImErrorKind)>;
    using Headers = QList<std::pair<QString, QString>>;

    // The largest frame the server may send: one room message, or a room brief. A message's
    // text, its file content (4 KiB at most) and its small projections stay far below this;
    // anything larger is a broken or hostile server, and the socket closes with 1009.
    static constexpr qint64 kMaxIncomingMessageBytes = 1024 * 1024;

    struct Settings {
        QString baseUrl;
        QString roomId;
        qint64 resumeFromSeq = 0;
        // The X-Room-* headers; the ticket in the address is the credential.
        Headers headers;
        std::chrono::milliseconds initialBackoff{1000};
        std::chrono::milliseconds maxBackoff{30000};
        std::chrono::milliseconds pingInterval{30000};
        std::chrono::milliseconds connectTimeout{15000};
        // Tests only: runs on the pool before each batch of frames is decoded, so a test can
        // hold a decode while it closes the channel.
        std::function<void()> beforeDecode;
    };

    // Starts the first connection attempt at once.
    ImWebSocketRoomChannel(Settings settings, TicketFetcher fetchTicket, MessageHandler onMessage,
                           FatalHandler onFatal, QObject* parent = nullptr);
    ~ImWebSocketRoomChannel() override;

    // "<scheme ws|wss>://<base host><base path>/ws?ticket=<ticket>&resume_from_seq=<seq>".
    static QUrl wsUrlFor(const QString& baseUrl, const QString& ticket, qint64 resumeFromSeq);

    bool connected() const override { return m_connected; }
    bool send(const QString& text, const QString& corrId, const QList<ImMention>& mentions,
              const std::optional<QString>& msgType, std::optional<qint64> replyToMsgId) override;
    bool ack(qint64 upToSeq) override;
    QCoro::Task<> close() override;

    qint64 resumeFromSeq() const { return m_resumeFromSeq; }
    bool isFatal() const { return m_fatal; }

private:
    void open();
    QCoro::Task<> fetchTicketAndConnect(int attempt);
    void connectSocket(int attempt, const QString& ticket);
    void ticketFailed(int attempt, ImErrorKind kind);
    void scheduleReconnect(bool rateLimited = false);
    void socketReady(int attempt);
    void socketDown(int attempt);
    void frameArrived(int attempt, const QString* text);
    QCoro::Task<> decodeArrivedFrames();
    void deliver(const ImMessage& message);
    void pingDue(int attempt);
    void setConnected(bool value);
    void dropSocket();
    bool write(const Json& frame);

    Settings m_settings;
    TicketFetcher m_fetchTicket;
    MessageHandler m_onMessage;
    FatalHandler m_onFatal;
    qint64 m_resumeFromSeq;
    bool m_connected = false;
    bool m_closed = false;
    bool m_fatal = false;
    QPointer<WebSocketClient> m_socket;
    std::unique_ptr<Timer> m_reconnectTimer;
    std::unique_ptr<Timer> m_handshakeTimer;
    std::unique_ptr<Timer> m_pingTimer;
    bool m_awaitingPong = false;
    std::chrono::milliseconds m_backoff;
    int m_attempt = 0;
    // Frames arrived and not yet handed to the decoder, each with its connection attempt.
    std::deque<std::pair<int, QString>> m_arrived;
    bool m_decoding = false;
};

} // namespace vandrel
