#pragma once

#include "state/push/push_platform_bridge.h"

#include <QString>

#include <memory>

namespace vandrel::channels {
class BinaryMessenger;
class ChannelValue;
class MethodCall;
class MethodChannel;
class MethodResult;
} // namespace vandrel::channels

namespace vandrel {

// The push bridge over the host's push channel. The library asks with "prepare"; the host calls
// "tokenChanged", "permissionChanged", "notificationOpened" and "notificationReceived", which
// the library answers with null whatever they carry. The call handler goes onto the channel at
// the first prepare: until then the host holds back what it has to say.
class SystemPushPlatformBridge final : public PushPlatformBridge {
    Q_OBJECT
public:
    static inline const QString kChannelName = QStringLiteral("com.tolbrine.lumadeck_mobile/push");

    // `messenger` must outlive the bridge.
    explicit SystemPushPlatformBridge(channels::BinaryMessenger& messenger, QObject* parent = nullptr);
    ~SystemPushPlatformBridge() override;

    QCoro::Task<PushDeviceSnapshot> prepare(bool soundEnabled) override;
    // The handler stays on the channel and answers every call with null from now on.
    QCoro::Task<> dispose() override;
    // "presentNotification" with {"title", "body", "payload"}, the payload the intent map of a
    // pushed notification ("event_id" "local:<room>:<seq>", event type "im.message.local"). A
    // host that refuses it or lacks it leaves it unseen.
    QCoro::Task<> presentNotification(LocalMessageNotification notification) override;

    bool isHandlerInstalled() const { return m_handlerInstalled; }
    bool isDisposed() const { return m_disposed; }

private:
    static QCoro::Task<PushDeviceSnapshot> askHost(QCoro::Task<channels::ChannelValue> reply);
    channels::MethodResult handleCall(const channels::MethodCall& call);

    std::unique_ptr<channels::MethodChannel> m_channel;
    bool m_handlerInstalled = false;
    bool m_disposed = false;
};

} // namespace vandrel
