#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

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

    // The limits of a call that times its phases apart: connecting (until the request has
    // gone out), waiting for the reply head, reading the body; and, when set, the whole call.
    struct PhaseLimits {
        std::chrono::milliseconds connect{0};
        std::chrono::milliseconds head{0};
        std::chrono::milliseconds body{0};
        std::optional<std::chrono::milliseconds> total;
    };
    enum class Phase { connect, head, body, total };

    struct Result {
        Outcome outcome = Outcome::failed;
        // Which limit ended a timed-out exchange (a single deadline counts as `total`).
        std::optional<Phase> expired;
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
    static QCoro::Task<Result> post(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                                    QByteArray body, PhaseLimits limits);

    // A form body ("application/x-www-form-urlencoded"): each name and value UTF-8 and
    // percent-encoded as a URI query component, a blank as "+", the pairs in the given order
    // joined by "&".
    static QByteArray formUrlEncoded(const QList<std::pair<QString, QString>>& fields);
};

} // namespace vandrel
