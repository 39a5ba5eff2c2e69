#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vandrel {

// Why a request to the document host ended without a usable answer.
class AssistantDocTransportError : public std::runtime_error {
public:
    enum class Kind {
        offline,     // socket error, time-out, a body cut short
        untrusted,   // the TLS handshake failed
        unavailable, // the transport is closed
        aborted,     // the caller aborted the request
    };
    explicit AssistantDocTransportError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Aborts whichever request of one download is running. Requests watch it from the moment they
// start, so an abort also lands while a response head is still awaited.
class AssistantDocAbortSignal : public QObject {
    Q_OBJECT
public:
    bool isAborted() const { return m_aborted; }
    // Emits aborted() the first time; later calls do nothing.
    void abort();

Q_SIGNALS:
    void aborted();

private:
    bool m_aborted = false;
};

// One GET whose head arrived; the body is pulled chunk by chunk.
class AssistantDocResponse {
public:
    virtual ~AssistantDocResponse() = default;

    virtual int status() const = 0;
    virtual std::optional<qint64> contentLength() const = 0;
    // The raw "Location" value, none when absent.
    virtual std::optional<QByteArray> location() const = 0;
    // The next piece of the body, none once it ended; raises AssistantDocTransportError.
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    // Ends the request at once. Never raises.
    virtual void abort() = 0;
    // Lets the connection go. Never raises.
    virtual void release() = 0;
};

class AssistantDocTransport {
public:
    virtual ~AssistantDocTransport() = default;
    // A GET of `url` that follows no redirect and sends no header of ours; raises
    // AssistantDocTransportError.
    virtual QCoro::Task<std::unique_ptr<AssistantDocResponse>>
    get(QUrl url, std::shared_ptr<AssistantDocAbortSignal> abort) = 0;
    virtual void close() = 0;
};

// The HTTP transport: a fresh network manager per request (no cookies, no cache, no
// credentials), no redirect followed. A download is a transfer, whose total deadline follows
// the document's size; its body may not exceed the largest document. Every time limit runs on
// the application clock.
class IoAssistantDocTransport final : public AssistantDocTransport {
public:
    // Connecting (the TLS handshake included), and then the wait for the response head.
    static constexpr std::chrono::milliseconds kConnectTimeout{20000};
    // A body that delivers nothing for this long is given up, so a stalled host cannot hold a
    // download (and the activity lease that holds back updates) for ever.
    static constexpr std::chrono::milliseconds kStallTimeout{60000};

    struct Options {
        // Overrides the TLS configuration (tests trust only their own CA through it).
        std::optional<QSslConfiguration> tls;
    };

    explicit IoAssistantDocTransport(Options options = {});

    QCoro::Task<std::unique_ptr<AssistantDocResponse>>
    get(QUrl url, std::shared_ptr<AssistantDocAbortSignal> abort) override;
    void close() override { m_closed = true; }
    bool isClosed() const { return m_closed; }

private:
    Options m_options;
    bool m_closed = false;
};

} // namespace vandrel
