/*
 * Posts a form to the configuration service and turns the outcome into a status with text, or into
 * nothing. postConfcForm() makes a new HttpNetwork for the call, hands the encoded fields and
 * limits to TimedHttpExchange and then filters the result. The address is the caller's to supply,
 * normally built with confcApiAddress().
 */
#include "net/http/confc_form_post.h"

#include "base/log/log.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"

#include <QNetworkRequest>

namespace vandrel {

QUrl confcApiAddress(const QString& baseAddress)
{
    // "a/b" and "a/b/" both give "a/b/api.do"; an empty base gives "/api.do".
    const QString separator = baseAddress.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return QUrl(baseAddress + separator + QStringLiteral("api.do"));
}

QCoro::Task<std::optional<ConfcFormReply>>
postConfcForm(QUrl address, QList<std::pair<QString, QString>> fields, QString logTag)
{
    QNetworkRequest request(address);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    const TimedHttpExchange::Result result = co_await TimedHttpExchange::post(
        HttpNetwork::create(), std::move(request), TimedHttpExchange::formUrlEncoded(fields),
        HttpLimits::exchange(kConfcTotalLimit, kConfcSilenceLimit, TimedHttpExchange::kMaxReplyBytes)
            .connectWithin(kConfcConnectLimit)
            .headWithin(kConfcHeadLimit)
            .bodyWithin(kConfcBodyLimit));
    if (result.outcome != TimedHttpExchange::Outcome::replied) {
        Log::w(logTag, QStringLiteral("request failed: ") + result.failure);
        co_return std::nullopt;
    }
    std::optional<QString> body = strictUtf8(result.body);
    if (!body) {
        Log::w(logTag, QStringLiteral("reply is not UTF-8"));
        co_return std::nullopt;
    }
    // The status is passed on unjudged, so a caller must check it before relying on the body.
    co_return ConfcFormReply{.status = result.status, .body = std::move(*body)};
}

} // namespace vandrel
