/*
 * Asks the desktop over D-Bus for the user's idle time and passes on the end of a sleep. The idle
 * query is a coroutine that suspends until the reply or the deadline arrives and turns a failure
 * into 0; the wake source turns logind's signal into woke().
 */
#include "host/update/desktop_session.h"

#include "host/update/update_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <QCoroSignal>

namespace vandrel {

namespace {

// A desktop that has not told the idle time by then is taken as one that does not tell.
constexpr int kDesktopIdleDeadlineMs = 2000;

} // namespace

QCoro::Task<double> desktopSessionIdleSeconds(QDBusConnection bus, int deadlineMs)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, deadlineMs));
    // A call that failed at once is already finished, and its result can be read without
    // suspending.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<uint> idleMs = watcher;
    // An error, a timeout and a reply of another type end here alike. The value is read as
    // milliseconds: 90500 gives 90.5.
    if (!idleMs.isValid() || idleMs.isError())
        co_return 0.0;
    co_return double(idleMs.value()) / 1000.0;
}

QCoro::Task<double> desktopSessionIdleSeconds()
{
    return desktopSessionIdleSeconds(QDBusConnection::sessionBus(), kDesktopIdleDeadlineMs);
}

LogindWakeSource::LogindWakeSource(QObject* parent)
    : WakeSource(parent)
{
    const bool connected = QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
    if (!connected)
        updateLog(QStringLiteral("wake notifications unavailable"));
}

void LogindWakeSource::prepareForSleep(bool sleeping)
{
    // logind sends true before the sleep and false after it.
    if (!sleeping)
        Q_EMIT woke();
}

} // namespace vandrel
