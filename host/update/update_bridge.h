#pragma once

#include "host/update/install_gate.h"

#include "channels/channel_map.h"
#include "channels/standard_method_codec.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <memory>

namespace vandrel::channels {
class BinaryMessenger;
class MethodChannel;
} // namespace vandrel::channels

namespace vandrel {

class UpdateBridgeHandler;

// The host's end of the update channel: answers the library's "getState", "updateNow" and
// "activityChanged", sends "onStateChanged" and asks for "getActivitySnapshot".
class UpdateBridge final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "com.norvane.vandrel/update";

    explicit UpdateBridge(channels::BinaryMessenger& messenger, QObject* parent = nullptr);
    ~UpdateBridge() override;

    // Not owned: `lifetime` tells whether the handler still exists (none: no handler).
    void setHandler(UpdateBridgeHandler* handler, QObject* lifetime);

    void sendStateChanged(const channels::ChannelMap& snapshot);
    // The completion receives the library's snapshot, or none for anything but a well-formed map.
    void fetchActivitySnapshot(InstallGate::Completion completion);

    channels::MethodChannel& channel() { return *m_channel; }

private:
    static QCoro::Task<channels::MethodResult> answerCall(QPointer<UpdateBridge> bridge,
                                                          channels::MethodCall call);
    channels::MethodResult answer(const channels::MethodCall& call);
    UpdateBridgeHandler* handler() const;
    static QCoro::Task<> awaitActivitySnapshot(QCoro::Task<channels::ChannelValue> reply,
                                               InstallGate::Completion completion);

    std::unique_ptr<channels::MethodChannel> m_channel;
    UpdateBridgeHandler* m_handler = nullptr;
    QPointer<QObject> m_handlerLifetime;
};

} // namespace vandrel
