#pragma once

#include "net/http/network_reply.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace vandrel {

class Timer;

// One wait for an exchange or a streamed body to move: fires its signal at most once, so a
// coroutine resumed by the first move never meets a second one queued behind it (a body can
// make progress several times in one turn of the event loop).
class HttpExchangeWake : public QObject {
    Q_OBJECT
public:
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        Q_EMIT woke();
    }

Q_SIGNALS:
    void woke();

private:
    bool m_fired = false;
};

// The limits one HTTP exchange runs under. There are three kinds, and each asks for all of its
// limits up front, so no client can leave one out: an exchange answered by a whole reply ends
// by its total deadline whatever the server does; a transfer (a file going up or coming down)
// ends by a total that follows its size: the connect and head limits, then the time its bytes
// take at the slowest mean rate a transfer may keep (kTransferMinimumRate, after a floor),
// reckoned from the reply's declared length once the head states one and from the request
// body and the body bound before; an event stream has no total of its own (the turn it
// answers has one) and lasts as long as its bytes keep moving. All stop at a body silence and a
// body size, so a server that trickles a byte at a time cannot hold any of them for ever. The
// phases of an exchange follow one another:
//   connect  from the start until the connection stands and the request begins to go out;
//   (the request body going out: silence)
//   head     from the end of the request until the reply head;
//   body     from the head until the end of the body (silence throughout).
class HttpLimits {
public:
    using Duration = std::chrono::milliseconds;

    // The slowest mean rate a transfer may keep, in bytes a second, and the time it gets on top
    // of what its bytes take at that rate.
    static constexpr qint64 kTransferMinimumRate = 16 * 1024;
    static constexpr Duration kTransferFloor{120000};

    static HttpLimits exchange(Duration total, Duration silence, qint64 maxBodyBytes);
    static HttpLimits transfer(Duration connect, Duration head, Duration silence, qint64 maxBodyBytes);
    static HttpLimits stream(Duration connect, Duration head, Duration silence, qint64 maxBodyBytes);

    HttpLimits& connectWithin(Duration limit);
    HttpLimits& headWithin(Duration limit);
    HttpLimits& bodyWithin(Duration limit);

    std::optional<Duration> connect() const { return m_connect; }
    std::optional<Duration> head() const { return m_head; }
    std::optional<Duration> body() const { return m_body; }
    // The longest a started exchange may move no byte: a request body the network stops taking,
    // or a reply body that stops coming after its head. The wait for the head is the head
    // limit's (and the total's), since a server may think before it answers.
    Duration silence() const { return m_silence; }
    // An exchange's fixed total; none for a transfer and a stream.
    std::optional<Duration> total() const { return m_total; }
    bool isTransfer() const { return m_transfer; }
    // What a transfer of `bytes` may take past its head: the floor and the bytes at the minimum
    // rate.
    static Duration transferTime(qint64 bytes);
    // The most body bytes the reply may bring; a longer one is aborted as it arrives.
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }

private:
    HttpLimits(std::optional<Duration> total, Duration silence, qint64 maxBodyBytes);

    std::optional<Duration> m_connect;
    std::optional<Duration> m_head;
    std::optional<Duration> m_body;
    Duration m_silence;
    std::optional<Duration> m_total;
    qint64 m_maxBodyBytes;
    bool m_transfer = false;
};

// The connections an owner's exchanges share (one network manager per owning client, or per
// call where a service wants a fresh connection each time). It sends nothing itself: a request
// goes out only as an HttpExchange, which keeps the network alive until it ends, so an owner
// may let go of it while its calls still run. The manager goes with deleteLater, never inside
// its own signals.
class HttpNetwork {
public:
    static std::shared_ptr<HttpNetwork> create();
    ~HttpNetwork();
    HttpNetwork(const HttpNetwork&) = delete;
    HttpNetwork& operator=(const HttpNetwork&) = delete;

private:
    friend class HttpExchange;
    HttpNetwork();

    std::unique_ptr<QNetworkAccessManager, DeleteLater> m_manager;
};

// One HTTP exchange of the application: the only way a client sends a request. It owns the
// reply and aborts it when a limit of its HttpLimits passes (expired() names it), follows no
// redirect and keeps no cookie. A request whose method is not safe to repeat (anything but GET,
// HEAD and OPTIONS) goes out with a body that refuses to rewind, so Qt's own resend after a
// connection reset fails the exchange instead of delivering the request twice.
//
// The body is read by the caller: whole through readAll(), piece by piece through nextChunk(),
// or straight from reply() on its signals (progressed() tells of every move). Released with
// deleteLater (a limit may end the reply inside a signal), which aborts a reply still running.
class HttpExchange final : public QObject {
    Q_OBJECT
public:
    enum class Limit { connect, head, body, silence, total, size };
    using Ptr = std::unique_ptr<HttpExchange, DeleteLater>;

    // A request without a body (a safe method such as GET, or a POST that states an empty one).
    static Ptr start(std::shared_ptr<HttpNetwork> network, const QByteArray& method, QNetworkRequest request,
                     HttpLimits limits);
    static Ptr start(std::shared_ptr<HttpNetwork> network, const QByteArray& method, QNetworkRequest request,
                     QByteArray body, HttpLimits limits);
    // A body of `length` bytes read from `body` as the network asks for them; `body` must stay
    // open while the exchange runs.
    static Ptr start(std::shared_ptr<HttpNetwork> network, const QByteArray& method, QNetworkRequest request,
                     QIODevice* body, qint64 length, HttpLimits limits);

    ~HttpExchange() override;

    // Null once the reply is gone.
    QNetworkReply* reply() const { return m_reply.data(); }
    const HttpLimits& limits() const { return m_limits; }

    bool isFinished() const;
    bool hasHead() const { return m_head; }
    // The connection stood and the request began to go out (a TLS session, a request byte, or
    // an answer counts).
    bool isConnected() const { return m_connected; }
    // The whole request went out (or an answer came before it had).
    bool isRequestSent() const { return m_requestSent; }
    // The limit that ended the exchange; none while it runs, and when it ended otherwise.
    std::optional<Limit> expired() const { return m_expired; }
    bool wasAborted() const { return m_aborted; }
    // The reply's HTTP status; none before the head.
    std::optional<int> status() const;
    // The reply ended with a status and its whole body, within every limit.
    bool replied() const;
    // Why the exchange ended without a whole reply, safe for logs: "TimeoutError" for an
    // expired limit, "ReplyTooLargeError" for the size, else the network error's name.
    QString failureName() const;

    // Ends the exchange at once; a reply still running finishes as cancelled.
    void abort();

    // Completes once the head arrived or the exchange ended.
    QCoro::Task<> waitForHead();
    // Completes once the exchange ended.
    QCoro::Task<> waitForEnd();
    // The rest of the body, read until the exchange ends. Whole only when replied().
    QCoro::Task<QByteArray> readAll();
    // The next piece of the body, at most `maxBytes`; none once the exchange ended and every
    // byte was read (replied() tells whether the body is whole).
    QCoro::Task<std::optional<QByteArray>> nextChunk(qint64 maxBytes);

    static const char* limitName(Limit limit);

Q_SIGNALS:
    // The head arrived, body bytes arrived, or the exchange ended.
    void progressed();

private:
    HttpExchange(std::shared_ptr<HttpNetwork> network, QNetworkReply* reply, HttpLimits limits);

    static Ptr launch(std::shared_ptr<HttpNetwork> network, const QByteArray& method, QNetworkRequest request,
                      QIODevice* body, qint64 length, std::optional<QByteArray> bytes, HttpLimits limits);
    void arm();
    void expire(Limit limit);
    void onConnected();
    void onRequestSent();
    void onRequestComplete();
    void onHead();
    void onBodyMoved();
    void onUploadProgress(qint64 sent, qint64 total);
    void onDownloadProgress(qint64 received);
    void onFinished();
    void startTimer(Timer* timer, std::optional<HttpLimits::Duration> limit);
    // Brings a transfer's deadline forward to what the body its head declares takes.
    void shortenTransferToDeclaredLength();
    QCoro::Task<> waitForProgress();
    // Reads up to `maxBytes` of the body (all of it for -1) and counts them against the bound.
    QByteArray take(qint64 maxBytes);

    std::shared_ptr<HttpNetwork> m_network;
    QPointer<QNetworkReply> m_reply;
    HttpLimits m_limits;
    std::unique_ptr<Timer> m_phase;
    std::unique_ptr<Timer> m_silence;
    std::unique_ptr<Timer> m_total;
    // A transfer's deadline on the clock (ms since the epoch), which the reply's declared length
    // may bring forward but never put back.
    std::optional<qint64> m_transferDeadlineMs;
    std::optional<Limit> m_expired;
    qint64 m_requestBodyBytes = 0;
    qint64 m_bodyTaken = 0;
    bool m_connected = false;
    bool m_requestSent = false;
    bool m_head = false;
    bool m_finished = false;
    bool m_aborted = false;
};

} // namespace vandrel
