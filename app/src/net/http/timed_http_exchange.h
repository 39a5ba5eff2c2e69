#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>

#include "net/http/http_exchange.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vandrel {

// One small request answered by a whole reply (the sign-in, identity and configuration-centre
// calls), run as an HttpExchange under the caller's limits.
class TimedHttpExchange {
public:
    enum class Outcome {
        replied,  // an HTTP status and the whole body arrived (any status)
        timedOut, // a time limit passed first; the request was aborted
        failed,   // no complete reply (connection, TLS, truncated body, a body past the bound, ...)
    };

    // The sign-in and identity services answer with small JSON objects; a longer body is
    // aborted as it arrives and the exchange fails with "ReplyTooLargeError".
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

    struct Result {
        Outcome outcome = Outcome::failed;
        // Which limit ended a timed-out exchange.
        std::optional<HttpExchange::Limit> expired;
        int status = 0;
        QByteArray body;
        // The transport's error name for a failure; never holds a URL or body.
        QString failure;
    };

    static QCoro::Task<Result> post(std::shared_ptr<HttpNetwork> network, QNetworkRequest request,
                                    QByteArray body, HttpLimits limits);

    // A form body ("application/x-www-form-urlencoded"): each name and value UTF-8 and
    // percent-encoded as a URI query component, a blank as "+", the pairs in the given order
    // joined by "&".
    static QByteArray formUrlEncoded(const QList<std::pair<QString, QString>>& fields);
};

} // namespace vandrel
