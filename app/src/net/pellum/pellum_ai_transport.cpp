#include "net/pellum/pellum_ai_transport.h"

#include "base/clock.h"
#include "base/errors.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <QCoroSignal>

namespace vandrel {

namespace {

// The v3 history answers hold at most a page of conversations or one conversation's messages.
constexpr qsizetype kPellumV3MaxBodyBytes = 8 * 1024 * 1024;

PellumAiTransportFailure pellumFailureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return PellumAiTransportFailure::timeout;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return PellumAiTransportFailure::protocol;
    default:
        return PellumAiTransportFailure::socket;
    }
}

void preparePellumRequest(QNetworkRequest& request, const std::optional<QSslConfiguration>& tls)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (tls)
        request.setSslConfiguration(*tls);
}

std::optional<QString> pellumMimeType(const QNetworkReply& reply)
{
    const QByteArray header = reply.rawHeader("Content-Type");
    if (header.isEmpty())
        return std::nullopt;
    const QByteArray mime = header.split(';').constFirst().trimmed().toLower();
    return QString::fromLatin1(mime);
}

} // namespace

PellumAiStreamBody::PellumAiStreamBody(QNetworkReply* reply)
    : m_reply(reply)
{
    connect(reply, &QNetworkReply::readyRead, this, &PellumAiStreamBody::progressed);
    connect(reply, &QNetworkReply::finished, this, &PellumAiStreamBody::progressed);
}

PellumAiStreamBody::~PellumAiStreamBody()
{
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

QCoro::Task<std::optional<QByteArray>> PellumAiStreamBody::nextPiece()
{
    while (true) {
        if (m_aborted)
            throw PellumAiTransportException(PellumAiTransportFailure::socket,
                                             QStringLiteral("OperationCanceledError"));
        if (m_reply->bytesAvailable() > 0)
            co_return m_reply->readAll();
        if (m_reply->isFinished()) {
            if (isNetworkTransportError(m_reply->error()))
                throw PellumAiTransportException(pellumFailureOf(m_reply->error()),
                                                 networkErrorName(m_reply->error()));
            co_return std::nullopt;
        }
        co_await awaitProgress();
    }
}

QCoro::Task<> PellumAiStreamBody::awaitProgress()
{
    std::unique_ptr<PellumAiWake, DeleteLater> wake(new PellumAiWake);
    connect(this, &PellumAiStreamBody::progressed, wake.get(), &PellumAiWake::fire);
    co_await qCoro(wake.get(), &PellumAiWake::woke);
    disconnect(this, nullptr, wake.get(), nullptr);
}

void PellumAiStreamBody::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    if (!m_reply->isFinished())
        m_reply->abort();
    Q_EMIT progressed();
}

struct IoPellumAiTransport::Shared {
    Options options;
    std::shared_ptr<QNetworkAccessManager> network = TimedHttpExchange::makeNetworkManager();
    QList<QPointer<QNetworkReply>> open;
    bool closed = false;
};

IoPellumAiTransport::IoPellumAiTransport()
    : IoPellumAiTransport(Options{})
{
}

IoPellumAiTransport::IoPellumAiTransport(Options options)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->options = std::move(options);
}

IoPellumAiTransport::~IoPellumAiTransport() { close(); }

bool IoPellumAiTransport::isClosed() const { return m_shared->closed; }

void IoPellumAiTransport::close()
{
    if (m_shared->closed)
        return;
    m_shared->closed = true;
    const QList<QPointer<QNetworkReply>> open = std::exchange(m_shared->open, {});
    for (const QPointer<QNetworkReply>& reply : open) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

QCoro::Task<PellumAiTransportResponse> IoPellumAiTransport::postJson(QUrl url, Json body)
{
    return postStep(m_shared, std::move(url), std::move(body));
}

QCoro::Task<PellumAiTransportResponse> IoPellumAiTransport::postStep(std::shared_ptr<Shared> shared, QUrl url,
                                                                     Json body)
{
    if (shared->closed)
        throw PellumAiTransportException(PellumAiTransportFailure::socket, QStringLiteral("TransportClosed"));
    QNetworkRequest request(url);
    preparePellumRequest(request, shared->options.tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("accept", "text/event-stream");
    const std::string text = body.dump();
    QNetworkReply* reply = shared->network->post(request, QByteArray(text.data(), qsizetype(text.size())));
    shared->open.removeIf(
        [](const QPointer<QNetworkReply>& open) { return open.isNull() || open->isFinished(); });
    shared->open.append(reply);
    auto stream = std::make_shared<PellumAiStreamBody>(reply);

    // Until the first bytes of the reply arrive, the connection time-out may abort it; after
    // that the caller's own limits govern the stream.
    std::unique_ptr<Timer, DeleteLater> connectTimer(Clock::instance().createTimer().release());
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(connectTimer.get(), &Timer::timeout, reply, [timedOut, reply] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer.get(), &Timer::stop);
    QObject::connect(reply, &QNetworkReply::readyRead, connectTimer.get(), &Timer::stop);
    connectTimer->start(shared->options.connectTimeout);

    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await stream->awaitProgress();
    connectTimer->stop();
    QObject::disconnect(connectTimer.get(), nullptr, reply, nullptr);

    if (*timedOut)
        throw PellumAiTransportException(PellumAiTransportFailure::timeout, QStringLiteral("TimeoutError"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (reply->isFinished() && isNetworkTransportError(reply->error()))) {
        if (shared->closed)
            throw PellumAiTransportException(PellumAiTransportFailure::socket,
                                             QStringLiteral("TransportClosed"));
        throw PellumAiTransportException(pellumFailureOf(reply->error()), networkErrorName(reply->error()));
    }
    co_return PellumAiTransportResponse{
        .status = status.toInt(), .mimeType = pellumMimeType(*reply), .body = std::move(stream)};
}

QCoro::Task<PellumAiV3Response> ioPellumAiV3Get(QUrl url, PellumAiV3GetOptions options)
{
    std::shared_ptr<QNetworkAccessManager> network = TimedHttpExchange::makeNetworkManager();
    QNetworkRequest request(url);
    preparePellumRequest(request, options.tls);
    request.setRawHeader("accept", "application/json");
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    BoundedReplyBody received(reply.get(), kPellumV3MaxBodyBytes);
    const bool timedOut = co_await awaitReplyWithin(reply.get(), options.limit);
    if (timedOut)
        throw PellumAiTransportException(PellumAiTransportFailure::timeout, QStringLiteral("TimeoutError"));
    QByteArray body = received.take();
    if (received.exceeded())
        throw PellumAiTransportException(PellumAiTransportFailure::socket,
                                         QStringLiteral("ReplyTooLargeError"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isNetworkTransportError(reply->error()) || !status.isValid())
        throw PellumAiTransportException(pellumFailureOf(reply->error()), networkErrorName(reply->error()));
    const std::optional<QString> text = strictUtf8(body);
    if (!text)
        throw FormatError(QStringLiteral("reply body is not UTF-8"));
    co_return PellumAiV3Response{.status = status.toInt(), .body = *text};
}

} // namespace vandrel
