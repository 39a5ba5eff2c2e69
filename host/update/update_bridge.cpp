/*
 * Connects the update channel to whichever object currently runs updates. Incoming calls pass
 * through answerCall(), which checks that the bridge still exists, to answer(), which looks the
 * handler up anew for each call that needs it. Outgoing traffic is the state notification and the
 * activity snapshot request, whose failures are logged and not thrown at the caller.
 */
#include "host/update/update_bridge.h"

#include "host/update/update_coordinator.h"
#include "host/update/update_log.h"

#include "channels/method_channel.h"

namespace vandrel {

UpdateBridge::UpdateBridge(channels::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent)
    , m_channel(std::make_unique<channels::MethodChannel>(messenger, QString::fromLatin1(kChannelName)))
{
    // The lambda only forwards to a static coroutine that takes the pointer by value, so a
    // suspended call never depends on the lambda's captures or on a living bridge.
    QPointer<UpdateBridge> self(this);
    m_channel->setMethodCallHandler(
        [self](channels::MethodCall call) { return answerCall(self, std::move(call)); });
}

UpdateBridge::~UpdateBridge() = default;

void UpdateBridge::setHandler(UpdateBridgeHandler* handler, QObject* lifetime)
{
    m_handler = handler;
    m_handlerLifetime = lifetime;
}

// The handler is not a QObject, so a QPointer cannot follow it directly. The tracked lifetime
// object stands in for it: once that is destroyed, the raw pointer is no longer handed out.
UpdateBridgeHandler* UpdateBridge::handler() const { return m_handlerLifetime ? m_handler : nullptr; }

QCoro::Task<channels::MethodResult> UpdateBridge::answerCall(QPointer<UpdateBridge> bridge,
                                                             channels::MethodCall call)
{
    if (!bridge)
        co_return channels::MethodResult::error(QStringLiteral("unavailable"),
                                                QStringLiteral("update bridge is gone"));
    co_return bridge->answer(call);
}

channels::MethodResult UpdateBridge::answer(const channels::MethodCall& call)
{
    const QString& method = call.method();
    if (method == QLatin1String("getState")) {
        UpdateBridgeHandler* owner = handler();
        return channels::MethodResult::success(owner ? owner->currentSnapshotMap()
                                                     : UpdateCoordinator::unavailableMap());
    }
    if (method == QLatin1String("updateNow")) {
        UpdateBridgeHandler* owner = handler();
        return channels::MethodResult::success(owner ? owner->bridgeUpdateNow()
                                                     : QStringLiteral("unavailable"));
    }
    if (method == QLatin1String("activityChanged")) {
        // The payload is checked before the handler is looked up, so a malformed map is an error
        // even with no handler. A well-formed one without a handler is dropped and still answered
        // with success.
        const std::optional<ActivitySnapshotMirror> mirror = ActivitySnapshotMirror::from(call.arguments());
        if (!mirror) {
            return channels::MethodResult::error(
                QStringLiteral("invalid_activity_snapshot"),
                QStringLiteral("activityChanged payload missing/invalid fields"));
        }
        if (UpdateBridgeHandler* owner = handler())
            owner->bridgeActivityChanged(*mirror);
        return channels::MethodResult::success();
    }
    return channels::MethodResult::notImplemented();
}

void UpdateBridge::sendStateChanged(const channels::ChannelMap& snapshot)
{
    try {
        m_channel->notify(QStringLiteral("onStateChanged"), channels::ChannelValue(snapshot));
    } catch (const std::exception&) {
        // Not observed: the next change sends a complete map again.
        updateLog(QStringLiteral("onStateChanged could not be sent"));
    }
}

void UpdateBridge::fetchActivitySnapshot(InstallGate::Completion completion)
{
    // Started and left running; the coroutine owns everything it needs and answers once.
    awaitActivitySnapshot(m_channel->invokeMethod(QStringLiteral("getActivitySnapshot")),
                          std::move(completion));
}

QCoro::Task<> UpdateBridge::awaitActivitySnapshot(QCoro::Task<channels::ChannelValue> reply,
                                                  InstallGate::Completion completion)
{
    // Stays empty when the request throws or the reply is malformed, so both reach the completion
    // as no snapshot.
    std::optional<ActivitySnapshotMirror> mirror;
    try {
        mirror = ActivitySnapshotMirror::from(co_await std::move(reply));
    } catch (const std::exception&) {
        updateLog(QStringLiteral("getActivitySnapshot failed"));
    }
    // A separate try block keeps an exception from the completion apart from a failed request, and
    // the completion is not called a second time.
    try {
        completion(mirror);
    } catch (...) {
        updateLog(QStringLiteral("activity snapshot completion failed"));
    }
}

} // namespace vandrel
