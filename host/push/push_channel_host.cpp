/*
 * Connects the application library's push channel to the desktop's notifications. The library
 * calls "prepare" once it can listen, and "presentNotification" to have a message shown; arrivals
 * and openings travel back as events on the same channel. An event raised before "prepare" has
 * finished is parked and sent after its answer. Payloads pass through push_intent::safeIntent
 * before they reach the presenter or the channel. Handlers that can be suspended hold a QPointer,
 * since the host may be destroyed meanwhile.
 */
#include "host/push/push_channel_host.h"

#include "host/push/push_intent.h"

#include "channels/method_channel.h"

#include <QMetaObject>

namespace vandrel {

// Answers false only when the application is active and its main window is visible, not minimised
// and itself active. With another window of the application in front, the main window is not
// active and the notification is shown; the same goes when there is no main window.
bool shouldPresentSystemNotification(bool applicationActive, std::optional<MainWindowFront> mainWindow)
{
    if (!applicationActive || !mainWindow)
        return true;
    if (!mainWindow->visible || mainWindow->minimised)
        return true;
    return !mainWindow->active;
}

PushChannelHost::PushChannelHost(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    if (m_environment.presenter) {
        connect(m_environment.presenter, &NotificationPresenter::opened, this,
                [this](const channels::ChannelMap& intent) {
                    notificationOpened(channels::ChannelValue(intent));
                });
    }
}

PushChannelHost::~PushChannelHost() = default;

void PushChannelHost::install(channels::BinaryMessenger& messenger)
{
    m_channel = std::make_unique<channels::MethodChannel>(messenger, kChannelName);
    const QPointer<PushChannelHost> self(this);
    // The handler captures a guarded pointer instead of this, so a call that arrives or resumes
    // after the host is gone gets an error answer.
    m_channel->setMethodCallHandler(
        [self](channels::MethodCall call) { return answerCall(self, std::move(call)); });
}

QCoro::Task<channels::MethodResult> PushChannelHost::answerCall(QPointer<PushChannelHost> self,
                                                                channels::MethodCall call)
{
    // prepare is static and checks the host itself, before and after its wait. presentNotification
    // is a plain member that never suspends, so one check before calling it is enough.
    if (call.method() == QLatin1String("prepare"))
        co_return co_await prepare(self, call.arguments());
    if (call.method() == QLatin1String("presentNotification")) {
        if (!self)
            co_return channels::MethodResult::error(QStringLiteral("push_unavailable"),
                                                    QStringLiteral("push is unavailable"));
        co_return self->presentNotification(call.arguments());
    }
    co_return channels::MethodResult::notImplemented();
}

QCoro::Task<channels::MethodResult> PushChannelHost::prepare(QPointer<PushChannelHost> self,
                                                             channels::ChannelValue arguments)
{
    if (!self)
        co_return channels::MethodResult::error(QStringLiteral("push_unavailable"),
                                                QStringLiteral("push is unavailable"));
    // Anything but a boolean "sound_enabled" (no arguments included) turns the sound back on.
    const channels::ChannelValue& sound = arguments.value(QStringLiteral("sound_enabled"));
    // Stored before the wait below, so a notification presented meanwhile already follows the new
    // setting.
    self->m_soundEnabled = sound.isBool() ? sound.toBool() : true;

    bool serviceAnswers = false;
    if (const QPointer<NotificationPresenter> presenter = self->m_environment.presenter)
        serviceAnswers = co_await presenter->available();
    // The host may have been destroyed while the service was asked, so the check is repeated
    // before any member is touched.
    if (!self)
        co_return channels::MethodResult::error(QStringLiteral("push_unavailable"),
                                                QStringLiteral("push is unavailable"));

    // Set even when no service answers: events can still reach the library, and only the
    // "permission" entry tells the difference. Until this line, new events are parked.
    self->m_listenerReady = true;
    channels::ChannelMap status{
        {QStringLiteral("platform"), QStringLiteral("linux")},
        {QStringLiteral("provider"), QStringLiteral("none")},
        {QStringLiteral("package_id"), self->m_environment.packageId},
        {QStringLiteral("environment"), QStringLiteral("unknown")},
        {QStringLiteral("permission"),
         serviceAnswers ? QStringLiteral("granted") : QStringLiteral("unavailable")},
        {QStringLiteral("configured"), false},
    };
    // The parked event goes out after this answer: queued now, it is sent once the answer is.
    QMetaObject::invokeMethod(self.data(), &PushChannelHost::emitPendingPushEvent, Qt::QueuedConnection);
    co_return channels::MethodResult::success(channels::ChannelValue(std::move(status)));
}

// Success means the arguments were accepted, not that the desktop showed anything. The body only
// has to be a string, so an empty one passes, while an empty title is refused.
channels::MethodResult PushChannelHost::presentNotification(const channels::ChannelValue& arguments)
{
    const auto refuse = [] {
        return channels::MethodResult::error(
            QStringLiteral("invalid_notification"),
            QStringLiteral("notification must have a title, a body and a room message payload"));
    };
    if (!arguments.isMap())
        return refuse();
    const std::optional<QString> title =
        push_intent::nonEmptyString(arguments.value(QStringLiteral("title")));
    const channels::ChannelValue& body = arguments.value(QStringLiteral("body"));
    const std::optional<channels::ChannelMap> intent =
        push_intent::safeIntent(arguments.value(QStringLiteral("payload")));
    if (!title || !body.isString() || !intent)
        return refuse();
    notificationArrived(channels::ChannelValue(*intent), *title, body.toString());
    return channels::MethodResult::success();
}

void PushChannelHost::notificationArrived(const channels::ChannelValue& payload, const QString& title,
                                          const QString& body)
{
    std::optional<channels::ChannelMap> intent = push_intent::safeIntent(payload);
    // The order matters: shouldPresent is asked only when there is a presenter and a usable
    // intent. A host without that callback presents. If the intent was the obstacle, emitPushEvent
    // drops the event as well.
    const bool shown =
        m_environment.presenter && intent && (!m_environment.shouldPresent || m_environment.shouldPresent());
    if (!shown) {
        emitPushEvent(QStringLiteral("notificationReceived"), payload);
        return;
    }
    // The library asked for this one itself, so it needs no word of its arrival; and that word
    // would cost the opening, which the library drops as an event it has seen.
    m_environment.presenter->present(SystemNotification{
        .title = title, .body = body, .sound = m_soundEnabled, .intent = std::move(*intent)});
}

void PushChannelHost::notificationOpened(const channels::ChannelValue& payload)
{
    // The window comes up first, and does so even if the payload is then rejected and no event
    // follows.
    if (m_environment.showMainWindow)
        m_environment.showMainWindow();
    emitPushEvent(QStringLiteral("notificationOpened"), payload);
}

void PushChannelHost::emitPushEvent(const QString& method, const channels::ChannelValue& payload)
{
    std::optional<channels::ChannelMap> intent = push_intent::safeIntent(payload);
    if (!intent)
        return;
    if (m_listenerReady && m_channel) {
        try {
            m_channel->notify(method, channels::ChannelValue(std::move(*intent)));
        } catch (const std::exception&) {
            // Texts and maps always encode; nothing may escape into the caller's slot.
        }
        return;
    }
    // There is room for one event, and a newer one replaces it. If a "notificationReceived" is
    // parked and a "notificationOpened" follows before the library is ready, only the opening is
    // delivered.
    m_pendingEvent = PendingEvent{.method = method, .intent = std::move(*intent)};
}

// Queued by each successful prepare, so it may well find nothing parked and return.
void PushChannelHost::emitPendingPushEvent()
{
    if (!m_listenerReady || !m_pendingEvent)
        return;
    // Moved out and cleared before sending, so a repeated prepare cannot deliver the same event
    // twice.
    const PendingEvent event = std::move(*m_pendingEvent);
    m_pendingEvent.reset();
    if (!m_channel)
        return;
    try {
        m_channel->notify(event.method, channels::ChannelValue(event.intent));
    } catch (const std::exception&) {
    }
}

} // namespace vandrel

#include "moc_push_channel_host.cpp"
