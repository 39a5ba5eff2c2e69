#include "net/http/timed_http_exchange.h"

#include "base/clock.h"
#include "net/http/network_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoroSignal>

namespace vandrel {

namespace {

using Phase = TimedHttpExchange::Phase;

// Awaits the end of a started reply with one timer for the phase it is in and one for the
// whole exchange, both on the application clock. Whichever fires first aborts the reply; the
// answer names it, or is none when the reply ended on its own. The timers may be what ends
// the reply, so they are released with deleteLater, never inside their own signal.
QCoro::Task<std::optional<Phase>> awaitReplyInPhases(QNetworkReply* reply,
                                                     TimedHttpExchange::PhaseLimits limits)
{
    std::unique_ptr<Timer, DeleteLater> phaseTimer(Clock::instance().createTimer().release());
    std::unique_ptr<Timer, DeleteLater> totalTimer(Clock::instance().createTimer().release());
    std::optional<Phase> expired;
    Phase current = Phase::connect;
    const auto enter = [&current, &phaseTimer](Phase phase, std::chrono::milliseconds limit) {
        current = phase;
        if (limit.count() > 0)
            phaseTimer->start(limit);
        else
            phaseTimer->stop();
    };
    QObject::connect(phaseTimer.get(), &Timer::timeout, reply, [&expired, &current, reply] {
        expired = current;
        reply->abort();
    });
    QObject::connect(totalTimer.get(), &Timer::timeout, reply, [&expired, reply] {
        expired = Phase::total;
        reply->abort();
    });
    // The request has gone out once it is sent; a head can also arrive without that signal
    // (a server answering before it read the whole request), which ends both earlier phases.
    QObject::connect(reply, &QNetworkReply::requestSent, phaseTimer.get(), [&current, &enter, &limits] {
        if (current == Phase::connect)
            enter(Phase::head, limits.head);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, phaseTimer.get(), [&current, &enter, &limits] {
        if (current != Phase::body)
            enter(Phase::body, limits.body);
    });
    enter(Phase::connect, limits.connect);
    if (limits.total)
        totalTimer->start(*limits.total);

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    phaseTimer->stop();
    totalTimer->stop();
    QObject::disconnect(phaseTimer.get(), nullptr, reply, nullptr);
    QObject::disconnect(totalTimer.get(), nullptr, reply, nullptr);
    QObject::disconnect(reply, nullptr, phaseTimer.get(), nullptr);
    const std::optional<Phase> result = expired;
    co_return result;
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
    return post(std::move(network), std::move(request), std::move(body), PhaseLimits{.total = timeout});
}

QCoro::Task<TimedHttpExchange::Result> TimedHttpExchange::post(std::shared_ptr<QNetworkAccessManager> network,
                                                               QNetworkRequest request, QByteArray body,
                                                               PhaseLimits limits)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, body));
    BoundedReplyBody received(reply.get(), kMaxReplyBytes);
    const std::optional<Phase> expired = co_await awaitReplyInPhases(reply.get(), limits);

    Result result;
    if (expired) {
        result.outcome = Outcome::timedOut;
        result.expired = expired;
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

QByteArray TimedHttpExchange::formUrlEncoded(const QList<std::pair<QString, QString>>& fields)
{
    const auto component = [](const QString& text) {
        return text.toUtf8().toPercentEncoding(QByteArray(), QByteArray(" ")).replace("%20", "+");
    };
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += component(name) + '=' + component(value);
    }
    return body;
}

} // namespace vandrel
