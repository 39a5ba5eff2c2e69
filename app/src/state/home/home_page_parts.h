#pragma once

#include "state/assistant/assistant_binding_coordinator.h"
#include "state/session/provider_bootstrap_coordinator.h"
#include "state/session/provider_runtime_lease.h"

#include <QCoroTask>

#include <functional>

namespace vandrel {

class ViewingFence;

// The members of the home page's object graph that arrive with their own work. The graph holds
// each behind one of these interfaces and starts with the inert stand-in below it, so the order
// of construction, start and tear-down is fixed now and each part only has to fill its slot.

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
// workspace controller.
class HomeMessagingSession {
public:
    virtual ~HomeMessagingSession() = default;
    // Whether a read coordinator exists (a v2 room list with the user's principal).
    virtual bool hasReadCoordinator() const = 0;
    // Sends the pending read reports now, skipping the debounce.
    virtual QCoro::Task<> flushReadReports() = 0;
    // Sends the pending read reports.
    virtual QCoro::Task<> drainReadReports() = 0;
    // Ends the session; `purgeLocalData` also deletes the identity's read cursors and directory.
    virtual QCoro::Task<> teardown(bool purgeLocalData) = 0;
};

// The host's desktop-status channel as far as the home page drives it.
class HomeDesktopBridges {
public:
    virtual ~HomeDesktopBridges() = default;
    virtual void setUnreadCount(int count) = 0;
};

// Keeps the viewing fence told whether the main window is shown and focused, and listens to the
// window's events for the room list's focus refresh.
class HomeWindowBinding {
public:
    virtual ~HomeWindowBinding() = default;
    virtual void bind(ViewingFence& fence) = 0;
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

// Stand-ins until the parts above arrive: no device hub, no messaging session, no host badge,
// no window events, and no stored sign-in to restore (every provider shows its login page).
class InertHomeDeviceHub final : public HomeDeviceHub {
public:
    void openMode() override {}
    void listenToStore(std::function<void()>) override {}
    void stopListening() override {}
    void teardownPraxenChatFeed() override {}
    void disposeMode() override {}
};

class InertHomeMessagingSession final : public HomeMessagingSession {
public:
    bool hasReadCoordinator() const override { return false; }
    QCoro::Task<> flushReadReports() override { co_return; }
    QCoro::Task<> drainReadReports() override { co_return; }
    QCoro::Task<> teardown(bool) override { co_return; }
};

class InertHomeDesktopBridges final : public HomeDesktopBridges {
public:
    void setUnreadCount(int) override {}
};

class InertHomeWindowBinding final : public HomeWindowBinding {
public:
    void bind(ViewingFence&) override {}
    void unbind() override {}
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
