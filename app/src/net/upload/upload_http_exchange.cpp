/*
 * Runs one upload request from start to a single Result, so that callers branch on an outcome
 * instead of on network errors. The coroutine starts a GET or POST, links the cancel token and the
 * body to a queued abort, and waits for the reply. It then unlinks both and sorts what happened
 * into a reply, an oversized reply or a classified failure. Aborting only ends the wait; the
 * reason is read afterwards from the cancel flag, the body and the exchange.
 */
#include "net/upload/upload_http_exchange.h"

#include "net/http/http_exchange.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkReply>
#include <QPointer>

#include <algorithm>

#include <memory>

namespace vandrel {

UploadTransferError::UploadTransferError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
{
}

namespace {

// Aborts later, from the event loop: a cancel or a body failure can be noticed inside Qt's own
// read of the request body, where aborting the reply at once would pull it out from under Qt.
void abortUploadExchangeSoon(const QPointer<HttpExchange>& exchange)
{
    if (!exchange)
        return;
    // The exchange may be destroyed before the queued call runs, so the guarded pointer is tested
    // again inside it.
    QMetaObject::invokeMethod(
        exchange.data(),
        [exchange] {
            if (exchange)
                exchange->abort();
        },
        Qt::QueuedConnection);
}

// The order of the tests decides the outcome. A cancel or a failed body aborts the exchange
// itself, so both are tested before the errors that such an abort leaves behind.
UploadHttpExchange::Outcome classifyUploadFailure(const HttpExchange& exchange, bool cancelled,
                                                  bool bodyFailed)
{
    using Outcome = UploadHttpExchange::Outcome;
    if (cancelled)
        return Outcome::cancelled;
    if (bodyFailed)
        return Outcome::bodyFailed;
    if (const std::optional<HttpExchange::Limit> expired = exchange.expired())
        return *expired == HttpExchange::Limit::connect ? Outcome::unreachable : Outcome::timedOut;
    if (exchange.reply() && exchange.reply()->error() == QNetworkReply::SslHandshakeFailedError)
        return Outcome::tlsFailed;
    // Once the whole request went out the service may have stored it, whatever broke next.
    return exchange.isRequestSent() ? Outcome::broken : Outcome::unreachable;
}

QCoro::Task<UploadHttpExchange::Result> runUploadExchange(QNetworkRequest request, UploadBodyDevice* body,
                                                          UploadHttpExchange::Limits limits,
                                                          std::optional<ImUploadCancelToken> cancelToken,
                                                          std::optional<QSslConfiguration> tls)
{
    using Outcome = UploadHttpExchange::Outcome;
    using Result = UploadHttpExchange::Result;

    // A fresh connection per exchange, closed when it ends.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (tls)
        request.setSslConfiguration(*tls);

    // The silence limit never exceeds the total: a total of 30 s allows 30 s of silence, a total
    // of 300 s allows 60 s.
    HttpLimits httpLimits =
        HttpLimits::exchange(limits.total, std::min(limits.total, UploadHttpExchange::kMaxSilence),
                             UploadHttpExchange::kMaxReplyBytes);
    if (limits.connect.count() > 0)
        httpLimits.connectWithin(limits.connect);
    const std::shared_ptr<HttpNetwork> network = HttpNetwork::create();
    const HttpExchange::Ptr exchange = body ? HttpExchange::start(network, "POST", request, body->device(),
                                                                  body->device()->size(), httpLimits)
                                            : HttpExchange::start(network, "GET", request, httpLimits);
    const QPointer<HttpExchange> guarded(exchange.get());

    // Set at once while the abort is only queued, so a cancel still counts if the exchange ends
    // first.
    bool cancelled = false;
    if (body)
        body->setAbortRequest([guarded] { abortUploadExchangeSoon(guarded); });
    ImUploadCancelToken::Remover removeCancelListener;
    if (cancelToken) {
        removeCancelListener = cancelToken->addListener([&cancelled, guarded] {
            cancelled = true;
            abortUploadExchangeSoon(guarded);
        });
    }

    QByteArray replyBody = co_await exchange->readAll();
    // The listener writes to a local of this coroutine, so it must be gone before the coroutine
    // returns.
    if (removeCancelListener)
        removeCancelListener();
    if (body)
        body->setAbortRequest({});

    Result result;
    result.failure = exchange->failureName();
    const std::optional<int> status = exchange->status();
    const bool bodyFailed = body && body->readFailed();
    const bool tooLarge = exchange->expired() == std::optional(HttpExchange::Limit::size);
    // Tested before the general failure branch, which would report an expired size limit as
    // timedOut. A 200 whose body passes 1 MiB comes back as replied, status 200, with an empty
    // body and bodyTooLarge set.
    if (!cancelled && !bodyFailed && status && tooLarge) {
        result.outcome = Outcome::replied;
        result.status = *status;
        result.bodyTooLarge = true;
        co_return result;
    }
    // A cancel or a failed body outranks even a complete reply.
    if (cancelled || bodyFailed || !exchange->replied()) {
        result.outcome = classifyUploadFailure(*exchange, cancelled, bodyFailed);
        co_return result;
    }
    result.outcome = Outcome::replied;
    result.status = *status;
    result.body = std::move(replyBody);
    co_return result;
}

} // namespace

QCoro::Task<UploadHttpExchange::Result>
UploadHttpExchange::run(QNetworkRequest request, UploadBodyDevice* body, Limits limits,
                        std::optional<ImUploadCancelToken> cancelToken, std::optional<QSslConfiguration> tls)
{
    // The arguments move into the coroutine's own parameters, but `body` stays a bare pointer: the
    // caller must keep it alive until the task ends.
    return runUploadExchange(std::move(request), body, limits, std::move(cancelToken), std::move(tls));
}

} // namespace vandrel
