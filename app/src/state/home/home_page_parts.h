#pragma once

#include "records/identity/principal_cache_namespace.h"
#include "records/im/push_platform.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "state/messaging/notification_coordinator.h"
#include "state/session/provider_bootstrap_coordinator.h"
#include "state/session/provider_runtime_lease.h"

#include <QCoroTask>

#include <functional>

namespace vandrel {

class ViewingFence;
class WindowActivitySource;

// The members of the home page's object graph that come with work of their own. The graph holds
// each behind one of these interfaces, so the order of construction, start and tear-down stays
// the page's while each part does its own work; tests put recording parts in their place.

// The device hub workspace: the truth store, the mode controller that opens, suspends and purges
// the identity's device-side stores, and the Praxen chat feed.
class HomeDeviceHub {
public:
    virtual ~HomeDeviceHub() = default;
    // Creates the mode controller over the truth store.
    virtual void openMode() = 0;
    // The home page listens to the truth store from here on (`changed` is called on each change).
    virtual void listenToStore(std::function<void()> changed) = 0;
    virtual void stopListening() = 0;
    virtual void teardownPraxenChatFeed() = 0;
    virtual void disposeMode() = 0;
};

// The messaging session of the signed-in identity: its client, stores, read coordinator and
// workspace controller, and what the page's notifications and window events ask of them.
class HomeMessagingSession {
public:
    virtual ~HomeMessagingSession() = default;
    // Builds the session of the installed identity; its first load runs on in the background.
    // The caller has torn the previous session down.
    virtual void setup() = 0;
    // Ends the session; `purgeLocalData` also deletes the identity's read cursors and directory.
    virtual QCoro::Task<> teardown(bool purgeLocalData) = 0;
    // Sign-out and provider switch, right after they raised the epoch: the push registration lets
    // go of the identity and nothing counts as viewed; the caller tears the session down after.
    virtual void invalidatePushIdentity(qint64 epoch) = 0;
    // A sign-in of `current`: a read-cursor store kept for another namespace goes.
    virtual void forgetForeignReadCursors(const PrincipalCacheNamespace& current) = 0;
    // Whether a read coordinator exists (a v2 room list with the user's principal).
    virtual bool hasReadCoordinator() const = 0;
    // Sends the pending read reports now, skipping the debounce.
    virtual QCoro::Task<> flushReadReports() = 0;
    // Sends the pending read reports.
    virtual QCoro::Task<> drainReadReports() = 0;
    // Opens a tapped notification's message for the identity of `epoch`.
    virtual QCoro::Task<NotificationOpenResult> openNotificationIntent(NotificationIntent intent,
                                                                       qint64 epoch) = 0;
    // A notification arrived while the application runs: the room list is read again.
    virtual void refreshRoomList() = 0;
    // The main window gained the focus: the room list is read again, at most once a second.
    virtual void refreshOnWindowFocus() = 0;
};

// Keeps the viewing fence told whether the main window is shown and focused, and tells the
// messaging session when the window gains the focus.
class HomeWindowBinding {
public:
    virtual ~HomeWindowBinding() = default;
    // The fence to keep; it keeps its values (shown and focused) until a window is attached.
    virtual void bind(ViewingFence& fence, std::function<void()> focusGained) = 0;
    // The main window's activity, once the page knows its window; none: the window cannot be
    // read, so nothing counts as shown.
    virtual void attach(WindowActivitySource* source) = 0;
    virtual void unbind() = 0;
};

// The identity steps of the home page: resolving the stored sign-in of a provider, showing the
// default provider's login page, signing out, and the identity resume.
class HomeIdentitySteps {
public:
    virtual ~HomeIdentitySteps() = default;
    virtual QCoro::Task<ProviderSessionResolution> resolveProviderSession(BusinessProviderCode code) = 0;
    virtual QCoro::Task<> primeDefaultProvider(BusinessProviderCode code) = 0;
    virtual QCoro::Task<> clearIdentity(ProviderRuntimeLease lease, AssistantIdentityLossReason reason) = 0;
    // Cancels and forgets the identity resume, when one exists.
    virtual void cancelResume() = 0;
};

// Parts that do nothing: no device hub, and no stored sign-in to restore (every provider shows
// its login page).
class InertHomeDeviceHub final : public HomeDeviceHub {
public:
    void openMode() override {}
    void listenToStore(std::function<void()>) override {}
    void stopListening() override {}
    void teardownPraxenChatFeed() override {}
    void disposeMode() override {}
};

class InertHomeIdentitySteps final : public HomeIdentitySteps {
public:
    QCoro::Task<ProviderSessionResolution> resolveProviderSession(BusinessProviderCode code) override
    {
        co_return ProviderSessionUnauthenticated{.providerCode = code};
    }
    QCoro::Task<> primeDefaultProvider(BusinessProviderCode) override { co_return; }
    QCoro::Task<> clearIdentity(ProviderRuntimeLease, AssistantIdentityLossReason) override { co_return; }
    void cancelResume() override {}
};

} // namespace vandrel
