#pragma once

#include "records/identity/me.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/assistant/assistant_controller.h"
#include "state/assistant/assistant_race.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// Whom the assistant is bound to. Built only through create(), which holds its rules.
struct AssistantPrincipalIdentity {
    QString stableSubject;
    // Present only for the CRM provider's runtime.
    std::optional<Me> crmIdentity;
    bool crmHasAppSession = false;

    // Raises ArgumentError: "stableSubject", "displayName" or "accountLabel" with "must not be
    // blank"; "crmIdentity.principal.sub" with "must match stableSubject". The display name and
    // the account label are checked, not kept.
    static AssistantPrincipalIdentity create(const QString& stableSubject, const QString& displayName,
                                             const QString& accountLabel,
                                             std::optional<Me> crmIdentity = std::nullopt,
                                             bool crmHasAppSession = false);

    friend bool operator==(const AssistantPrincipalIdentity&, const AssistantPrincipalIdentity&) = default;
};

enum class AssistantIdentityLossReason { explicitLogout, quorlinUnauthorized, quorlinForbidden };

// Keeps at most one AssistantController bound to the signed-in principal and its cache
// namespace. A refresh of the same principal in the same namespace keeps the controller (and
// its conversations in memory); anything else retires it and asks the factory for a new one. A
// retired controller is disposed at once; only the close of its provider runs on, and the
// coordinator's dispose() waits for it. History files stay on disk for the next sign-in.
//
// The binding changes synchronously inside each call, before anything is awaited, so a later
// call always sees what an earlier one did.
class AssistantBindingCoordinator {
public:
    // Makes the controller of one identity: the home page wires the provider's service, the
    // history store and the repository behind it. It may throw (no provider lease, say); the
    // failure goes to the caller of the bind.
    using ControllerFactory = std::function<std::shared_ptr<AssistantController>(
        const AssistantPrincipalIdentity&, const PrincipalCacheNamespace&)>;

    explicit AssistantBindingCoordinator(ControllerFactory controllerFactory);
    ~AssistantBindingCoordinator();
    AssistantBindingCoordinator(const AssistantBindingCoordinator&) = delete;
    AssistantBindingCoordinator& operator=(const AssistantBindingCoordinator&) = delete;

    // A coordinator without a binding.
    static std::unique_ptr<AssistantBindingCoordinator> neutral(ControllerFactory controllerFactory);

    // The bound controller, or null.
    std::shared_ptr<AssistantController> controller() const;
    std::optional<AssistantPrincipalIdentity> boundIdentity() const;
    std::optional<PrincipalCacheNamespace> boundNamespace() const;
    bool isDisposed() const { return m_disposed; }
    // Retired controllers whose provider is still closing.
    int pendingRetirementCount() const;

    // Keep a matching binding (taking the new identity) or switch. The task completes with the
    // bound controller's first history load. Raise StateError after dispose(), or what the
    // factory raises; the binding has changed before the task is handed back.
    QCoro::Task<> bindPrincipalOrReconcile(const AssistantPrincipalIdentity& identity,
                                           const PrincipalCacheNamespace& cacheNamespace);
    QCoro::Task<> switchPrincipalIdentity(const AssistantPrincipalIdentity& identity,
                                          const PrincipalCacheNamespace& cacheNamespace);
    // Lets the binding go; completes when the retired controller has closed its provider.
    QCoro::Task<> confirmedIdentityLost(AssistantIdentityLossReason reason);
    // Completes when every retirement and the bound controller's close are done; every call
    // answers the same completion.
    QCoro::Task<> dispose();

private:
    struct Binding {
        AssistantPrincipalIdentity identity;
        PrincipalCacheNamespace cacheNamespace;
        std::shared_ptr<AssistantController> controller;
    };
    using Retirements = QList<std::shared_ptr<AssistantRaceGate>>;

    bool matches(const AssistantPrincipalIdentity& identity,
                 const PrincipalCacheNamespace& cacheNamespace) const;
    // The bound controller's initialization, or the switch's failure, as a task.
    QCoro::Task<> bind(const AssistantPrincipalIdentity& identity,
                       const PrincipalCacheNamespace& cacheNamespace);
    std::shared_ptr<AssistantRaceGate> retire(std::shared_ptr<AssistantController> controller);

    static QCoro::Task<> retireStep(std::shared_ptr<AssistantController> controller,
                                    std::shared_ptr<AssistantRaceGate> done,
                                    std::shared_ptr<Retirements> retirements);
    static QCoro::Task<> disposeStep(Retirements pending, std::shared_ptr<AssistantController> controller,
                                     std::shared_ptr<AssistantRaceGate> done);
    static QCoro::Task<> waitGate(std::shared_ptr<AssistantRaceGate> gate);
    static QCoro::Task<> failWith(std::exception_ptr error);

    ControllerFactory m_controllerFactory;
    std::shared_ptr<Retirements> m_retirements;
    std::optional<Binding> m_binding;
    std::shared_ptr<AssistantRaceGate> m_disposeResult;
    bool m_disposed = false;
};

} // namespace vandrel
