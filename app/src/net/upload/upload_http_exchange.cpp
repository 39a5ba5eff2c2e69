#include "net/upload/upload_http_exchange.h"

#include "base/clock.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

UploadTransferError::UploadTransferError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
{
}

namespace {

// What the signals of one running upload reply have told so far.
struct UploadReplyProgress {
    bool connected = false;
    bool requestComplete = false;
    bool connectExpired = false;
    bool totalExpired = false;
    bool cancelled = false;
};

// Aborts later, from the event loop: a cancel or a body failure can be noticed inside Qt's own
// read of the request body, where aborting the reply at once would pull it out from under Qt.
void abortUploadReplySoon(const QPointer<QNetworkReply>& reply)
{
    if (!reply)
        return;
    QMetaObject::invokeMethod(
        reply.data(),
        [reply] {
            if (reply && !reply->isFinished())
                reply->abort();
        },
        Qt::QueuedConnection);
}

UploadHttpExchange::Outcome classifyUploadFailure(const UploadReplyProgress& progress, bool bodyFailed,
                                                  QNetworkReply::NetworkError error)
{
    using Outcome = UploadHttpExchange::Outcome;
    if (progress.cancelled)
        return Outcome::cancelled;
    if (bodyFailed)
        return Outcome::bodyFailed;
    if (progress.totalExpired)
        return Outcome::timedOut;
    if (progress.connectExpired)
        return Outcome::unreachable;
    if (error == QNetworkReply::SslHandshakeFailedError)
        return Outcome::tlsFailed;
    // Once the whole request went out the service may have stored it, whatever broke next.
    return progress.requestComplete ? Outcome::broken : Outcome::unreachable;
}

QCoro::Task<UploadHttpExchange::Result> runUploadExchange(QNetworkRequest request, UploadBodyDevice* body,
                                                          UploadHttpExchange::Limits limits,
                                                          std::optional<ImUploadCancelToken> cancelToken,
                                                          std::optional<QSslConfiguration> tls)
{
    using Outcome = UploadHttpExchange::Outcome;
    using Result = UploadHttpExchange::Result;
    constexpr qsizetype kMaxReplyBytes = UploadHttpExchange::kMaxReplyBytes;

    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A fresh connection per exchange, closed when it ends.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (tls)
        request.setSslConfiguration(*tls);

    const std::shared_ptr<QNetworkAccessManager> network = TimedHttpExchange::makeNetworkManager();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body ? network->post(request, body->device())
                                                           : network->get(request));
    const QPointer<QNetworkReply> guardedReply(reply.get());
    BoundedReplyBody received(reply.get(), kMaxReplyBytes);
    UploadReplyProgress progress;

    if (body)
        body->setAbortRequest([guardedReply] { abortUploadReplySoon(guardedReply); });
    ImUploadCancelToken::Remover removeCancelListener;
    if (cancelToken) {
        removeCancelListener = cancelToken->addListener([&progress, guardedReply] {
            progress.cancelled = true;
            abortUploadReplySoon(guardedReply);
        });
    }

    // The timers may be what ends the reply, so they are released with deleteLater.
    std::unique_ptr<Timer, DeleteLater> connectTimer(Clock::instance().createTimer().release());
    std::unique_ptr<Timer, DeleteLater> totalTimer(Clock::instance().createTimer().release());
    QObject::connect(connectTimer.get(), &Timer::timeout, reply.get(), [&progress, guardedReply] {
        progress.connectExpired = true;
        guardedReply->abort();
    });
    QObject::connect(totalTimer.get(), &Timer::timeout, reply.get(), [&progress, guardedReply] {
        progress.totalExpired = true;
        guardedReply->abort();
    });
    const auto noteConnected = [&progress, &connectTimer] {
        if (!progress.connected) {
            progress.connected = true;
            connectTimer->stop();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, connectTimer.get(),
                     [&progress, noteConnected](qint64 sent, qint64 total) {
                         if (sent > 0)
                             noteConnected();
                         if (total > 0 && sent >= total)
                             progress.requestComplete = true;
                     });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, connectTimer.get(),
                     [&progress, noteConnected] {
                         noteConnected();
                         progress.requestComplete = true;
                     });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, connectTimer.get(),
                     [&progress, noteConnected] {
                         noteConnected();
                         progress.requestComplete = true;
                     });
    QObject::connect(reply.get(), &QNetworkReply::encrypted, connectTimer.get(), noteConnected);

    if (limits.connect.count() > 0)
        connectTimer->start(limits.connect);
    if (limits.total.count() > 0)
        totalTimer->start(limits.total);

    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);

    connectTimer->stop();
    totalTimer->stop();
    QObject::disconnect(connectTimer.get(), nullptr, reply.get(), nullptr);
    QObject::disconnect(totalTimer.get(), nullptr, reply.get(), nullptr);
    QObject::disconnect(reply.get(), nullptr, connectTimer.get(), nullptr);
    if (removeCancelListener)
        removeCancelListener();
    if (body)
        body->setAbortRequest({});

    Result result;
    result.failure = networkErrorName(reply->error());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool bodyFailed = body && body->readFailed();
    const bool interrupted =
        progress.cancelled || bodyFailed || progress.totalExpired || progress.connectExpired;
    if (!interrupted && status.isValid() && received.exceeded()) {
        result.outcome = Outcome::replied;
        result.status = status.toInt();
        result.bodyTooLarge = true;
        co_return result;
    }
    if (interrupted || isNetworkTransportError(reply->error()) || !status.isValid()) {
        result.outcome = classifyUploadFailure(progress, bodyFailed, reply->error());
        co_return result;
    }
    QByteArray replyBody = received.take();
    result.outcome = Outcome::replied;
    result.status = status.toInt();
    result.body = std::move(replyBody);
    co_return result;
}

} // namespace

QCoro::Task<UploadHttpExchange::Result>
UploadHttpExchange::run(QNetworkRequest request, UploadBodyDevice* body, Limits limits,
                        std::optional<ImUploadCancelToken> cancelToken, std::optional<QSslConfiguration> tls)
{
    return runUploadExchange(std::move(request), body, limits, std::move(cancelToken), std::move(tls));
}

} // namespace vandrel
