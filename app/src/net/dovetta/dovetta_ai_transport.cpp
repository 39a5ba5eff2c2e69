#include "net/dovetta/dovetta_ai_transport.h"

#include "base/clock.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <QCoroSignal>

namespace vandrel {

namespace {

// Aborts `reply` when no answer has started within the connect limit; the flag tells the caller
// that the abort was the time-out. The timer belongs to the reply and goes with it.
std::shared_ptr<bool> armDovettaConnectLimit(QNetworkReply* reply)
{
    auto timedOut = std::make_shared<bool>(false);
    Timer* timer = Clock::instance().createTimer().release();
    timer->setParent(reply);
    QObject::connect(timer, &Timer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &Timer::stop);
    QObject::connect(reply, &QNetworkReply::finished, timer, &Timer::stop);
    timer->start(IoDovettaAssistantTransport::kConnectTimeout);
    return timedOut;
}

DovettaTransportException dovettaTransportFailure(const QNetworkReply* reply, bool timedOut)
{
    if (timedOut)
        return DovettaTransportException(DovettaTransportException::Kind::timeout,
                                         QStringLiteral("TimeoutError"));
    return DovettaTransportException(DovettaTransportException::Kind::failed,
                                     networkErrorName(reply->error()));
}

} // namespace

DovettaTransportException::DovettaTransportException(Kind kind, QString failure)
    : m_kind(kind)
    , m_failure(std::move(failure))
    , m_what(QByteArrayLiteral("DovettaTransportException: ") + m_failure.toUtf8())
{
}

const char* DovettaTransportException::what() const noexcept { return m_what.constData(); }

DovettaEventStream::DovettaEventStream(QNetworkReply* reply)
    : m_reply(reply)
{
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_head) {
            m_head = true;
            Q_EMIT headArrived();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &DovettaEventStream::deliver);
    connect(reply, &QNetworkReply::finished, this, &DovettaEventStream::finish);
}

DovettaEventStream::~DovettaEventStream()
{
    if (m_reply) {
        QObject::disconnect(m_reply.get(), nullptr, this, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
    }
}

void DovettaEventStream::start()
{
    if (m_started || m_cancelled)
        return;
    m_started = true;
    deliver();
    if (m_finished && !m_cancelled)
        Q_EMIT ended(m_reply->error() != QNetworkReply::NoError);
}

void DovettaEventStream::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    QObject::disconnect(m_reply.get(), nullptr, this, nullptr);
    if (!m_reply->isFinished())
        m_reply->abort();
}

void DovettaEventStream::deliver()
{
    // An aborted reply is closed: there is nothing left to read from it.
    if (!m_started || m_cancelled || !m_reply->isOpen())
        return;
    const QByteArray bytes = m_reply->readAll();
    if (!bytes.isEmpty())
        Q_EMIT received(bytes);
}

void DovettaEventStream::finish()
{
    m_finished = true;
    if (!m_head) {
        m_head = true;
        Q_EMIT headArrived();
    }
    if (!m_started || m_cancelled)
        return;
    deliver();
    if (!m_cancelled)
        Q_EMIT ended(m_reply->error() != QNetworkReply::NoError);
}

IoDovettaAssistantTransport::IoDovettaAssistantTransport()
    : m_network(TimedHttpExchange::makeNetworkManager())
{
}

IoDovettaAssistantTransport::~IoDovettaAssistantTransport() { close(); }

QNetworkRequest IoDovettaAssistantTransport::baseRequest(const QUrl& uri) const
{
    QNetworkRequest request(uri);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QNetworkReply* IoDovettaAssistantTransport::track(QNetworkReply* reply)
{
    m_running.removeIf([](const QPointer<QNetworkReply>& running) { return running.isNull(); });
    m_running.append(QPointer<QNetworkReply>(reply));
    return reply;
}

QCoro::Task<DovettaStreamResponse> IoDovettaAssistantTransport::openStream(QUrl uri)
{
    if (m_closed)
        throw DovettaTransportException(DovettaTransportException::Kind::failed,
                                        QStringLiteral("OperationCanceledError"));
    QNetworkRequest request = baseRequest(uri);
    request.setRawHeader("accept", "text/event-stream");
    request.setRawHeader("cache-control", "no-cache");
    QNetworkReply* reply = track(m_network->get(request));
    const std::shared_ptr<bool> timedOut = armDovettaConnectLimit(reply);
    std::shared_ptr<DovettaEventStream> stream(new DovettaEventStream(reply), DeleteLater());
    if (!stream->m_head)
        co_await qCoro(stream.get(), &DovettaEventStream::headArrived);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || *timedOut || (reply->isFinished() && isNetworkTransportError(reply->error()))) {
        const DovettaTransportException failure = dovettaTransportFailure(reply, *timedOut);
        stream->cancel();
        throw failure;
    }
    DovettaStreamResponse response;
    response.status = status.toInt();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (!contentType.trimmed().isEmpty())
        response.mimeType = contentType.section(u';', 0, 0).trimmed().toLower();
    response.body = std::move(stream);
    co_return response;
}

QCoro::Task<DovettaRestResponse> IoDovettaAssistantTransport::postJson(QUrl uri, QByteArray body)
{
    if (m_closed)
        throw DovettaTransportException(DovettaTransportException::Kind::failed,
                                        QStringLiteral("OperationCanceledError"));
    QNetworkRequest request = baseRequest(uri);
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    request.setRawHeader("accept", "application/json");
    co_return co_await exchange(track(m_network->post(request, body)));
}

QCoro::Task<DovettaRestResponse> IoDovettaAssistantTransport::getJson(QUrl uri)
{
    if (m_closed)
        throw DovettaTransportException(DovettaTransportException::Kind::failed,
                                        QStringLiteral("OperationCanceledError"));
    QNetworkRequest request = baseRequest(uri);
    request.setRawHeader("accept", "application/json");
    co_return co_await exchange(track(m_network->get(request)));
}

QCoro::Task<DovettaRestResponse> IoDovettaAssistantTransport::exchange(QNetworkReply* started)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(started);
    const std::shared_ptr<bool> timedOut = armDovettaConnectLimit(started);
    BoundedReplyBody received(started, kMaxRestReplyBytes);
    if (!started->isFinished())
        co_await qCoro(started, &QNetworkReply::finished);
    QByteArray body = received.take();
    const QVariant status = started->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*timedOut || received.exceeded() || !status.isValid() || isNetworkTransportError(started->error()))
        throw dovettaTransportFailure(started, *timedOut);
    co_return DovettaRestResponse{status.toInt(), strictUtf8(body)};
}

void IoDovettaAssistantTransport::close()
{
    m_closed = true;
    const QList<QPointer<QNetworkReply>> running = std::exchange(m_running, {});
    for (const QPointer<QNetworkReply>& reply : running) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

} // namespace vandrel
