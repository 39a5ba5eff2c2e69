#pragma once

#include "app/desktop_channels.h"
#include "base/activity/activity_registry.h"
#include "state/update/update_controller.h"

#include <QPointer>

#include <memory>

namespace vandrel::channels {
class ChannelValue;
} // namespace vandrel::channels

namespace vandrel {

// The library's end of the update channel ("com.norvane.vandrel/update", standard method codec).
// Outgoing: "getState" (a map, read by UpdateSnapshot::fromMap), "updateNow" (a text) and
// "activityChanged" (the activity map). Incoming: "onStateChanged" with a snapshot map goes to
// the state listener; "getActivitySnapshot" is answered with the attached registry's activity
// map (before one is attached: not ready, nothing open); anything else is answered not
// implemented. No call fails towards the caller, and none is retried or queued.
class MethodChannelUpdateBridge final : public UpdateStateSource {
public:
    static inline const QString kChannelName = QStringLiteral("com.norvane.vandrel/update");

    // Answers the host on the messenger there is now; calls go out on the one there is then.
    explicit MethodChannelUpdateBridge(DesktopMessengerSource messenger);
    // Over a messenger that outlives the bridge.
    explicit MethodChannelUpdateBridge(channels::BinaryMessenger& messenger);
    ~MethodChannelUpdateBridge() override;

    QCoro::Task<UpdateSnapshot> getState() override;
    QCoro::Task<UpdateNowResult> updateNow() override;
    void setStateListener(StateListener listener) override;

    // The host's install gate reads this registry from now on: its snapshot answers
    // "getActivitySnapshot", and every change of it is sent as "activityChanged" (the first
    // one at once).
    void attachActivityRegistry(ActivityRegistry& registry);
    // Sends "activityChanged"; whatever fails is dropped.
    QCoro::Task<> notifyActivityChanged(ActivitySnapshotData snapshot);

    // The activity map of the channel, keys in the channel's order.
    static channels::ChannelValue activityMap(const ActivitySnapshotData& snapshot);
    // The scalar entries of a snapshot map, as fromMap reads them; nested values are left out.
    static QVariantMap snapshotFields(const channels::ChannelValue& map);

private:
    struct State;
    static QCoro::Task<channels::MethodResult> answerHost(std::shared_ptr<State> state,
                                                          channels::MethodCall call);
    static QCoro::Task<> sendActivity(std::shared_ptr<State> state, ActivitySnapshotData snapshot);

    std::shared_ptr<State> m_state;
    std::unique_ptr<channels::MethodChannel> m_handlerEnd;
    QMetaObject::Connection m_registryConnection;
};

// Wires the update channel once per process: the bridge on the library's messenger, the
// application's activity registry attached, and the controller over the bridge, which becomes
// the process's update controller. Every later call answers the same controller.
UpdateController& ensureUpdateWiring();

} // namespace vandrel
