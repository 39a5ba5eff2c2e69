/*
 * Shows notifications through the desktop's D-Bus notification server and turns a click on one
 * into the opened signal. Until the server's capabilities are known, notifications wait in a
 * queue; then each goes out, and its intent is stored under the id the server answers with.
 * ActionInvoked looks the intent up by that id, and NotificationClosed forgets it. The presenter
 * can be destroyed while a reply is outstanding, so the coroutines that use it afterwards hold a
 * QPointer and check it first.
 */
#include "host/push/freedesktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <QCoroSignal>

#include <algorithm>

namespace vandrel {

namespace {

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(FreedesktopNotificationPresenter::kService,
                                          FreedesktopNotificationPresenter::kPath,
                                          FreedesktopNotificationPresenter::kInterface, method);
}

} // namespace

FreedesktopNotificationPresenter::FreedesktopNotificationPresenter(QDBusConnection bus, QObject* parent)
    : NotificationPresenter(parent)
    , m_bus(std::move(bus))
{
    // The slots are found by these signature strings, whose types must match the signal's D-Bus
    // arguments; a mismatch shows only at run time.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

FreedesktopNotificationPresenter::FreedesktopNotificationPresenter(QObject* parent)
    : FreedesktopNotificationPresenter(QDBusConnection::sessionBus(), parent)
{
}

FreedesktopNotificationPresenter::~FreedesktopNotificationPresenter()
{
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
}

// Takes the bus by value and touches no presenter, so it can finish after one is gone. No value
// means no usable answer, while an empty list is a real answer.
QCoro::Task<std::optional<QStringList>> FreedesktopNotificationPresenter::askCapabilities(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusPendingCallWatcher watcher(
        bus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities")), kCallTimeoutMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QStringList> reply = watcher;
    if (!reply.isValid() || reply.isError())
        co_return std::nullopt;
    co_return reply.value();
}

QCoro::Task<bool> FreedesktopNotificationPresenter::available()
{
    const QPointer<FreedesktopNotificationPresenter> self(this);
    const std::optional<QStringList> capabilities = co_await askCapabilities(m_bus);
    // A failed ask leaves capabilities learned earlier in place.
    if (self && capabilities)
        self->m_capabilities = *capabilities;
    co_return capabilities.has_value();
}

void FreedesktopNotificationPresenter::present(SystemNotification notification)
{
    if (m_capabilities) {
        send(std::move(notification));
        return;
    }
    m_waiting.push_back(std::move(notification));
    while (qsizetype(m_waiting.size()) > kWaitingNotifications)
        m_waiting.pop_front();
    if (!m_asking) {
        // Set before the call, because on a disconnected bus askThenSend can run to its end inside
        // it and clear the flag. Set afterwards, it would stay true and no later notification
        // would ask. While it is true, further notifications only join the queue, so a burst costs
        // one question.
        m_asking = true;
        askThenSend(this, m_bus);
    }
}

QCoro::Task<> FreedesktopNotificationPresenter::askThenSend(QPointer<FreedesktopNotificationPresenter> self,
                                                            QDBusConnection bus)
{
    const std::optional<QStringList> capabilities = co_await askCapabilities(bus);
    if (!self)
        co_return;
    self->m_asking = false;
    if (capabilities)
        self->m_capabilities = *capabilities;
    // Without an answer they still go out, escaped as for a server that reads markup; the next
    // notification asks again.
    std::deque<SystemNotification> waiting;
    waiting.swap(self->m_waiting);
    for (SystemNotification& notification : waiting)
        self->send(std::move(notification));
}

void FreedesktopNotificationPresenter::send(SystemNotification notification)
{
    // A server that reads markup in the body would take a "<" or "&" of the message for it. Only
    // one that said it reads none gets the text as it is: one that did not answer may read it.
    QString body = notification.body;
    // Escaping turns "a < b" into "a &lt; b", which a markup reader shows as typed. The title goes
    // out unescaped in either case.
    if (!m_capabilities || m_capabilities->contains(QStringLiteral("body-markup")))
        body = body.toHtmlEscaped();

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    // The order and the exact types are Notify's D-Bus signature, hence the explicit uint and int.
    // 0 asks for a new notification instead of replacing one, and -1 leaves the expiry to the
    // server. Actions come as key and label pairs; onActionInvoked accepts only the key "default".
    call << QStringLiteral("VandrelAI") << uint(0) << QString() << notification.title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints << int(-1);
    awaitId(this, m_bus.asyncCall(call, kCallTimeoutMs), std::move(notification.intent));
}

QCoro::Task<> FreedesktopNotificationPresenter::awaitId(QPointer<FreedesktopNotificationPresenter> self,
                                                        QDBusPendingCall call, channels::ChannelMap intent)
{
    QDBusPendingCallWatcher watcher(call);
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<uint> id = watcher;
    // Without an id the intent is dropped, as no later signal could be matched to it.
    if (!self || !id.isValid() || id.isError())
        co_return;
    self->remember(id.value(), std::move(intent));
}

void FreedesktopNotificationPresenter::remember(uint id, channels::ChannelMap intent)
{
    // Keeps each id once in m_order, oldest first, matching the keys of m_intents. A repeated id
    // gets the new intent but keeps its place. With 64 remembered, a 65th id pushes out the front
    // one.
    if (!m_intents.contains(id))
        m_order.push_back(id);
    m_intents.insert(id, std::move(intent));
    while (m_intents.size() > kRememberedNotifications && !m_order.empty()) {
        m_intents.remove(m_order.front());
        m_order.pop_front();
    }
}

void FreedesktopNotificationPresenter::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != QLatin1String("default"))
        return;
    const auto found = m_intents.constFind(id);
    if (found == m_intents.cend())
        return;
    // Copied, because a slot connected to opened may change m_intents and invalidate the iterator.
    const channels::ChannelMap intent = *found;
    Q_EMIT opened(intent);
}

void FreedesktopNotificationPresenter::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Servers close a notification once its action ran, so the opening has come first.
    if (m_intents.remove(id))
        m_order.erase(std::remove(m_order.begin(), m_order.end(), id), m_order.end());
}

} // namespace vandrel

#include "moc_freedesktop_notifications.cpp"
