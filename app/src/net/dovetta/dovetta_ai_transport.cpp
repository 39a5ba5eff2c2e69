/*
 * Carries an assistant's HTTP traffic: an event stream opened with GET, and JSON requests answered
 * with a whole body. openStream() waits for the response head and hands back a DovettaEventStream,
 * which leaves the bytes in the reply until its start() is called and then passes them on as
 * signals. postJson() and getJson() share exchange(), which reads the body to its end. Running
 * exchanges are tracked so that close() can abort them, and after close() new requests are
 * refused.
 */
#include "net/dovetta/dovetta_ai_transport.h"

#include "net/http/timed_http_exchange.h"

#include <QNetworkRequest>

namespace vandrel {

namespace {

// Passing the size limit also counts as expired, but it is reported as failed: the server did
// answer, only with too much. The other limits are reported as timeout.
DovettaTransportException dovettaTransportFailure(const HttpExchange& exchange)
{
    const bool timedOut = exchange.expired() && *exchange.expired() != HttpExchange::Limit::size;
    return DovettaTransportException(timedOut ? DovettaTransportException::Kind::timeout
                                              : DovettaTransportException::Kind::failed,
                                     exchange.failureName());
}

} // namespace

// The parameter has been moved from by the time the text is built, so the text uses m_failure,
// which must be declared ahead of m_what. Building it here lets what() return a pointer without
// allocating.
DovettaTransportException::DovettaTransportException(Kind kind, QString failure)
    : m_kind(kind)
    , m_failure(std::move(failure))
    , m_what(QByteArrayLiteral("DovettaTransportException: ") + m_failure.toUtf8())
{
}

const char* DovettaTransportException::what() const noexcept { return m_what.constData(); }

DovettaEventStream::DovettaEventStream(HttpExchange::Ptr exchange)
    : m_exchange(std::move(exchange))
{
    QNetworkReply* reply = m_exchange->reply();
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // metaDataChanged can fire more than once for a reply, for instance on redirects; the flag
        // keeps headArrived to a single emission.
        if (!m_head) {
            m_head = true;
            Q_EMIT headArrived();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &DovettaEventStream::deliver);
    // The exchange ends the reply when a limit passes, also when the reply had nothing more
    // to say: its own end is what this stream follows.
    connect(m_exchange.get(), &HttpExchange::progressed, this, [this] {
        if (m_exchange->isFinished() && !m_finished)
            finish();
    });
}

DovettaEventStream::~DovettaEventStream()
{
    // Cut before the abort, so that ending the exchange does not call back into an object being
    // destroyed.
    QObject::disconnect(m_exchange.get(), nullptr, this, nullptr);
    if (m_exchange->reply())
        QObject::disconnect(m_exchange->reply(), nullptr, this, nullptr);
    m_exchange->abort();
}

void DovettaEventStream::start()
{
    if (m_started || m_cancelled)
        return;
    m_started = true;
    deliver();
    // An exchange that finished before start() could not announce its end, because finish() stays
    // quiet until then. The end is announced here, after the buffered bytes, unless a receiver of
    // those bytes cancelled.
    if (m_finished && !m_cancelled)
        Q_EMIT ended(!m_exchange->replied());
}

// Ends the stream silently: received and ended are not emitted afterwards, so whoever cancels must
// not wait for them.
void DovettaEventStream::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    QObject::disconnect(m_exchange.get(), nullptr, this, nullptr);
    if (m_exchange->reply())
        QObject::disconnect(m_exchange->reply(), nullptr, this, nullptr);
    m_exchange->abort();
}

void DovettaEventStream::deliver()
{
    QNetworkReply* reply = m_exchange->reply();
    // An aborted reply is closed: there is nothing left to read from it.
    if (!m_started || m_cancelled || !reply || !reply->isOpen())
        return;
    const QByteArray bytes = reply->readAll();
    if (!bytes.isEmpty())
        Q_EMIT received(bytes);
}

void DovettaEventStream::finish()
{
    m_finished = true;
    // Also emitted when no head ever came, so that a waiter on headArrived is released. The status
    // has to be checked to tell the two cases apart.
    if (!m_head) {
        m_head = true;
        Q_EMIT headArrived();
    }
    if (!m_started || m_cancelled)
        return;
    // Remaining bytes go out before the end is announced. A receiver may cancel on them, hence the
    // second look at m_cancelled.
    deliver();
    if (!m_cancelled)
        Q_EMIT ended(!m_exchange->replied());
}

IoDovettaAssistantTransport::IoDovettaAssistantTransport()
    : m_network(HttpNetwork::create())
{
}

IoDovettaAssistantTransport::~IoDovettaAssistantTransport() { close(); }

HttpExchange* IoDovettaAssistantTransport::track(HttpExchange* exchange)
{
    // Exchanges are owned elsewhere and vanish on their own; clearing the null entries on each new
    // request keeps the list from growing.
    m_running.removeIf([](const QPointer<HttpExchange>& running) { return running.isNull(); });
    m_running.append(QPointer<HttpExchange>(exchange));
    return exchange;
}

QCoro::Task<DovettaStreamResponse> IoDovettaAssistantTransport::openStream(QUrl uri)
{
    if (m_closed)
        throw DovettaTransportException(DovettaTransportException::Kind::failed,
                                        QStringLiteral("OperationCanceledError"));
    QNetworkRequest request(uri);
    request.setRawHeader("accept", "text/event-stream");
    request.setRawHeader("cache-control", "no-cache");
    HttpExchange::Ptr started = HttpExchange::start(
        m_network, "GET", std::move(request),
        HttpLimits::stream(kConnectTimeout, kStreamHeadTimeout, kStreamSilence, kMaxStreamBytes));
    // The stream takes over the owning pointer on the next line, so a plain one is kept for use
    // here. The stream lives in this coroutine's frame and holds the exchange during the wait.
    HttpExchange* exchange = track(started.get());
    std::shared_ptr<DovettaEventStream> stream(new DovettaEventStream(std::move(started)), DeleteLater());
    co_await exchange->waitForHead();

    const std::optional<int> status = exchange->status();
    // A head alone is not enough: an exchange that already ended without a full reply fails too.
    // An HTTP error status is no failure here and goes to the caller in the response.
    if (!status || (exchange->isFinished() && !exchange->replied())) {
        // Built before cancel(), whose abort could change what the exchange reports as its end.
        const DovettaTransportException failure = dovettaTransportFailure(*exchange);
        stream->cancel();
        throw failure;
    }
    DovettaStreamResponse response;
    response.status = *status;
    const QString contentType = exchange->reply()->header(QNetworkRequest::ContentTypeHeader).toString();
    // "Text/Event-Stream; charset=utf-8" becomes "text/event-stream". Without the header, mimeType
    // keeps its default.
    if (!contentType.trimmed().isEmpty())
        response.mimeType = contentType.section(u';', 0, 0).trimmed().toLower();
    response.body = std::move(stream);
    co_return response;
}

// Not a coroutine itself, as it returns the task of exchange(). The refusal after close() is
// therefore thrown by the call, whereas openStream() throws it when its task is awaited.
QCoro::Task<DovettaRestResponse> IoDovettaAssistantTransport::postJson(QUrl uri, QByteArray body)
{
    if (m_closed)
        throw DovettaTransportException(DovettaTransportException::Kind::failed,
                                        QStringLiteral("OperationCanceledError"));
    QNetworkRequest request(uri);
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    request.setRawHeader("accept", "application/json");
    HttpExchange::Ptr started = HttpExchange::start(
        m_network, "POST", std::move(request), std::move(body),
        HttpLimits::exchange(kRestTotal, kRestSilence, kMaxRestReplyBytes).connectWithin(kConnectTimeout));
    track(started.get());
    return exchange(std::move(started));
}

QCoro::Task<DovettaRestResponse> IoDovettaAssistantTransport::getJson(QUrl uri)
{
    if (m_closed)
        throw DovettaTransportException(DovettaTransportException::Kind::failed,
                                        QStringLiteral("OperationCanceledError"));
    QNetworkRequest request(uri);
    request.setRawHeader("accept", "application/json");
    HttpExchange::Ptr started = HttpExchange::start(
        m_network, "GET", std::move(request),
        HttpLimits::exchange(kRestTotal, kRestSilence, kMaxRestReplyBytes).connectWithin(kConnectTimeout));
    track(started.get());
    return exchange(std::move(started));
}

// The pointer is taken by value so that the frame keeps the exchange alive while the body is read.
// The status is read only once replied() holds; error statuses are returned, not thrown.
QCoro::Task<DovettaRestResponse> IoDovettaAssistantTransport::exchange(HttpExchange::Ptr exchange)
{
    QByteArray body = co_await exchange->readAll();
    if (!exchange->replied())
        throw dovettaTransportFailure(*exchange);
    co_return DovettaRestResponse{*exchange->status(), strictUtf8(body)};
}

void IoDovettaAssistantTransport::close()
{
    m_closed = true;
    // The list is taken out first because abort() can run handlers that start, finish or delete
    // other exchanges. Each pointer is tested just before use for the same reason.
    const QList<QPointer<HttpExchange>> running = std::exchange(m_running, {});
    for (const QPointer<HttpExchange>& exchange : running) {
        if (exchange)
            exchange->abort();
    }
}

} // namespace vandrel
