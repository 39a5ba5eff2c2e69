/*
 * Sends an HTTP request through Qt and holds its reply to time and size limits. The start()
 * overloads all lead to launch(), which prepares the request, wraps a body where one is needed,
 * sends it and calls arm(). From then on the reply's signals move the exchange from connecting to
 * sending, to waiting for the head and to receiving the body, and the phase and silence timers are
 * switched along the way. An overrun goes through expire() and a caller's stop through abort();
 * both end in onFinished(). Waiting coroutines sleep on progressed() and test the state again
 * after waking.
 */
#include "net/http/http_exchange.h"

#include "base/clock.h"
#include "base/errors.h"
#include "net/http/unrepeatable_body.h"

#include <QNetworkAccessManager>

#include <QCoroSignal>

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

// The comparison is case-sensitive: "get" would count as unrepeatable, and launch() would give it
// an empty body and a Content-Length.
bool isRepeatableMethod(const QByteArray& method)
{
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

void checkHttpLimit(std::chrono::milliseconds limit, const char* name)
{
    // Zero is refused as well, because "no limit" is expressed by an empty optional and not by a
    // zero duration.
    if (limit.count() <= 0)
        throw ArgumentError(QString::fromLatin1(name), QStringLiteral("must be positive"));
}

} // namespace

HttpLimits::HttpLimits(std::optional<Duration> total, Duration silence, qint64 maxBodyBytes)
    : m_silence(silence)
    , m_total(total)
    , m_maxBodyBytes(maxBodyBytes)
{
    if (total)
        checkHttpLimit(*total, "total");
    checkHttpLimit(silence, "silence");
    if (maxBodyBytes <= 0)
        throw ArgumentError(QStringLiteral("maxBodyBytes"), QStringLiteral("must be positive"));
}

HttpLimits HttpLimits::exchange(Duration total, Duration silence, qint64 maxBodyBytes)
{
    return HttpLimits(total, silence, maxBodyBytes);
}

HttpLimits HttpLimits::transfer(Duration connect, Duration head, Duration silence, qint64 maxBodyBytes)
{
    // Built as a stream, so it carries no fixed total; the flag is what makes arm() work one out
    // from the sizes.
    HttpLimits limits = stream(connect, head, silence, maxBodyBytes);
    limits.m_transfer = true;
    return limits;
}

HttpLimits HttpLimits::stream(Duration connect, Duration head, Duration silence, qint64 maxBodyBytes)
{
    HttpLimits limits(std::nullopt, silence, maxBodyBytes);
    limits.connectWithin(connect).headWithin(head);
    return limits;
}

// A body of 1 MiB takes 1048576 / 16384 = 64 s at the minimum rate, so it gets 120 + 64 = 184 s. A
// single byte rounds up to one second and gets 121 s; a negative count is treated as 0 and gets
// the bare 120 s.
HttpLimits::Duration HttpLimits::transferTime(qint64 bytes)
{
    // Whole seconds at the rate, rounded up; no body bound comes near an overflow.
    const qint64 seconds = (std::max<qint64>(bytes, 0) + kTransferMinimumRate - 1) / kTransferMinimumRate;
    return kTransferFloor + std::chrono::seconds(seconds);
}

HttpLimits& HttpLimits::connectWithin(Duration limit)
{
    checkHttpLimit(limit, "connect");
    m_connect = limit;
    return *this;
}

HttpLimits& HttpLimits::headWithin(Duration limit)
{
    checkHttpLimit(limit, "head");
    m_head = limit;
    return *this;
}

HttpLimits& HttpLimits::bodyWithin(Duration limit)
{
    checkHttpLimit(limit, "body");
    m_body = limit;
    return *this;
}

std::shared_ptr<HttpNetwork> HttpNetwork::create() { return std::shared_ptr<HttpNetwork>(new HttpNetwork()); }

HttpNetwork::HttpNetwork()
    : m_manager(new QNetworkAccessManager())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpNetwork::~HttpNetwork() = default;

HttpExchange::HttpExchange(std::shared_ptr<HttpNetwork> network, QNetworkReply* reply, HttpLimits limits)
    : m_network(std::move(network))
    , m_reply(reply)
    , m_limits(limits)
    , m_phase(Clock::instance().createTimer())
    , m_silence(Clock::instance().createTimer())
    , m_total(Clock::instance().createTimer())
{
}

HttpExchange::~HttpExchange()
{
    if (!m_reply)
        return;
    // Must come before abort(), which emits finished() at once: onFinished() would otherwise run,
    // and emit progressed(), on an object that is being destroyed.
    QObject::disconnect(m_reply.data(), nullptr, this, nullptr);
    if (!m_reply->isFinished())
        m_reply->abort();
    // Deferred because the exchange may be destroyed from inside one of the reply's own signals.
    m_reply->deleteLater();
}

HttpExchange::Ptr HttpExchange::start(std::shared_ptr<HttpNetwork> network, const QByteArray& method,
                                      QNetworkRequest request, HttpLimits limits)
{
    return launch(std::move(network), method, std::move(request), nullptr, 0, std::nullopt, limits);
}

HttpExchange::Ptr HttpExchange::start(std::shared_ptr<HttpNetwork> network, const QByteArray& method,
                                      QNetworkRequest request, QByteArray body, HttpLimits limits)
{
    return launch(std::move(network), method, std::move(request), nullptr, 0, std::move(body), limits);
}

HttpExchange::Ptr HttpExchange::start(std::shared_ptr<HttpNetwork> network, const QByteArray& method,
                                      QNetworkRequest request, QIODevice* body, qint64 length,
                                      HttpLimits limits)
{
    if (body == nullptr)
        throw ArgumentError(QStringLiteral("body"), QStringLiteral("must not be null"));
    return launch(std::move(network), method, std::move(request), body, length, std::nullopt, limits);
}

HttpExchange::Ptr HttpExchange::launch(std::shared_ptr<HttpNetwork> network, const QByteArray& method,
                                       QNetworkRequest request, QIODevice* source, qint64 length,
                                       std::optional<QByteArray> bytes, HttpLimits limits)
{
    // A 3xx is the call's answer (a token must not follow it elsewhere) and no service here
    // keeps state in cookies.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    // Stays null only for GET, HEAD or OPTIONS started without content. A POST started without a
    // body still gets an empty one, and so states a length of 0.
    UnrepeatableBody* body = nullptr;
    if (source != nullptr) {
        body = new UnrepeatableBody(source, length);
        request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    } else if (bytes || !isRepeatableMethod(method)) {
        // A request that carries content states its length, an empty one too: a proxy may
        // answer a request without one 411.
        body = new UnrepeatableBody(bytes.value_or(QByteArray()));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    }

    QNetworkAccessManager& manager = *network->m_manager;
    QNetworkReply* reply = nullptr;
    if (body == nullptr) {
        if (method == "GET")
            reply = manager.get(request);
        else if (method == "HEAD")
            reply = manager.head(request);
        else
            reply = manager.sendCustomRequest(request, method);
    } else {
        // As a custom request even for POST: Qt would otherwise invent a form content type for
        // a POST whose caller gave none.
        reply = manager.sendCustomRequest(request, method, body);
    }
    // The network may read the body until the reply is gone, so the reply owns it.
    if (body != nullptr)
        body->setParent(reply);

    Ptr exchange(new HttpExchange(std::move(network), reply, limits));
    // Has to be set before arm(), which counts the request body into a transfer's total.
    exchange->m_requestBodyBytes = body != nullptr ? body->size() : 0;
    exchange->arm();
    return exchange;
}

void HttpExchange::arm()
{
    QNetworkReply* reply = m_reply.data();
    // One timer serves three phases, and the flags at the moment it fires tell which limit ran
    // out. They must therefore change together with the timer's restart, as the handlers below do.
    connect(m_phase.get(), &Timer::timeout, this, [this] {
        if (!m_connected)
            expire(Limit::connect);
        else if (!m_head)
            expire(Limit::head);
        else
            expire(Limit::body);
    });
    connect(m_silence.get(), &Timer::timeout, this, [this] { expire(Limit::silence); });
    connect(m_total.get(), &Timer::timeout, this, [this] { expire(Limit::total); });

    // Only a TLS connection emits this. Over plain HTTP the connection is inferred from upload
    // progress, the sent request or the head, which all call onConnected().
    connect(reply, &QNetworkReply::encrypted, this, &HttpExchange::onConnected);
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpExchange::onUploadProgress);
    connect(reply, &QNetworkReply::requestSent, this, &HttpExchange::onRequestSent);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpExchange::onHead);
    connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::onBodyMoved);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { onDownloadProgress(received); });
    connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);
    // The network keeps its replies; should one go regardless, nobody may wait for it for ever.
    connect(reply, &QObject::destroyed, this, &HttpExchange::onFinished);

    // Without a connect limit of its own, connecting is bounded by the total.
    std::optional<HttpLimits::Duration> total = m_limits.total();
    // With 10 s to connect, 10 s for the head, no request body and a bound of 1 MiB, the total is
    // 10 + 10 + 184 = 204 s. The deadline is also kept as a clock time so that the head can
    // shorten it later.
    if (m_limits.isTransfer()) {
        total = m_limits.connect().value_or(HttpLimits::Duration::zero())
                + m_limits.head().value_or(HttpLimits::Duration::zero())
                + HttpLimits::transferTime(m_requestBodyBytes + m_limits.maxBodyBytes());
        m_transferDeadlineMs = Clock::instance().nowMs() + total->count();
    }
    // A stream has no total here, so its timer stays stopped.
    startTimer(m_total.get(), total);
    startTimer(m_phase.get(), m_limits.connect());
}

// Continuing the 204 s example: a head that arrives after 2 s and declares 16384 bytes allows 121
// s more, so the deadline moves to 123 s after the start. Without a usable declared length the
// deadline set by arm() stands.
void HttpExchange::shortenTransferToDeclaredLength()
{
    if (!m_transferDeadlineMs)
        return;
    const QVariant header = m_reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 declared = header.toLongLong(&ok);
    // A longer body is refused by the size bound anyway.
    if (!header.isValid() || !ok || declared < 0 || declared > m_limits.maxBodyBytes())
        return;
    const qint64 now = Clock::instance().nowMs();
    const qint64 deadline = std::min(*m_transferDeadlineMs, now + HttpLimits::transferTime(declared).count());
    m_transferDeadlineMs = deadline;
    // If the deadline has already passed, the difference is zero or negative; 1 ms lets the timer
    // end the exchange in the usual way.
    m_total->start(std::chrono::milliseconds(std::max<qint64>(deadline - now, 1)));
}

// An absent limit stops the timer instead of leaving it alone; otherwise the previous phase's
// limit would keep running, and a head limit could cut off a body that has none.
void HttpExchange::startTimer(Timer* timer, std::optional<HttpLimits::Duration> limit)
{
    if (limit)
        timer->start(*limit);
    else
        timer->stop();
}

// Called from several handlers, as any later sign of life proves the connection; only the first
// call has an effect. If the request is already sent or the head is there, the timers belong to a
// later phase and are left untouched.
void HttpExchange::onConnected()
{
    if (m_connected || m_finished)
        return;
    m_connected = true;
    if (m_requestSent || m_head)
        return;
    // The request body goes out now: it must keep moving.
    startTimer(m_phase.get(), std::nullopt);
    m_silence->start(m_limits.silence());
}

void HttpExchange::onUploadProgress(qint64 sent, qint64 total)
{
    // A report of no bytes sent proves neither a connection nor movement, so it must not restart
    // the silence timer.
    if (sent <= 0 || m_finished)
        return;
    onConnected();
    if (m_requestSent || m_head)
        return;
    m_silence->start(m_limits.silence());
    // An unknown total never completes the request here; the head then ends the sending phase.
    if (total > 0 && sent >= total)
        onRequestComplete();
}

void HttpExchange::onRequestSent()
{
    onConnected();
    // Qt tells of the request head with the first piece of its body; the rest of the body may
    // still be on its way.
    if (m_requestBodyBytes > 0)
        return;
    onRequestComplete();
}

// Reached from onUploadProgress() when there is a body and from onRequestSent() when there is
// none. The m_requestSent check keeps a repeated report from restarting the head limit.
void HttpExchange::onRequestComplete()
{
    if (m_requestSent || m_finished)
        return;
    onConnected();
    m_requestSent = true;
    if (m_head)
        return;
    // The server may think before it answers; that wait is the head limit's.
    m_silence->stop();
    startTimer(m_phase.get(), m_limits.head());
}

void HttpExchange::onHead()
{
    // Metadata can change without an HTTP status being known; only a status counts as the head.
    if (m_head || m_finished || !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    onConnected();
    // A server may answer before it has read the whole request; the request phase is over.
    m_requestSent = true;
    m_head = true;
    shortenTransferToDeclaredLength();
    startTimer(m_phase.get(), m_limits.body());
    m_silence->start(m_limits.silence());
    Q_EMIT progressed();
}

// The bound covers bytes already taken plus those still unread: with a bound of 100, 60 taken and
// 41 waiting make 101 and end the exchange, even if the caller never reads them.
void HttpExchange::onBodyMoved()
{
    if (m_finished)
        return;
    if (!m_head)
        onHead();
    // Qt reports the bytes received only every so often; what sits unread is known now.
    if (m_bodyTaken + m_reply->bytesAvailable() > m_limits.maxBodyBytes())
        return expire(Limit::size);
    m_silence->start(m_limits.silence());
    Q_EMIT progressed();
}

void HttpExchange::onDownloadProgress(qint64 received)
{
    // Also counts what a caller read from the reply itself.
    if (!m_finished && received > m_limits.maxBodyBytes())
        expire(Limit::size);
}

// Bytes that cross the bound are still returned, although the exchange has expired by then. A
// caller must consult replied() or expired() before treating what it read as a whole body.
QByteArray HttpExchange::take(qint64 maxBytes)
{
    QByteArray bytes = maxBytes < 0 ? m_reply->readAll() : m_reply->read(maxBytes);
    m_bodyTaken += bytes.size();
    if (m_bodyTaken > m_limits.maxBodyBytes())
        expire(Limit::size);
    return bytes;
}

// The common end for the reply's finished(), its destruction, expire() and abort(); the first to
// arrive wins. m_finished is set before progressed() goes out, so a coroutine woken by it already
// sees the end.
void HttpExchange::onFinished()
{
    if (m_finished)
        return;
    m_finished = true;
    m_phase->stop();
    m_silence->stop();
    m_total->stop();
    Q_EMIT progressed();
}

void HttpExchange::expire(Limit limit)
{
    if (m_finished || m_expired || m_aborted)
        return;
    // Recorded before the reply is aborted, since abort() emits finished() synchronously and wakes
    // the waiters, who may ask at once why the exchange ended.
    m_expired = limit;
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
    // A reply that was already done has no finished() to come.
    onFinished();
}

void HttpExchange::abort()
{
    if (m_finished || m_expired || m_aborted)
        return;
    // Set first for the same reason as in expire(): whoever is woken by the abort must find
    // replied() false.
    m_aborted = true;
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
    onFinished();
}

// Asks the reply as well, so the end is seen even before its finished() has been handled here, or
// when the reply is gone.
bool HttpExchange::isFinished() const { return m_finished || !m_reply || m_reply->isFinished(); }

std::optional<int> HttpExchange::status() const
{
    if (!m_reply)
        return std::nullopt;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

// Qt also reports statuses such as 404 as reply errors, so the error goes through
// isNetworkTransportError() and is not simply compared with "no error".
bool HttpExchange::replied() const
{
    return isFinished() && !m_expired && !m_aborted && status().has_value()
           && !isNetworkTransportError(m_reply->error());
}

QString HttpExchange::failureName() const
{
    // Comes before the network error, because expire() aborts the reply and Qt would then only
    // report a cancelled operation.
    if (m_expired)
        return *m_expired == Limit::size ? QStringLiteral("ReplyTooLargeError")
                                         : QStringLiteral("TimeoutError");
    if (!m_reply)
        return QStringLiteral("OperationCanceledError");
    return networkErrorName(m_reply->error());
}

const char* HttpExchange::limitName(Limit limit)
{
    switch (limit) {
    case Limit::connect:
        return "connect";
    case Limit::head:
        return "head";
    case Limit::body:
        return "body";
    case Limit::silence:
        return "silence";
    case Limit::total:
        return "total";
    case Limit::size:
        return "size";
    }
    return "?";
}

// A move that happened before this call is not remembered, so callers test their condition first
// and wait only if it does not hold. Each wait has its own wake object, whose connection ends with
// it.
QCoro::Task<> HttpExchange::waitForProgress()
{
    HttpExchangeWake wake;
    connect(this, &HttpExchange::progressed, &wake, &HttpExchangeWake::fire);
    co_await qCoro(&wake, &HttpExchangeWake::woke);
}

QCoro::Task<> HttpExchange::waitForHead()
{
    const QPointer<HttpExchange> self(this);
    // progressed() announces any kind of move, hence the loop. The guard is tested first because
    // the exchange may have been deleted during the wait.
    while (self && !m_head && !isFinished())
        co_await waitForProgress();
}

QCoro::Task<> HttpExchange::waitForEnd()
{
    const QPointer<HttpExchange> self(this);
    while (self && !isFinished())
        co_await waitForProgress();
}

QCoro::Task<QByteArray> HttpExchange::readAll()
{
    const QPointer<HttpExchange> self(this);
    QByteArray body;
    for (;;) {
        if (!self || !m_reply)
            co_return body;
        // An aborted reply is closed: nothing is left to read from it.
        if (m_reply->isOpen())
            body += take(-1);
        // Tested only after reading, so bytes still buffered when the reply ended are not lost. It
        // also ends the loop when take() has just crossed the size bound.
        if (isFinished())
            co_return body;
        co_await waitForProgress();
    }
}

// Buffered bytes are handed out before the end is reported. With 10000 bytes waiting and a maximum
// of 4096, three calls return 4096, 4096 and 1808 bytes without a wait; only a call that finds
// nothing buffered and the exchange finished returns none.
QCoro::Task<std::optional<QByteArray>> HttpExchange::nextChunk(qint64 maxBytes)
{
    const QPointer<HttpExchange> self(this);
    for (;;) {
        if (!self || !m_reply)
            co_return std::nullopt;
        if (m_reply->isOpen() && m_reply->bytesAvailable() > 0) {
            // The reader taking bytes is progress too: a reader that paces the network must not
            // be taken for a silent server.
            if (!isFinished())
                m_silence->start(m_limits.silence());
            co_return take(maxBytes);
        }
        if (isFinished())
            co_return std::nullopt;
        co_await waitForProgress();
    }
}

} // namespace vandrel
