#include "channels/channel_hub.h"

#include "channels/channel_errors.h"

#include <QCoreApplication>

namespace vandrel::channels {

// The sender's side of one message in flight. The first answer is queued to the sender on
// the event loop; later answers are ignored. Destroyed unanswered, it answers with no bytes.
class PendingReply {
public:
    explicit PendingReply(BinaryMessenger::Reply callback);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(std::optional<QByteArray> reply);
    bool isAnswered() const noexcept { return m_answered; }

private:
    BinaryMessenger::Reply m_callback;
    bool m_answered = false;
};

namespace {

void runReply(const BinaryMessenger::Reply& callback, const std::optional<QByteArray>& reply)
{
    // This runs from the event loop: nothing may unwind into Qt.
    try {
        callback(reply);
    } catch (const std::exception& error) {
        qCWarning(lcChannels) << "reply callback threw" << errorTypeForLog(error);
    } catch (...) {
        qCWarning(lcChannels) << "reply callback threw a non-standard exception";
    }
}

} // namespace

PendingReply::PendingReply(BinaryMessenger::Reply callback)
    : m_callback(std::move(callback))
{
}

PendingReply::~PendingReply()
{
    if (!m_answered)
        answer(std::nullopt);
}

void PendingReply::answer(std::optional<QByteArray> reply)
{
    if (m_answered)
        return;
    m_answered = true;
    BinaryMessenger::Reply callback = std::move(m_callback);
    m_callback = nullptr;
    if (!callback)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Only while the process shuts down: there is no loop left to run the answer on.
        return;
    }
    QMetaObject::invokeMethod(
        app, [callback = std::move(callback), reply = std::move(reply)] { runReply(callback, reply); },
        Qt::QueuedConnection);
}

ChannelHubEnd::ChannelHubEnd(ChannelHub& hub, ChannelSide side)
    : m_hub(hub)
    , m_side(side)
{
}

void ChannelHubEnd::send(const QString& channel, const QByteArray& message, Reply reply)
{
    const ChannelSide to = m_side == ChannelSide::Host ? ChannelSide::Library : ChannelSide::Host;
    m_hub.post(to, channel, message, std::move(reply));
}

void ChannelHubEnd::setMessageHandler(const QString& channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

BinaryMessenger::Handler ChannelHubEnd::handler(const QString& channel) const
{
    return m_handlers.value(channel);
}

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
        qCWarning(lcChannels) << "handler on" << channel << "threw" << errorTypeForLog(error);
        pending->answer(std::nullopt);
    } catch (...) {
        qCWarning(lcChannels) << "handler on" << channel << "threw a non-standard exception";
        pending->answer(std::nullopt);
    }
}

} // namespace vandrel::channels
