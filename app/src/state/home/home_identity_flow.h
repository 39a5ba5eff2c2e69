#pragma once

#include "base/platform/serial_chain.h"
#include "records/hub/hub_config.h"
#include "records/identity/business_sign_in.h"
#include "records/identity/login_result.h"
#include "records/identity/me.h"
#include "records/identity/principal_cache_namespace.h"
#include "records/identity/provider_runtime_context.h"
#include "records/provider/business_provider.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "state/home/home_identity_resume.h"
#include "state/home/home_page_parts.h"
#include "state/home/home_screen_selection.h"
#include "state/session/provider_runtime_lease.h"
#include "state/session/provider_runtime_resolvers.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class BusinessProviderRegistry;
class ProviderCredentialScope;
class SecureStorage;

// What the identity steps do to the rest of the home page. Every hook is optional: a missing one
// is a step that has nothing to do (the tests leave out what they do not record).
struct HomeIdentityFlowSources {
    // Both outlive the flow (members of the page).
    ProviderRuntimeLeaseGuard* leaseGuard = nullptr;
    HomeIdentityMembers* identity = nullptr;
    // The registry of the build's providers; null when the provider configuration is an error.
    std::function<BusinessProviderRegistry*()> providerRegistry;
    // Where a new credential scope keeps its stores.
    std::shared_ptr<SecureStorage> secureStorage;
    std::function<AssistantBindingCoordinator*()> assistantBinding;
    // The identity resume of stored CRM sessions (install, resume, cancel).
    std::function<HomeIdentityResume*()> identityResume;
    // The push registration forgets the identity of older epochs.
    std::function<void(qint64 epoch)> invalidatePushIdentity;

    // The device hub: pause it, purge an identity's device-side stores, start it for an identity.
    std::function<QCoro::Task<>()> suspendHub;
    std::function<QCoro::Task<>(PrincipalCacheNamespace)> purgeHub;
    std::function<QCoro::Task<>(Me, std::optional<HubConfig>, PrincipalCacheNamespace)> applyHubIdentity;
    std::function<void()> teardownPraxenChatFeed;
    // Messaging: the tear-down (`purgeLocalData` also deletes the identity's read cursors and
    // directory), the set-up for the installed identity, and forgetting a read-cursor store that
    // belongs to another namespace.
    std::function<QCoro::Task<>(bool purgeLocalData)> teardownMessaging;
    std::function<QCoro::Task<>()> setupMessaging;
    std::function<void(const PrincipalCacheNamespace& current)> forgetForeignReadCursors;
    // The large-text reader's clear: true when the reader cleared.
    std::function<QCoro::Task<bool>()> clearLargeTextReader;
    // Closes every route above the home page.
    std::function<void()> popSignedInRoutes;
    std::function<bool()> mounted;
    std::function<void()> rebuild;
    std::function<void(const QString& text, std::chrono::milliseconds duration)> showNotice;
    // A failure for the login page of `lease` to show on its error line: that page is a new one,
    // made when the step settles, so the page the step began on (if any) never shows it.
    std::function<void(const ProviderRuntimeLease& lease, std::exception_ptr error)> showLoginError;

    // The sign-out dialog: true for "退出", false for "取消" or a tap outside.
    std::function<QCoro::Task<bool>(std::optional<CredSource> source)> confirmSignOut;
    // The account-book dialog: the chosen book's bizUnitId, none for "取消".
    std::function<QCoro::Task<std::optional<qint64>>(QList<PellumAccessibleTenant> books)> choosePellumBook;
    // Remembers the provider choice (not awaited by the caller).
    std::function<void(BusinessProviderCode code)> saveProviderChoice;
    // The login page's business tab and the garment sign-in's reset (sign-out on that tab).
    std::function<LoginBusinessTab()> loginBusinessTab;
    std::function<QCoro::Task<>()> resetGarmentLogin;
    // The build lets the user choose the provider.
    bool selectionAllowed = false;
};

// A step that was started and may be awaited later, by any number of waiters: its gate opens
// when the step has ended, successfully or not. A step with nothing to do is an open gate.
using HomeStepDone = std::shared_ptr<SerialChainGate>;
// Starts `work` through the guarded start and answers its gate.
HomeStepDone startHomeStep(QCoro::Task<> work);
HomeStepDone doneHomeStep();
// Completes when the step has ended.
QCoro::Task<> waitHomeStep(HomeStepDone step);

// The provider transition's handle: its lease, its identity epoch and its tear-down.
struct HomeProviderTransition {
    ProviderRuntimeLease lease;
    qint64 epoch = 0;
    // Opens when everything of the previous identity is torn down.
    HomeStepDone finished;
};

// The home page's identity steps: resolving the stored sign-in of a provider and installing the
// identity it yields, installing a fresh sign-in, signing out and switching provider. Every step
// captures the lease and the identity epoch it began under and stops, writing nothing, as soon
// as a newer step made either stale; stale steps never undo what a newer one did.
class HomeIdentityFlow final : public QObject, public HomeIdentitySteps {
    Q_OBJECT
public:
    // A sign-in kept in memory only, told once per run: the desktop has no Secret Service, or
    // the one it has would not keep the session.
    static inline const QString kNoSecretServiceNotice =
        QStringLiteral("系统未提供密钥服务，登录状态不会保留到下次启动");
    static inline const QString kSignInNotKeptNotice =
        QStringLiteral("登录信息未能保存到系统钥匙串，下次启动需重新登录");
    static constexpr std::chrono::milliseconds kSignInNotKeptNoticeDuration{6000};

    explicit HomeIdentityFlow(HomeIdentityFlowSources sources, QObject* parent = nullptr);
    ~HomeIdentityFlow() override;

    // --- Bootstrap: the provider bootstrap coordinator's callbacks.
    QCoro::Task<ProviderSessionResolution> resolveProviderSession(BusinessProviderCode code) override;
    QCoro::Task<> primeDefaultProvider(BusinessProviderCode code) override;
    void cancelResume() override;

    // --- Sign-out and provider switch.
    // The user's sign-out: asks, then clears the identity.
    QCoro::Task<> logout();
    QCoro::Task<> clearIdentity(ProviderRuntimeLease lease, AssistantIdentityLossReason reason) override;
    // Throws StateError "provider registry is unavailable for invalid config" without a registry,
    // and what the registry throws for a provider the build does not allow, before anything is
    // torn down.
    HomeProviderTransition beginProviderTransition(BusinessProviderCode code);
    // A sign-out that could not remove the provider's stored credentials leaves a mark that keeps
    // the next start on the login page; a successful sign-in of that provider lifts it.
    void clearSignOutMarker(BusinessProviderCode code);

    // --- Sign-in completion: the login page's outcome becomes the installed identity.
    // Failures (BusinessAuthException) go back to the login page.
    QCoro::Task<> onLoginSuccess(BusinessLoginOutcome outcome, ProviderRuntimeLease lease);
    // A sign-in that began its own provider transition (the garment sign-in) failed after it:
    // while the transition's lease is current the page settles, unauthenticated, on that lease's
    // login page, which shows the failure.
    void failSignInAfterTransition(const ProviderRuntimeLease& lease, std::exception_ptr error);

    // --- Assistant binding: the bind of the installed identity failed; the page shows an error
    // view whose "重试" binds again.
    bool assistantBindingFailed() const { return m_assistantBindingFailed; }
    void retryAssistantBinding();

    // --- Currency, shared by every step.
    bool leaseCurrent(const ProviderRuntimeLease& lease) const;
    bool stepCurrent(const ProviderRuntimeLease& lease, qint64 epoch) const;
    bool mounted() const;

    // --- Operations shared by the steps.
    // Queues a clear of the large-text reader after the ones already queued; never fails.
    HomeStepDone queueReaderClear();
    void resetServiceTokens();
    void popPrincipalRoutes();
    void rebuild();
    // Increases the identity epoch and tells the push registration; answers the new epoch.
    qint64 advanceIdentityEpoch();
    // The device hub's part of leaving an identity: purge of its namespace, or a suspend
    // without one.
    QCoro::Task<> leaveDeviceHub(std::optional<PrincipalCacheNamespace> principalNamespace);
    // Binds the assistant to `context` in `principalNamespace`; a failed bind is remembered for
    // the error view.
    void bindAssistant(const ProviderRuntimeContext& context,
                       const PrincipalCacheNamespace& principalNamespace);

    // Stores a CRM sign-in in the lease's credential scope; false when anything failed or the
    // step went stale.
    QCoro::Task<bool> persistLoginResult(LoginResult result, qint64 epoch, ProviderRuntimeLease lease);
    // `persist` succeeded: store; failed: the provider's records are removed and the identity
    // lives in memory (one W "auth" line); stale: none.
    QCoro::Task<std::optional<CredSource>>
    persistProviderSessionOrUseMemory(ProviderRuntimeLease lease, std::function<QCoro::Task<bool>()> persist,
                                      std::function<bool()> stillCurrent);

Q_SIGNALS:
    // The assistant binding failed or recovered.
    void assistantBindingFailedChanged();

private:
    // Bootstrap (resolution and installation).
    void finishProviderUnauthenticated(const ProviderRuntimeLease& lease);
    QCoro::Task<bool> installResolvedCrmIdentity(qint64 epoch, ProviderRuntimeLease lease, LoginResult result,
                                                 CredSource source);
    bool installResolvedProviderIdentity(const BusinessLoginOutcome& outcome,
                                         const ProviderRuntimeLease& lease);
    // Everything of a resolution after the transition began; a failure reaches the caller.
    QCoro::Task<std::optional<ProviderSessionResolution>>
    resolveAfterTransition(BusinessProviderCode code, HomeProviderTransition transition);
    bool settleProviderInstallation(const BusinessLoginOutcome& outcome, const ProviderRuntimeLease& lease,
                                    qint64 epoch);
    // A resolution that failed or could not finish its installation ends on the login page.
    void abandonInstallation(const ProviderRuntimeLease& lease);
    void showLoginError(const ProviderRuntimeLease& lease, const std::exception_ptr& error);

    // Sign-in completion.
    QCoro::Task<PellumBusinessLoginOutcome> selectPellumTenantIfNeeded(PellumBusinessLoginOutcome outcome,
                                                                       ProviderRuntimeLease lease);
    QCoro::Task<> onCrmLoginSuccess(ProviderRuntimeContext context, CrmBusinessLoginOutcome outcome,
                                    ProviderRuntimeLease lease);
    // Pellum and Dovetta differ only in the store they write.
    QCoro::Task<> onProviderLoginSuccess(ProviderRuntimeContext context, BusinessLoginOutcome outcome,
                                         ProviderRuntimeLease lease);

    // Sign-out and transition.
    QCoro::Task<> finishProviderTransition(qint64 epoch, HomeStepDone messagingTeardown,
                                           ProviderRuntimeLease lease, HomeStepDone deviceHubStep,
                                           HomeStepDone readerClear);
    // Logs, marks the provider signed out and shows the notice; answers the mark's write.
    HomeStepDone reportCredentialClearFailure(BusinessProviderCode provider);
    // Queues the write (`marked`) or removal of the provider's sign-out mark after its earlier
    // changes; answers its end.
    HomeStepDone queueSignOutMarkerChange(BusinessProviderCode code, bool marked);

    AssistantBindingCoordinator* assistantCoordinator() const;
    HomeIdentityResume* identityResume() const;
    // Cancels the identity resume and forgets what it had not confirmed.
    void dropResume();
    // The identity's members that outlive its context: source, identities, session, namespace.
    void clearIdentityMembers();

    HomeIdentityMembers& members() const { return *m_sources.identity; }

    HomeIdentityFlowSources m_sources;
    HomeStepDone m_readerClearChain;
    // The sign-out marks' writes and removals, in call order; a resolution reads the marks only
    // once they are done.
    HomeStepDone m_signOutMarkerChain;
    bool m_assistantBindingFailed = false;
    bool m_signInNotKeptTold = false;
};

} // namespace vandrel
