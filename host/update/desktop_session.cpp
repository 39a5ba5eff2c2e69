#include "host/update/desktop_session.h"

#include "host/update/update_log.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace vandrel {

double desktopSessionIdleSeconds()
{
    QDBusInterface screenSaver(QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
    if (!screenSaver.isValid())
        return 0;
    screenSaver.setTimeout(2000);
    const QDBusReply<uint> idleMs = screenSaver.call(QStringLiteral("GetSessionIdleTime"));
    if (!idleMs.isValid())
        return 0;
    return double(idleMs.value()) / 1000.0;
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
    if (!sleeping)
        Q_EMIT woke();
}

} // namespace vandrel
