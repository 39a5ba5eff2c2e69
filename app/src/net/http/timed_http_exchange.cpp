#include "net/http/timed_http_exchange.h"

#include "net/http/network_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vandrel {

std::shared_ptr<QNetworkAccessManager> TimedHttpExchange::makeNetworkManager()
{
    auto* network = new QNetworkAccessManager();
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return std::shared_ptr<QNetworkAccessManager>(network, DeleteLater());
}

QCoro::Task<TimedHttpExchange::Result> TimedHttpExchange::post(std::shared_ptr<QNetworkAccessManager> network,
                                                               QNetworkRequest request, QByteArray body,
                                                               std::chrono::milliseconds timeout)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, body));
    BoundedReplyBody received(reply.get(), kMaxReplyBytes);
    const bool timedOut = co_await awaitReplyWithin(reply.get(), timeout);

    Result result;
    if (timedOut) {
        result.outcome = Outcome::timedOut;
        result.failure = QStringLiteral("TimeoutError");
        co_return result;
    }
    QByteArray replyBody = received.take();
    if (received.exceeded()) {
        result.failure = QStringLiteral("ReplyTooLargeError");
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isNetworkTransportError(reply->error()) || !status.isValid()) {
        result.failure = networkErrorName(reply->error());
        co_return result;
    }
    result.outcome = Outcome::replied;
    result.status = status.toInt();
    result.body = std::move(replyBody);
    co_return result;
}

} // namespace vandrel
