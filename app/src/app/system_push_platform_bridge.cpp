/*
 * Carries push requests to the host and brings the host's calls back as signals, both over one
 * method channel. The first prepare() puts the incoming handler on the channel before it sends its
 * request, and handleCall turns what arrives into signals. The coroutines that wait for a reply
 * use only their own arguments and locals after the wait, so the bridge can be destroyed
 * meanwhile. dispose() sets a flag that silences incoming calls and stops further notifications
 * from being sent.
 */
#include "app/system_push_platform_bridge.h"

#include "app/channel_json.h"
#include "base/platform/serial_chain.h"
#include "records/wire_rules.h"

#include "channels/method_channel.h"

#include <QPointer>

namespace vandrel {

SystemPushPlatformBridge::SystemPushPlatformBridge(channels::BinaryMessenger& messenger, QObject* parent)
    : PushPlatformBridge(parent)
    , m_channel(std::make_unique<channels::MethodChannel>(messenger, kChannelName))
{
}

SystemPushPlatformBridge::~SystemPushPlatformBridge() = default;

QCoro::Task<PushDeviceSnapshot> SystemPushPlatformBridge::prepare(bool soundEnabled)
{
    // Later calls skip the handler and only send the request again, with the sound setting of that
    // call.
    if (!m_handlerInstalled) {
        m_handlerInstalled = true;
        QPointer<SystemPushPlatformBridge> self(this);
        m_channel->setMethodCallHandler([self](channels::MethodCall call) {
            // The guarded pointer is null once the bridge is destroyed; a host call that still
            // gets here is then answered with a plain success.
            if (!self)
                return readyTask(channels::MethodResult::success());
            return readyTask(self->handleCall(call));
        });
    }
    channels::ChannelMap arguments;
    arguments.insert(QStringLiteral("sound_enabled"), soundEnabled);
    // The request is made here, while the channel member surely exists. Only the resulting task
    // goes on to askHost, which is static and so has no bridge to reach for after the wait.
    return askHost(
        m_channel->invokeMethod(QStringLiteral("prepare"), channels::ChannelValue(std::move(arguments))));
}

// A null reply, a reply that is no map and an exception, including one thrown while the map is
// read, each give the default snapshot, so the caller has no failure to handle.
QCoro::Task<PushDeviceSnapshot> SystemPushPlatformBridge::askHost(QCoro::Task<channels::ChannelValue> reply)
{
    // Nothing of the bridge is touched after the wait: it may be gone by then.
    try {
        const channels::ChannelValue status = co_await std::move(reply);
        if (status.isNull())
            co_return PushDeviceSnapshot();
        if (!status.isMap())
            co_return PushDeviceSnapshot();
        co_return PushDeviceSnapshot::fromStatusMap(jsonFromChannelValue(status));
    } catch (...) {
        // No host end, or an error reply: the platform counts as not configured.
    }
    co_return PushDeviceSnapshot();
}

// The notification is taken by value, so it lives in the coroutine's own frame.
QCoro::Task<> SystemPushPlatformBridge::presentNotification(LocalMessageNotification notification)
{
    if (m_disposed)
        co_return;
    const QString roomSeq = QString::number(notification.roomSeq);
    channels::ChannelMap payload;
    // Room "r1" with sequence 42 gives "local:r1:42".
    payload.insert(QStringLiteral("event_id"),
                   QStringLiteral("local:") + notification.roomId + u':' + roomSeq);
    payload.insert(QStringLiteral("room_id"), notification.roomId);
    // The message id and the room sequence travel as decimal text, not as numbers.
    payload.insert(QStringLiteral("message_id"), QString::number(notification.messageId));
    payload.insert(QStringLiteral("room_seq"), roomSeq);
    payload.insert(QStringLiteral("event_type"), QStringLiteral("im.message.local"));
    channels::ChannelMap arguments;
    arguments.insert(QStringLiteral("title"), notification.title);
    arguments.insert(QStringLiteral("body"), notification.body);
    arguments.insert(QStringLiteral("payload"), channels::ChannelValue(std::move(payload)));
    QCoro::Task<channels::ChannelValue> reply = m_channel->invokeMethod(
        QStringLiteral("presentNotification"), channels::ChannelValue(std::move(arguments)));
    // Nothing of the bridge is touched after the wait: it may be gone by then.
    try {
        co_await std::move(reply);
    } catch (...) {
        // No host end, or one that shows no such notification: it stays unseen.
    }
}

QCoro::Task<> SystemPushPlatformBridge::dispose()
{
    m_disposed = true;
    co_return;
}

// An unknown method or an argument of the wrong kind is also answered with success and emits
// nothing, so the host learns of no mismatch from the answer.
channels::MethodResult SystemPushPlatformBridge::handleCall(const channels::MethodCall& call)
{
    // The handler stays on the channel after dispose(), so this check is what keeps a late call
    // from emitting a signal.
    if (m_disposed)
        return channels::MethodResult::success();
    const QString& method = call.method();
    const channels::ChannelValue& argument = call.arguments();
    if (method == QLatin1String("tokenChanged")) {
        if (argument.isString()) {
            const QString token = imTrimmed(argument.toString());
            // A token that is empty after trimming is dropped, so listeners are not handed a blank
            // one.
            if (!token.isEmpty())
                Q_EMIT tokenChanged(token);
        }
    } else if (method == QLatin1String("permissionChanged")) {
        // The argument is not read; the signal says only that something changed.
        Q_EMIT stateChanged();
    } else if (method == QLatin1String("notificationOpened")
               || method == QLatin1String("notificationReceived")) {
        if (argument.isMap()) {
            // A map that yields no intent is dropped. Both methods share this path, and only the
            // opened flag tells listeners which one it was.
            if (std::optional<NotificationIntent> intent =
                    NotificationIntent::tryParse(jsonFromChannelValue(argument)))
                Q_EMIT notificationEvent(PushNotificationEvent{
                    .intent = std::move(*intent), .opened = method == QLatin1String("notificationOpened")});
        }
    }
    return channels::MethodResult::success();
}

} // namespace vandrel
