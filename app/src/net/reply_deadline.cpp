#include "net/reply_deadline.h"

#include "platform/clock.h"

#include <QNetworkReply>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

namespace {

// The deadline may be what ends the reply, so the coroutine can resume inside the timer's own
// signal: the timer is released with deleteLater, never deleted there.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

} // namespace

QCoro::Task<bool> awaitReplyWithin(QNetworkReply* reply, std::chrono::milliseconds timeout) {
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
