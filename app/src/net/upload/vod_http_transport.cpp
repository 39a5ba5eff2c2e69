#include "net/upload/vod_http_transport.h"

#include "net/http/http_exchange.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vandrel {

// --- the PUT body ---------------------------------------------------------------------------

VodPutBody::VodPutBody(const QString& path, qint64 bytes, Progress progress,
                       std::optional<ImUploadCancelToken> cancelToken)
    : m_file(path)
    , m_bytes(bytes)
    , m_progress(std::move(progress))
    , m_cancelToken(std::move(cancelToken))
{
}

VodPutBody::~VodPutBody() = default;

bool VodPutBody::openBody()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    // Unbuffered: every read reaches readData, so each chunk is checked and counted as it goes.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool VodPutBody::seek(qint64 position)
{
    if (position < 0 || position > m_bytes || !m_file.seek(position))
        return false;
    return QIODevice::seek(position);
}

qint64 VodPutBody::readData(char* data, qint64 maxSize)
{
    if (m_failure)
        return -1;
    if (m_cancelToken && m_cancelToken->isCancelled()) {
        fail(VodUploadException(QStringLiteral("vod_upload_cancelled"), std::nullopt));
        return -1;
    }
    const qint64 position = pos();
    const qint64 wanted = std::min(maxSize, m_bytes - position);
    if (wanted <= 0)
        return 0;
    const qint64 read = m_file.read(data, wanted);
    if (read < 0) {
        fail(VodUploadException(QStringLiteral("vod_put_failed"), QStringLiteral("put"), std::nullopt,
                                std::nullopt, true));
        return -1;
    }
    if (read == 0) {
        // The file shrank after it was measured: what went out cannot be the video.
        fail(VodUploadException(QStringLiteral("vod_put_length_drift"), QStringLiteral("put"), std::nullopt,
                                std::nullopt, true));
        return -1;
    }
    if (m_progress)
        m_progress(position + read, m_bytes);
    return read;
}

void VodPutBody::fail(VodUploadException failure)
{
    if (m_failure)
        return;
    m_failure = std::move(failure);
    Q_EMIT failed();
}

// --- one exchange -------------------------------------------------------------------------

// Named rather than anonymous: the coroutine frames below hold these types.
namespace vod_exchange {

// What one request is up to, shared with the abort function that the step runner holds, which
// may outlive the request.
struct VodExchangeState {
    QPointer<HttpExchange> exchange;
    std::optional<VodUploadException> abortReason;

    void abortWith(VodUploadException reason)
    {
        if (!exchange || exchange->isFinished())
            return;
        if (!abortReason)
            abortReason = std::move(reason);
        exchange->abort();
    }
};

struct VodExchangePlan {
    QString abortStage;
    bool abortAmbiguous = false;
    bool keepBody = true;
};

bool isVodConnectFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

QNetworkRequest vodRequestFor(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// A sign, apply or commit exchange: the step's own limit for all of it, a silence as long, and
// a small reply.
HttpLimits vodControlLimits(const VodUploadTimeouts& timeouts)
{
    return HttpLimits::exchange(timeouts.control, timeouts.control, QtVodHttpTransport::kMaxControlReplyBytes)
        .connectWithin(timeouts.connect);
}

// Runs a started request to its end, hands its abort function to `abortHook`, and lets
// `cancelToken` abort it at once. The reply's body is kept (bounded) or dropped.
QCoro::Task<VodControlReply>
awaitVodExchange(std::shared_ptr<HttpNetwork> network, HttpExchange::Ptr exchange, VodExchangePlan plan,
                 VodAbortHook abortHook, std::optional<ImUploadCancelToken> cancelToken, VodPutBody* body)
{
    auto state = std::make_shared<VodExchangeState>();
    state->exchange = exchange.get();

    // Cancelling and a failing body abort from the event loop, not from inside whoever cancelled
    // or inside Qt's read of the body.
    ImUploadCancelToken::Remover removeListener;
    if (cancelToken) {
        removeListener = cancelToken->addListener([state] {
            QMetaObject::invokeMethod(
                state->exchange,
                [state] {
                    state->abortWith(
                        VodUploadException(QStringLiteral("vod_upload_cancelled"), std::nullopt));
                },
                Qt::QueuedConnection);
        });
    }
    if (body != nullptr) {
        QObject::connect(
            body, &VodPutBody::failed, exchange.get(), [state] { state->exchange->abort(); },
            Qt::QueuedConnection);
    }
    if (abortHook) {
        abortHook([state, stage = plan.abortStage, ambiguous = plan.abortAmbiguous] {
            state->abortWith(VodUploadException(QStringLiteral("vod_request_aborted"), stage, std::nullopt,
                                                std::nullopt, ambiguous));
        });
    }

    QByteArray replyBody = co_await exchange->readAll();
    if (removeListener)
        removeListener();
    Q_UNUSED(network);

    if (state->abortReason)
        throw *state->abortReason;
    if (body != nullptr && body->failure())
        throw *body->failure();
    if (const std::optional<HttpExchange::Limit> expired = exchange->expired()) {
        if (*expired == HttpExchange::Limit::connect)
            throw VodRequestNotEstablished();
        if (*expired == HttpExchange::Limit::size)
            throw std::runtime_error("ReplyTooLargeError");
        throw VodTransportTimeout();
    }
    const std::optional<int> status = exchange->status();
    if (!exchange->replied() || !status) {
        const QNetworkReply::NetworkError error = exchange->reply()->error();
        if (!exchange->isConnected() && isVodConnectFailure(error))
            throw VodRequestNotEstablished();
        throw std::runtime_error(exchange->failureName().toStdString());
    }
    VodControlReply result{.status = *status, .body = {}};
    if (plan.keepBody) {
        result.body = std::move(replyBody);
        if (!strictUtf8(result.body))
            throw std::runtime_error("MalformedUtf8Reply");
    }
    co_return result;
}

} // namespace vod_exchange

using namespace vod_exchange;

// --- the transport ------------------------------------------------------------------------

QtVodHttpTransport::QtVodHttpTransport(VodUploadTimeouts timeouts, AddressMap addressMap)
    : m_timeouts(timeouts)
    , m_addressMap(std::move(addressMap))
{
}

QUrl QtVodHttpTransport::mapped(const QString& url) const
{
    const QUrl parsed(url);
    return m_addressMap ? m_addressMap(parsed) : parsed;
}

QCoro::Task<VodControlReply> QtVodHttpTransport::get(QString url, VodAbortHook abortHook)
{
    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    HttpExchange::Ptr exchange =
        HttpExchange::start(network, "GET", vodRequestFor(mapped(url)), vodControlLimits(m_timeouts));
    const VodExchangePlan plan{
        .abortStage = QStringLiteral("control"), .abortAmbiguous = false, .keepBody = true};
    return awaitVodExchange(std::move(network), std::move(exchange), plan, std::move(abortHook), std::nullopt,
                            nullptr);
}

QCoro::Task<VodControlReply> QtVodHttpTransport::postJson(QString url, QByteArray json,
                                                          VodAbortHook abortHook)
{
    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    QNetworkRequest request = vodRequestFor(mapped(url));
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    HttpExchange::Ptr exchange = HttpExchange::start(network, "POST", std::move(request), std::move(json),
                                                     vodControlLimits(m_timeouts));
    const VodExchangePlan plan{
        .abortStage = QStringLiteral("control"), .abortAmbiguous = false, .keepBody = true};
    return awaitVodExchange(std::move(network), std::move(exchange), plan, std::move(abortHook), std::nullopt,
                            nullptr);
}

QCoro::Task<int> QtVodHttpTransport::putStream(VodPutRequest request, VodAbortHook abortHook)
{
    // Opened before the request exists: a file that cannot be read is a failure of this
    // attempt, not of a connection.
    // The network may still hold the body while its reply winds down: both go with deleteLater.
    std::unique_ptr<VodPutBody, DeleteLater> body(request.openBody ? request.openBody().release() : nullptr);
    if (!body)
        throw std::runtime_error("VodPutBodyUnavailable");

    std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    QNetworkRequest put = vodRequestFor(mapped(request.url));
    put.setRawHeader("content-type", request.contentType.toUtf8());
    put.setRawHeader("authorization", request.authorization.toUtf8());
    put.setRawHeader("x-cos-security-token", request.securityToken.toUtf8());
    HttpExchange::Ptr exchange =
        HttpExchange::start(network, "PUT", std::move(put), body.get(), request.bytes,
                            HttpLimits::exchange(m_timeouts.put, kPutSilence, kMaxControlReplyBytes)
                                .connectWithin(m_timeouts.connect));
    const VodExchangePlan plan{
        .abortStage = QStringLiteral("put"), .abortAmbiguous = true, .keepBody = false};
    const VodControlReply result = co_await awaitVodExchange(
        std::move(network), std::move(exchange), plan, std::move(abortHook), request.cancelToken, body.get());
    co_return result.status;
}

} // namespace vandrel
