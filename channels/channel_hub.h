#pragma once

#include "channels/binary_messenger.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace vandrel::channels {

class ChannelHub;
class PendingReply;

enum class ChannelSide { Host, Library };

// One end of a ChannelHub: holds the handlers this side set and sends to the other side.
class ChannelHubEnd final : public BinaryMessenger {
public:
    ChannelHubEnd(ChannelHub& hub, ChannelSide side);

    void send(const QString& channel, const QByteArray& message, Reply reply = {}) override;
    void setMessageHandler(const QString& channel, Handler handler) override;

    // A copy, so a handler may replace or remove itself while it runs.
    Handler handler(const QString& channel) const;

private:
    ChannelHub& m_hub;
    ChannelSide m_side;
    QHash<QString, Handler> m_handlers;
};

// Carries the channels between the host and the application library inside one process.
// A message sent from one end reaches the handler the other end set for that channel name,
// looked up when the message is delivered. Deliveries and replies are queued on the
// application's event loop in the order they were made, never run inside the sender's call;
// with no handler the reply carries no bytes. Each reply is answered at most once, and a
// handler that drops its reply without answering is answered with no bytes, so a caller never
// waits forever. Messages still queued when the hub is destroyed are answered with no bytes.
//
// Needs a QCoreApplication: handlers and reply callbacks run on its thread, and handlers are
// set from that thread. The ends are valid as long as the hub.
class ChannelHub : public QObject {
    Q_OBJECT
public:
    explicit ChannelHub(QObject* parent = nullptr);
    ~ChannelHub() override;

    BinaryMessenger& hostEnd() noexcept { return m_host; }
    BinaryMessenger& libraryEnd() noexcept { return m_library; }

private:
    friend class ChannelHubEnd;

    void post(ChannelSide to, const QString& channel, const QByteArray& message,
              BinaryMessenger::Reply reply);
    static void deliver(const QPointer<ChannelHub>& hub, ChannelSide to, const QString& channel,
                        const QByteArray& message, const std::shared_ptr<PendingReply>& pending);

    ChannelHubEnd m_host;
    ChannelHubEnd m_library;
};

} // namespace vandrel::channels
