#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "net/http/http_exchange.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace vandrel {

// A call of the shop-diary assistant API that got no HTTP answer. `failure` is the transport's
// error name, never a URL (the URLs carry the session ids).
class DovettaTransportException : public std::exception {
public:
    enum class Kind { timeout, failed };

    DovettaTransportException(Kind kind, QString failure);
    Kind kind() const { return m_kind; }
    const QString& failure() const { return m_failure; }
    const char* what() const noexcept override;

private:
    Kind m_kind;
    QString m_failure;
    QByteArray m_what;
};

// The body of an open event stream. Nothing is delivered before start(), so the reader can
// wire itself up first; after cancel() nothing more is delivered.
class DovettaEventStream : public QObject {
    Q_OBJECT
public:
    explicit DovettaEventStream(HttpExchange::Ptr exchange);
    ~DovettaEventStream() override;

    void start();
    void cancel();

Q_SIGNALS:
    void received(const QByteArray& bytes);
    // The server ended the body, or the connection broke (`failed`).
    void ended(bool failed);
    // The status line and headers arrived, or the reply ended without them.
    void headArrived();

private:
    friend class IoDovettaAssistantTransport;
    void deliver();
    void finish();

    HttpExchange::Ptr m_exchange;
    bool m_head = false;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_finished = false;
};

struct DovettaStreamResponse {
    int status = 0;
    // The content type without its parameters, lower case; none when the answer has none.
    std::optional<QString> mimeType;
    std::shared_ptr<DovettaEventStream> body;
};

struct DovettaRestResponse {
    int status = 0;
    // The whole body as strict UTF-8; none when it is not.
    std::optional<QString> body;
};

// The HTTP side of the shop-diary assistant: one network manager, 20 s to connect, and close()
// to abort whatever still runs. A REST call (the question, the conversation calls) ends within
// 30 s whatever the server does, so a reply stalled after its head cannot hold the questions
// queued behind it; the event stream lasts while it is not silent for 60 s (beyond the
// service's own 45 s idle limit, which acts first once the stream is connected). Failures
// without an HTTP answer throw DovettaTransportException.
class IoDovettaAssistantTransport {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{20000};
    // The stream's head, once the request went out.
    static constexpr std::chrono::milliseconds kStreamHeadTimeout{20000};
    static constexpr std::chrono::milliseconds kStreamSilence{60000};
    static constexpr std::chrono::milliseconds kRestTotal{30000};
    static constexpr std::chrono::milliseconds kRestSilence{20000};
    // The REST answers are small envelopes.
    static constexpr qsizetype kMaxRestReplyBytes = 1024 * 1024;
    // What one connection of the event stream may carry before it is dropped (the next question
    // opens a new one); each event on it is bounded by the event parser.
    static constexpr qint64 kMaxStreamBytes = 64 * 1024 * 1024;

    IoDovettaAssistantTransport();
    ~IoDovettaAssistantTransport();

    QCoro::Task<DovettaStreamResponse> openStream(QUrl uri);
    QCoro::Task<DovettaRestResponse> postJson(QUrl uri, QByteArray body);
    QCoro::Task<DovettaRestResponse> getJson(QUrl uri);
    void close();

private:
    static QCoro::Task<DovettaRestResponse> exchange(HttpExchange::Ptr exchange);
    HttpExchange* track(HttpExchange* exchange);

    std::shared_ptr<HttpNetwork> m_network;
    QList<QPointer<HttpExchange>> m_running;
    bool m_closed = false;
};

} // namespace vandrel
