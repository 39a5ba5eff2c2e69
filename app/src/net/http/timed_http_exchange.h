#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace vandrel {

// One HTTP exchange with a deadline on the application clock. A request still running at the
// deadline is aborted. Redirects are not followed and no cookies are kept: the sign-in services
// answer every call directly, and a 3xx reply is that call's answer.
class TimedHttpExchange {
public:
    enum class Outcome {
        replied,  // an HTTP status and the whole body arrived (any status)
        timedOut, // the deadline passed first; the request was aborted
        failed,   // no complete reply (connection, TLS, truncated body, a body past kMaxReplyBytes, ...)
    };

    // The sign-in and identity services answer with small JSON objects; a longer body is
    // aborted as it arrives and the exchange fails with "ReplyTooLargeError".
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

    struct Result {
        Outcome outcome = Outcome::failed;
        int status = 0;
        QByteArray body;
        // The transport's error name for a failure; never holds a URL or body.
        QString failure;
    };

    // The network manager is shared with the exchange so that it outlives the owner of a call
    // that is still running; it is released with deleteLater, never inside its own signals.
    static std::shared_ptr<QNetworkAccessManager> makeNetworkManager();

    static QCoro::Task<Result> post(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                                    QByteArray body, std::chrono::milliseconds timeout);
};

} // namespace vandrel
