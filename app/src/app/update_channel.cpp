/*
 * Links the host's update engine with the library's activity registry over one method channel.
 * Each outgoing call looks up the current messenger, makes a channel for that call alone and turns
 * a failure into a fixed result or drops it. Incoming calls are served by a separate channel that
 * the bridge keeps. Both directions work on a shared State, which running coroutines co-own, so a
 * call under way can outlast the bridge. ensureUpdateWiring joins bridge, registry and controller
 * once.
 */
#include "app/update_channel.h"

#include "app/app_startup.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include "channels/method_channel.h"

namespace vandrel {

// What the handler and the coroutines need, kept apart from the bridge so that none of them has to
// hold a pointer to the bridge. They own it together with the bridge, while the registry
// connection only watches it.
struct MethodChannelUpdateBridge::State {
    DesktopMessengerSource messenger;
    StateListener listener;
    // Turns null by itself when the registry is destroyed, which the users of this field check
    // for.
    QPointer<ActivityRegistry> registry;
    bool registryAttached = false;

    // Null both when no source was given and when the source has no messenger at the moment.
    channels::BinaryMessenger* now() const { return messenger ? messenger() : nullptr; }
};

MethodChannelUpdateBridge::MethodChannelUpdateBridge(DesktopMessengerSource messenger)
    : m_state(std::make_shared<State>())
{
    m_state->messenger = std::move(messenger);
    channels::BinaryMessenger* const present = m_state->now();
    // Host calls are received only if a messenger is there at construction. Without one the bridge
    // can still send later, since outgoing calls look the messenger up anew.
    if (!present)
        return;
    m_handlerEnd = std::make_unique<channels::MethodChannel>(*present, kChannelName);
    m_handlerEnd->setMethodCallHandler(
        [state = m_state](channels::MethodCall call) { return answerHost(state, std::move(call)); });
}

MethodChannelUpdateBridge::MethodChannelUpdateBridge(channels::BinaryMessenger& messenger)
    : MethodChannelUpdateBridge(DesktopMessengerSource([fixed = &messenger]() { return fixed; }))
{
}

MethodChannelUpdateBridge::~MethodChannelUpdateBridge()
{
    // The connection has the registry as its context, not the bridge, so it would not end by
    // itself when the bridge goes.
    QObject::disconnect(m_registryConnection);
    // The state can live on in a running call; clearing the listener keeps such a call from
    // reaching an owner that may be gone.
    m_state->listener = nullptr;
}

void MethodChannelUpdateBridge::setStateListener(StateListener listener)
{
    m_state->listener = std::move(listener);
}

// A map with "a": "x", "b": 5 and "c": [1, 2] gives the fields "a" and "b". Entries whose key is
// not text are skipped as well. Both callers check that the value is a map first.
QVariantMap MethodChannelUpdateBridge::snapshotFields(const channels::ChannelValue& map)
{
    QVariantMap fields;
    for (const auto& [key, value] : map.toMap()) {
        if (!key.isString() || value.isList() || value.isMap() || value.isBytes())
            continue;
        fields.insert(key.toString(), value.toVariant());
    }
    return fields;
}

channels::ChannelValue MethodChannelUpdateBridge::activityMap(const ActivitySnapshotData& snapshot)
{
    channels::ChannelMap map;
    map.insert(QStringLiteral("revision"), snapshot.revision);
    map.insert(QStringLiteral("ready"), snapshot.ready);
    map.insert(QStringLiteral("transferCount"), snapshot.transferCount);
    map.insert(QStringLiteral("draftCount"), snapshot.draftCount);
    map.insert(QStringLiteral("blockingOperationCount"), snapshot.blockingOperationCount);
    map.insert(QStringLiteral("activeSiteIds"), snapshot.activeSiteIds);
    return channels::ChannelValue(std::move(map));
}

QCoro::Task<UpdateSnapshot> MethodChannelUpdateBridge::getState()
{
    // A copy of the shared pointer, so nothing after the wait depends on the bridge.
    const std::shared_ptr<State> state = m_state;
    channels::BinaryMessenger* messenger = state->now();
    if (!messenger)
        co_return UpdateSnapshot::unavailable();
    try {
        // The channel lives in the coroutine's frame and so stays in place until the answer has
        // come.
        channels::MethodChannel channel(*messenger, kChannelName);
        const channels::ChannelValue answer = co_await channel.invokeMethod(QStringLiteral("getState"));
        if (answer.isMap())
            co_return UpdateSnapshot::fromMap(snapshotFields(answer));
    } catch (...) {
        // A host without an update engine, an error answer or a map that cannot be read: the
        // state is unknown.
    }
    co_return UpdateSnapshot::unavailable();
}

// Tells two kinds of failure apart: no messenger or an exception gives error, while a host that
// answers with anything but the two known texts gives unavailable. An answer that is a number,
// say, becomes an empty text and so counts as unavailable.
QCoro::Task<UpdateNowResult> MethodChannelUpdateBridge::updateNow()
{
    const std::shared_ptr<State> state = m_state;
    channels::BinaryMessenger* messenger = state->now();
    if (!messenger)
        co_return UpdateNowResult::error;
    try {
        channels::MethodChannel channel(*messenger, kChannelName);
        const channels::ChannelValue answer = co_await channel.invokeMethod(QStringLiteral("updateNow"));
        const QString text = answer.isString() ? answer.toString() : QString();
        if (text == QLatin1String("accepted"))
            co_return UpdateNowResult::accepted;
        if (text == QLatin1String("alreadyUpdating"))
            co_return UpdateNowResult::alreadyUpdating;
        co_return UpdateNowResult::unavailable;
    } catch (...) {
    }
    co_return UpdateNowResult::error;
}

void MethodChannelUpdateBridge::attachActivityRegistry(ActivityRegistry& registry)
{
    // Drops the link to an earlier registry, so that a replaced one no longer reports and
    // attaching the same one twice does not double the reports.
    QObject::disconnect(m_registryConnection);
    m_state->registry = &registry;
    m_state->registryAttached = true;
    // The connection can be stored as long as the registry lives; a weak pointer keeps it from
    // holding the state alive for that time.
    const std::weak_ptr<State> weak = m_state;
    m_registryConnection = QObject::connect(&registry, &ActivityRegistry::changed, &registry, [weak]() {
        const std::shared_ptr<State> state = weak.lock();
        if (state && state->registry)
            guardedStart(sendActivity(state, state->registry->snapshot()), "update.activity");
    });
    guardedStart(sendActivity(m_state, registry.snapshot()), "update.activity");
}

// Not a coroutine itself: it hands back the task of sendActivity, which gets the state and the
// snapshot by value and does not use the bridge.
QCoro::Task<> MethodChannelUpdateBridge::notifyActivityChanged(ActivitySnapshotData snapshot)
{
    return sendActivity(m_state, std::move(snapshot));
}

QCoro::Task<> MethodChannelUpdateBridge::sendActivity(std::shared_ptr<State> state,
                                                      ActivitySnapshotData snapshot)
{
    // Without a messenger the report is dropped, not kept for later.
    channels::BinaryMessenger* messenger = state->now();
    if (!messenger)
        co_return;
    try {
        channels::MethodChannel channel(*messenger, kChannelName);
        co_await channel.invokeMethod(QStringLiteral("activityChanged"), activityMap(snapshot));
    } catch (...) {
        // The host asks for a fresh snapshot before it installs anything; a lost report only
        // delays what it already knows.
    }
}

// State and call are taken by value because the coroutine's frame must own them; the method name
// below is a reference into that copy of the call.
QCoro::Task<channels::MethodResult> MethodChannelUpdateBridge::answerHost(std::shared_ptr<State> state,
                                                                          channels::MethodCall call)
{
    const QString& method = call.method();
    if (method == QLatin1String("onStateChanged")) {
        // A call without a map, or one that comes while no listener is set, is still answered with
        // success.
        if (call.arguments().isMap() && state->listener) {
            // A map whose check time names no date-time fails the call here, before the
            // listener sees anything: the controller keeps what it had.
            const UpdateSnapshot snapshot = UpdateSnapshot::fromMap(snapshotFields(call.arguments()));
            // Called through a copy, so the function stays alive while it runs even if it replaces
            // or clears the stored listener.
            const StateListener listener = state->listener;
            listener(snapshot);
        }
        co_return channels::MethodResult::success();
    }
    if (method == QLatin1String("getActivitySnapshot")) {
        // The placeholder answers both when no registry was attached and when the attached one has
        // since been destroyed.
        const ActivitySnapshotData snapshot =
            state->registryAttached
                ? (state->registry ? state->registry->snapshot() : ActivitySnapshotData::placeholder())
                : ActivitySnapshotData::placeholder();
        co_return channels::MethodResult::success(activityMap(snapshot));
    }
    // The name comes from the host, so at most 64 characters of it go into the log line.
    Log::w(QStringLiteral("update"), QStringLiteral("unknown method ") + method.left(64));
    co_return channels::MethodResult::notImplemented();
}

UpdateController& ensureUpdateWiring()
{
    // One per process and never torn down: the host may ask for the activity snapshot until the
    // very end.
    static UpdateController* const controller = [] {
        auto bridge = std::make_shared<MethodChannelUpdateBridge>(&libraryMessenger);
        bridge->attachActivityRegistry(ActivityRegistry::instance());
        auto* made = new UpdateController(bridge);
        // Made known to the process last, when the bridge already has its registry and the
        // controller its bridge.
        UpdateController::setProcessController(made);
        return made;
    }();
    return *controller;
}

} // namespace vandrel
