#include "channels/channel_hub.h"

#include "channels/channel_errors.h"
#include "channels/pending_reply.h"

#include <QCoreApplication>

namespace vandrel::channels {

ChannelHub::ChannelHub(QObject* parent)
    : QObject(parent)
    , m_host(*this, ChannelSide::Host)
    , m_library(*this, ChannelSide::Library)
{
}

ChannelHub::~ChannelHub() = default;

void ChannelHub::post(ChannelSide to, const QString& channel, const QByteArray& message,
                      BinaryMessenger::Reply reply)
{
    auto pending = std::make_shared<PendingReply>(std::move(reply));
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcChannels) << "no event loop to deliver a message on" << channel;
        return;
    }
    // Queued on the application object rather than on the hub, so that a message still in the
    // queue when the hub goes away is answered instead of silently dropped.
    QMetaObject::invokeMethod(
        app,
        [hub = QPointer<ChannelHub>(this), to, channel, message, pending] {
            deliver(hub, to, channel, message, pending);
        },
        Qt::QueuedConnection);
}

void ChannelHub::deliver(const QPointer<ChannelHub>& hub, ChannelSide to, const QString& channel,
                         const QByteArray& message, const std::shared_ptr<PendingReply>& pending)
{
    BinaryMessenger::Handler handler;
    if (hub)
        handler = (to == ChannelSide::Host ? hub->m_host : hub->m_library).handler(channel);
    if (!handler) {
        pending->answer(std::nullopt);
        return;
    }
    // This runs from the event loop: nothing may unwind into Qt.
    try {
        handler(message, [pending](std::optional<QByteArray> reply) { pending->answer(std::move(reply)); });
    } catch (const std::exception& error) {
        qCWarning(lcChannels) << "handler on" << channel << "threw:" << error.what();
        pending->answer(std::nullopt);
    } catch (...) {
        qCWarning(lcChannels) << "handler on" << channel << "threw a non-standard exception";
        pending->answer(std::nullopt);
    }
}

} // namespace vandrel::channels
