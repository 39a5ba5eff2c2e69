/*
 * Sends one POST with a time limit and sorts its end into timed out, failed without a complete
 * reply, or replied. An HTTP error status counts as a reply, and its status and body go to the
 * caller. Redirects are not followed and the manager's cookies are neither sent nor updated.
 */
#include "auth/timed_http_exchange.h"

#include "net/reply_deadline.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vandrel {

namespace {

// Leaves the deletion to the event loop, since an object must not be destroyed while one of its
// own signals is still being delivered.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Errors that mean no complete reply was read. Qt also reports most HTTP error statuses as
// errors (400 as an invalid protocol operation, 407 as a proxy authentication demand, ...);
// those carry a status and are answers like any other.
bool isTransportError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolFailure:
        return true;
    default:
        // Qt numbers its network-layer errors from 1 to 99. A refused connection (1) is therefore
        // a transport error, while no error (0) and content not found (203) are not.
        return int(error) > 0 && int(error) < 100;
    }
}

QString errorName(QNetworkReply::NetworkError error)
{
    // The look-up gives null for a value the enum does not name; the number is then shown instead,
    // as in "NetworkError(77)".
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(error));
    return name ? QString::fromLatin1(name) : QStringLiteral("NetworkError(%1)").arg(int(error));
}

} // namespace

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
    // Set on the request as well as in makeNetworkManager, so the rule also holds for a manager
    // that was made elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    // The reply is a child of its manager and would be destroyed with it; the shared pointer in
    // this coroutine's frame keeps the manager alive over the wait.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, body));
    const bool timedOut = co_await awaitReplyWithin(reply.get(), timeout);

    Result result;
    // Checked before the reply is looked at, so a time-out is reported as such and not under the
    // reply's own error.
    if (timedOut) {
        result.outcome = Outcome::timedOut;
        result.failure = QStringLiteral("TimeoutError");
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Both tests are needed. A connection lost in mid-body can already have status 200 and still
    // fails here, and a reply without a status has nothing to report as an answer. A 404 with its
    // status passes on as a reply.
    if (isTransportError(reply->error()) || !status.isValid()) {
        result.failure = errorName(reply->error());
        co_return result;
    }
    result.outcome = Outcome::replied;
    result.status = status.toInt();
    result.body = reply->readAll();
    co_return result;
}

} // namespace vandrel
