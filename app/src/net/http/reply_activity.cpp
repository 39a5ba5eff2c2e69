/*
 * Folds several event sources into one signal, suspends a coroutine until it fires, and then
 * reports whether the time limit had run out.
 */
#include "net/http/reply_activity.h"

#include "base/clock.h"

#include <QCoroSignal>
#include <QNetworkReply>

#include <memory>

namespace vandrel {

QCoro::Task<bool> waitForReplyActivity(QNetworkReply* reply, std::optional<std::chrono::milliseconds> limit,
                                       std::function<void(ReplyActivityWake&)> alsoWake)
{
    ReplyActivityWake wake;
    bool timedOut = false;
    std::unique_ptr<Timer> timer = Clock::instance().createTimer();
    QObject::connect(reply, &QNetworkReply::readyRead, &wake, &ReplyActivityWake::wake);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &wake, &ReplyActivityWake::wake);
    QObject::connect(reply, &QNetworkReply::finished, &wake, &ReplyActivityWake::wake);
    // The lambda holds references to locals, which works because the coroutine frame keeps them
    // across the suspension. With wake as the context object, the connection ends when wake does.
    QObject::connect(timer.get(), &Timer::timeout, &wake, [&timedOut, &wake] {
        timedOut = true;
        wake.wake();
    });
    if (alsoWake)
        alsoWake(wake);
    if (limit)
        timer->start(*limit);
    co_await qCoro(&wake, &ReplyActivityWake::woke);
    timer->stop();
    co_return !timedOut;
}

} // namespace vandrel
