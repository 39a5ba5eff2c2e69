/*
 * Runs one POST to its end and sorts that end into an outcome; it also encodes form bodies. post
 * waits for the body first and only then asks the exchange whether a reply, a limit or another
 * failure ended it.
 */
#include "net/http/timed_http_exchange.h"

#include "net/http/network_reply.h"

#include <QNetworkReply>

namespace vandrel {

QCoro::Task<TimedHttpExchange::Result> TimedHttpExchange::post(std::shared_ptr<HttpNetwork> network,
                                                               QNetworkRequest request, QByteArray body,
                                                               HttpLimits limits)
{
    const HttpExchange::Ptr exchange =
        HttpExchange::start(std::move(network), "POST", std::move(request), std::move(body), limits);
    QByteArray replyBody = co_await exchange->readAll();

    Result result;
    if (exchange->replied()) {
        result.outcome = Outcome::replied;
        result.status = *exchange->status();
        result.body = std::move(replyBody);
        co_return result;
    }
    result.failure = exchange->failureName();
    const std::optional<HttpExchange::Limit> expired = exchange->expired();
    // The size bound is a limit too, but not one of time: such an exchange keeps the default
    // outcome, failed.
    if (expired && *expired != HttpExchange::Limit::size) {
        result.outcome = Outcome::timedOut;
        result.expired = expired;
    }
    co_return result;
}

QByteArray TimedHttpExchange::formUrlEncoded(const QList<std::pair<QString, QString>>& fields)
{
    const auto component = [](const QString& text) {
        // A percent sign in the text has become %25 by now, so %20 can only come from a blank: "a
        // b+c" gives "a+b%2Bc".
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
