/*
 * Turns three desktop requests into calls on other parties: a save path comes from the installed
 * chooser, a URL goes to Qt's desktop services, and a file is shown through a session bus call.
 * The chooser has to be set before a save path is asked for, otherwise the request throws instead
 * of answering nothing.
 */
#include "ui/filecache/platform_im_file_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>

#include <QCoroSignal>

namespace vandrel {

QCoro::Task<std::optional<QString>> PlatformImFileDesktop::chooseSavePath(QString title,
                                                                          QString suggestedName)
{
    if (!m_chooser)
        throw ImFileDesktopUnavailable();
    co_return co_await m_chooser(std::move(title), std::move(suggestedName));
}

bool PlatformImFileDesktop::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

QCoro::Task<bool> PlatformImFileDesktop::showInFileManager(QString absolutePath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The path travels as one file URI in an argument list: nothing is parsed by a shell.
    call << QStringList{QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded)} << QString();
    // The watcher lives in the coroutine frame, so it outlasts the suspension; a call that has
    // already finished skips the wait.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return !watcher.isError();
}

} // namespace vandrel
