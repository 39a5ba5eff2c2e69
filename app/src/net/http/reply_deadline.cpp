#include "net/http/reply_deadline.h"

#include "net/http/network_reply.h"
#include "base/clock.h"

#include <QNetworkReply>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

QCoro::Task<bool> awaitReplyWithin(QNetworkReply* reply, std::chrono::milliseconds timeout) {
    // The deadline may be what ends the reply, so this coroutine can resume inside the
    // timer's own signal: the timer is released with deleteLater, never deleted there.
    std::unique_ptr<Timer, DeleteLater> deadline(Clock::instance().createTimer().release());
    bool timedOut = false;
    QObject::connect(deadline.get(), &Timer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline->setSingleShot(true);
    deadline->start(timeout);

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    deadline->stop();
    QObject::disconnect(deadline.get(), nullptr, reply, nullptr);
    const bool result = timedOut;
    co_return result;
}

} // namespace vandrel
