#include "net/upload/vod_http_transport.h"

#include "base/clock.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroSignal>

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
    QPointer<QNetworkReply> reply;
    std::optional<VodUploadException> abortReason;
    bool established = false;
    bool connectExpired = false;
    bool limitExpired = false;

    void abortWith(VodUploadException reason)
    {
        if (!reply || reply->isFinished())
            return;
        if (!abortReason)
            abortReason = std::move(reason);
        reply->abort();
    }
};

struct VodExchangePlan {
    std::chrono::milliseconds connectLimit{0};
    std::chrono::milliseconds limit{0};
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// Runs a started request to its end under the connect limit and the exchange limit, hands its
// abort function to `abortHook`, and lets `cancelToken` abort it at once. The reply's body is
// collected (bounded) or discarded.
QCoro::Task<VodControlReply> awaitVodExchange(std::shared_ptr<QNetworkAccessManager> network,
                                              std::unique_ptr<QNetworkReply, DeleteLater> reply,
                                              VodExchangePlan plan, VodAbortHook abortHook,
                                              std::optional<ImUploadCancelToken> cancelToken,
                                              VodPutBody* body)
{
    auto state = std::make_shared<VodExchangeState>();
    state->reply = reply.get();
    QNetworkReply* const raw = reply.get();

    std::unique_ptr<Timer, DeleteLater> connectTimer(Clock::instance().createTimer().release());
    std::unique_ptr<Timer, DeleteLater> limitTimer(Clock::instance().createTimer().release());
    QObject::connect(connectTimer.get(), &Timer::timeout, raw, [state, raw] {
        if (state->established)
            return;
        state->connectExpired = true;
        raw->abort();
    });
    QObject::connect(limitTimer.get(), &Timer::timeout, raw, [state, raw] {
        state->limitExpired = true;
        raw->abort();
    });
    const std::function<void()> established = [state, timer = connectTimer.get()] {
        state->established = true;
        timer->stop();
    };
    QObject::connect(raw, &QNetworkReply::requestSent, connectTimer.get(), established);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, connectTimer.get(), established);
    QObject::connect(raw, &QNetworkReply::encrypted, connectTimer.get(), established);
    QObject::connect(raw, &QNetworkReply::uploadProgress, connectTimer.get(),
                     [established](qint64 sent, qint64) {
                         if (sent > 0)
                             established();
                     });

    std::optional<BoundedReplyBody> collected;
    if (plan.keepBody)
        collected.emplace(raw, QtVodHttpTransport::kMaxControlReplyBytes);
    else
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw] { raw->readAll(); });

    // Cancelling and a failing body abort from the event loop, not from inside whoever cancelled
    // or inside Qt's read of the body.
    ImUploadCancelToken::Remover removeListener;
    if (cancelToken) {
        removeListener = cancelToken->addListener([state] {
            QMetaObject::invokeMethod(
                state->reply,
                [state] {
                    state->abortWith(
                        VodUploadException(QStringLiteral("vod_upload_cancelled"), std::nullopt));
                },
                Qt::QueuedConnection);
        });
    }
    if (body != nullptr) {
        QObject::connect(
            body, &VodPutBody::failed, raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
    }

    connectTimer->start(plan.connectLimit);
    limitTimer->start(plan.limit);
    if (abortHook) {
        abortHook([state, stage = plan.abortStage, ambiguous = plan.abortAmbiguous] {
            state->abortWith(VodUploadException(QStringLiteral("vod_request_aborted"), stage, std::nullopt,
                                                std::nullopt, ambiguous));
        });
    }

    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    connectTimer->stop();
    limitTimer->stop();
    QObject::disconnect(connectTimer.get(), nullptr, raw, nullptr);
    QObject::disconnect(limitTimer.get(), nullptr, raw, nullptr);
    if (removeListener)
        removeListener();
    Q_UNUSED(network);

    if (state->abortReason)
        throw *state->abortReason;
    if (body != nullptr && body->failure())
        throw *body->failure();
    if (state->connectExpired)
        throw VodRequestNotEstablished();
    if (state->limitExpired)
        throw VodTransportTimeout();
    if (collected && collected->exceeded())
        throw std::runtime_error("ReplyTooLargeError");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isNetworkTransportError(raw->error()) || !status.isValid()) {
        if (!state->established && isVodConnectFailure(raw->error()))
            throw VodRequestNotEstablished();
        throw std::runtime_error(networkErrorName(raw->error()).toStdString());
    }
    VodControlReply result{.status = status.toInt(), .body = {}};
    if (collected) {
        result.body = collected->take();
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
    std::shared_ptr<QNetworkAccessManager> network = TimedHttpExchange::makeNetworkManager();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(vodRequestFor(mapped(url))));
    const VodExchangePlan plan{.connectLimit = m_timeouts.connect,
                               .limit = m_timeouts.control,
                               .abortStage = QStringLiteral("control"),
                               .abortAmbiguous = false,
                               .keepBody = true};
    return awaitVodExchange(std::move(network), std::move(reply), plan, std::move(abortHook), std::nullopt,
                            nullptr);
}

QCoro::Task<VodControlReply> QtVodHttpTransport::postJson(QString url, QByteArray json,
                                                          VodAbortHook abortHook)
{
    std::shared_ptr<QNetworkAccessManager> network = TimedHttpExchange::makeNetworkManager();
    QNetworkRequest request = vodRequestFor(mapped(url));
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    request.setHeader(QNetworkRequest::ContentLengthHeader, json.size());
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, json));
    const VodExchangePlan plan{.connectLimit = m_timeouts.connect,
                               .limit = m_timeouts.control,
                               .abortStage = QStringLiteral("control"),
                               .abortAmbiguous = false,
                               .keepBody = true};
    return awaitVodExchange(std::move(network), std::move(reply), plan, std::move(abortHook), std::nullopt,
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

    std::shared_ptr<QNetworkAccessManager> network = TimedHttpExchange::makeNetworkManager();
    QNetworkRequest put = vodRequestFor(mapped(request.url));
    put.setRawHeader("content-type", request.contentType.toUtf8());
    put.setRawHeader("authorization", request.authorization.toUtf8());
    put.setRawHeader("x-cos-security-token", request.securityToken.toUtf8());
    put.setHeader(QNetworkRequest::ContentLengthHeader, request.bytes);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->put(put, body.get()));
    const VodExchangePlan plan{.connectLimit = m_timeouts.connect,
                               .limit = m_timeouts.put,
                               .abortStage = QStringLiteral("put"),
                               .abortAmbiguous = true,
                               .keepBody = false};
    const VodControlReply result = co_await awaitVodExchange(
        std::move(network), std::move(reply), plan, std::move(abortHook), request.cancelToken, body.get());
    co_return result.status;
}

} // namespace vandrel
