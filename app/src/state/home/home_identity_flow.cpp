// The home page's identity steps that begin and end an identity: the provider transition that
// every resolution starts with, the resolution of a provider's stored sign-in and the
// installation of what it yields, and the user's sign-out. Every step holds the lease and the
// identity epoch it began under and writes nothing once a newer step made either stale.

#include "state/home/home_identity_flow.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "net/signin/business_provider_registry.h"
#include "state/session/provider_credential_scope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace vandrel {

namespace {

const QString kIdentityFlowTag = QStringLiteral("home.identity");
const QString kIdentityFlowAuthTag = QStringLiteral("auth");
const QString kSignOutMarkerFolder = QStringLiteral("signed_out_providers");
const QString kSignOutClearFailedNotice = QStringLiteral("退出登录未能清除本机凭据，下次启动需重新登录");
constexpr std::chrono::milliseconds kSignOutNoticeDuration{4000};

void logIdentityFlowFailure(const QString& what, const std::exception_ptr& error)
{
    Log::w(kIdentityFlowTag, what + QStringLiteral(" failed exception=") + exceptionTypeName(error));
}

// The immediate steps of a sign-out or transition start things and must all run: a hook that
// throws is logged and the next step still runs.
template <typename Step> void runIdentityStepQuietly(const QString& what, Step&& step)
{
    try {
        step();
    } catch (...) {
        logIdentityFlowFailure(what, std::current_exception());
    }
}

QCoro::Task<> teardownMessagingStep(std::function<QCoro::Task<>(bool)> teardown, bool purgeLocalData)
{
    if (teardown)
        co_await teardown(purgeLocalData);
}

// A clear that throws counts as a clear that failed.
QCoro::Task<bool> clearProviderCredentials(std::shared_ptr<ProviderCredentialScope> scope)
{
    bool cleared = false;
    try {
        cleared = co_await scope->clearCurrentProvider();
    } catch (...) {
        logIdentityFlowFailure(QStringLiteral("credential clear"), std::current_exception());
    }
    co_return cleared;
}

// The providers whose sign-out could not remove their stored credentials: one empty file per
// provider, named by its wire code, in the application's data folder. Its presence is all it
// says, so there is nothing in it to read or to trust.
QString signOutMarkerPath(BusinessProviderCode code)
{
    const QString root = AppPaths::applicationSupport();
    if (root.isEmpty())
        return {};
    return root + QLatin1Char('/') + kSignOutMarkerFolder + QLatin1Char('/') + wireCode(code);
}

bool signOutMarked(BusinessProviderCode code)
{
    const QString path = signOutMarkerPath(code);
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Writes (`marked`) or removes the mark at `path` once the mark's earlier changes are done. The
// write is synced to disk, so both run on the thread pool.
QCoro::Task<> runSignOutMarkerChange(HomeStepDone previous, QString path, BusinessProviderCode code,
                                     bool marked)
{
    co_await waitHomeStep(std::move(previous));
    bool changed = false;
    if (!path.isEmpty()) {
        // Made outside the co_await: GCC 12 destroys a lambda temporary inside one twice.
        QCoro::Task<bool> change = runOnThreadPool([path, marked] {
            if (marked)
                return replaceFileAtomically(path, QByteArray());
            return !QFileInfo::exists(path) || QFile::remove(path);
        });
        changed = co_await std::move(change);
    } else {
        // Without a data folder there is no mark to lift.
        changed = !marked;
    }
    if (!changed)
        Log::w(kIdentityFlowAuthTag, QStringLiteral("provider=") + wireCode(code)
                                         + (marked ? QStringLiteral(" sign-out marker not written")
                                                   : QStringLiteral(" sign-out marker not removed")));
}

} // namespace

HomeIdentityFlow::HomeIdentityFlow(HomeIdentityFlowSources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_readerClearChain(doneHomeStep())
    , m_signOutMarkerChain(doneHomeStep())
{
    if (!m_sources.leaseGuard || !m_sources.identity)
        throw ArgumentError(QStringLiteral("sources"),
                            QStringLiteral("lease guard and identity must be given"));
}

HomeIdentityFlow::~HomeIdentityFlow() = default;

void HomeIdentityFlow::clearSignOutMarker(BusinessProviderCode code)
{
    queueSignOutMarkerChange(code, false);
}

HomeStepDone HomeIdentityFlow::queueSignOutMarkerChange(BusinessProviderCode code, bool marked)
{
    m_signOutMarkerChain =
        startHomeStep(runSignOutMarkerChange(m_signOutMarkerChain, signOutMarkerPath(code), code, marked));
    return m_signOutMarkerChain;
}

AssistantBindingCoordinator* HomeIdentityFlow::assistantCoordinator() const
{
    return m_sources.assistantBinding ? m_sources.assistantBinding() : nullptr;
}

HomeIdentityResume* HomeIdentityFlow::identityResume() const
{
    return m_sources.identityResume ? m_sources.identityResume() : nullptr;
}

void HomeIdentityFlow::cancelResume()
{
    if (HomeIdentityResume* resume = identityResume())
        resume->cancel();
}

void HomeIdentityFlow::dropResume()
{
    cancelResume();
    members().identityRefreshing = false;
    members().confirmedMe.reset();
}

void HomeIdentityFlow::clearIdentityMembers()
{
    HomeIdentityMembers& m = members();
    m.credentialSource.reset();
    m.me.reset();
    m.confirmedMe.reset();
    m.storedSession.reset();
    m.principalNamespace.reset();
    m.identityRefreshing = false;
}

// --- Provider transition.

HomeProviderTransition HomeIdentityFlow::beginProviderTransition(BusinessProviderCode code)
{
    BusinessProviderRegistry* registry = m_sources.providerRegistry ? m_sources.providerRegistry() : nullptr;
    if (!registry)
        throw StateError(QStringLiteral("provider registry is unavailable for invalid config"));
    registry->selectProvider(code);

    HomeIdentityMembers& m = members();
    const std::optional<PrincipalCacheNamespace> oldNamespace = m.principalNamespace;
    const bool oldUsedCrm = m.providerContext && m.providerContext->usesCrmRuntime();

    const ProviderRuntimeLease lease =
        m_sources.leaseGuard->activate(ProviderCredentialScope::create(code, m_sources.secureStorage), code);
    m.selectedProvider = code;
    m.providerContext.reset();
    m.identitySettled = false;

    // From here on the old identity is gone for good: whatever a hook does, the tear-down runs
    // to its end and the new lease decides what happens next.
    runIdentityStepQuietly(QStringLiteral("push invalidation"), [&] { advanceIdentityEpoch(); });
    const qint64 epoch = m.identityEpoch;
    const HomeStepDone readerClear = queueReaderClear();
    runIdentityStepQuietly(QStringLiteral("resume cancel"), [&] { dropResume(); });
    runIdentityStepQuietly(QStringLiteral("token reset"), [&] { resetServiceTokens(); });
    if (AssistantBindingCoordinator* binding = assistantCoordinator(); binding && binding->boundIdentity()) {
        runIdentityStepQuietly(QStringLiteral("assistant loss"), [&] {
            guardedStart(binding->confirmedIdentityLost(AssistantIdentityLossReason::explicitLogout),
                         "home.assistant-loss");
        });
    }

    HomeStepDone deviceHubStep = doneHomeStep();
    HomeStepDone messagingTeardown = doneHomeStep();
    if (oldUsedCrm) {
        deviceHubStep = startHomeStep(leaveDeviceHub(oldNamespace));
        if (m_sources.teardownPraxenChatFeed)
            runIdentityStepQuietly(QStringLiteral("praxen teardown"), m_sources.teardownPraxenChatFeed);
        // The next identity is another one: its predecessor's read cursors and directory go.
        messagingTeardown =
            startHomeStep(teardownMessagingStep(m_sources.teardownMessaging, oldNamespace.has_value()));
    }
    runIdentityStepQuietly(QStringLiteral("route pop"), [&] { popPrincipalRoutes(); });
    runIdentityStepQuietly(QStringLiteral("rebuild"), [&] { rebuild(); });

    HomeStepDone finished =
        startHomeStep(finishProviderTransition(epoch, messagingTeardown, lease, deviceHubStep, readerClear));
    return HomeProviderTransition{.lease = lease, .epoch = epoch, .finished = std::move(finished)};
}

QCoro::Task<> HomeIdentityFlow::finishProviderTransition(qint64 epoch, HomeStepDone messagingTeardown,
                                                         ProviderRuntimeLease lease,
                                                         HomeStepDone deviceHubStep, HomeStepDone readerClear)
{
    const QPointer<HomeIdentityFlow> self(this);
    co_await waitHomeStep(std::move(readerClear));
    if (!self || !self->stepCurrent(lease, epoch))
        co_return;
    co_await waitHomeStep(std::move(messagingTeardown));
    if (!self || !self->stepCurrent(lease, epoch))
        co_return;
    co_await waitHomeStep(std::move(deviceHubStep));
    if (!self || !self->stepCurrent(lease, epoch))
        co_return;
    // The caller settles the page: it installs an identity or finishes unauthenticated.
    self->clearIdentityMembers();
}

// --- Bootstrap.

void HomeIdentityFlow::finishProviderUnauthenticated(const ProviderRuntimeLease& lease)
{
    if (!leaseCurrent(lease))
        return;
    members().providerContext.reset();
    clearIdentityMembers();
    members().identitySettled = true;
    rebuild();
}

QCoro::Task<> HomeIdentityFlow::primeDefaultProvider(BusinessProviderCode code)
{
    const bool configValid = m_sources.providerRegistry && m_sources.providerRegistry();
    if (!configValid || !m_sources.selectionAllowed || code != BusinessProviderCode::crm)
        throw StateError(QStringLiteral("默认业务方冷启动只用于可选业务方包的 CRM"));
    const HomeProviderTransition transition = beginProviderTransition(code);
    const QPointer<HomeIdentityFlow> self(this);
    co_await waitHomeStep(transition.finished);
    // Nothing stored is consulted: a user who never chose a provider starts at the login page.
    if (self)
        self->finishProviderUnauthenticated(transition.lease);
}

QCoro::Task<ProviderSessionResolution> HomeIdentityFlow::resolveProviderSession(BusinessProviderCode code)
{
    // A provider the build does not allow, or no registry, fails here before anything is torn
    // down; the coordinator reports it as unauthenticated.
    const HomeProviderTransition transition = beginProviderTransition(code);
    const QPointer<HomeIdentityFlow> self(this);
    std::optional<ProviderSessionResolution> resolution;
    std::exception_ptr failure;
    try {
        resolution = co_await resolveAfterTransition(code, transition);
    } catch (...) {
        failure = std::current_exception();
        logIdentityFlowFailure(QStringLiteral("provider resolution provider=") + wireCode(code), failure);
    }
    if (resolution)
        co_return *resolution;
    // The step failed half-way: the page must not stay on the loading view, and the login page
    // it ends on says why. A newer step that has taken over decides for itself.
    if (self && self->stepCurrent(transition.lease, transition.epoch)) {
        self->showLoginError(transition.lease, failure);
        self->abandonInstallation(transition.lease);
    }
    co_return ProviderSessionUnauthenticated{.providerCode = code};
}

void HomeIdentityFlow::showLoginError(const ProviderRuntimeLease& lease, const std::exception_ptr& error)
{
    if (error && m_sources.showLoginError)
        runIdentityStepQuietly(QStringLiteral("login error"),
                               [&] { m_sources.showLoginError(lease, error); });
}

void HomeIdentityFlow::failSignInAfterTransition(const ProviderRuntimeLease& lease, std::exception_ptr error)
{
    if (!leaseCurrent(lease))
        return;
    // Handed over before the page settles, so the login page it rebuilds to has it at once.
    showLoginError(lease, error);
    // A failure before anything was installed leaves the transition unsettled, which is the
    // loading view for good.
    if (!members().identitySettled)
        abandonInstallation(lease);
}

void HomeIdentityFlow::abandonInstallation(const ProviderRuntimeLease& lease)
{
    // Whatever was bound or started for the half-installed identity lets go of it.
    runIdentityStepQuietly(QStringLiteral("assistant loss"), [&] {
        if (AssistantBindingCoordinator* binding = assistantCoordinator();
            binding && binding->boundIdentity())
            guardedStart(binding->confirmedIdentityLost(AssistantIdentityLossReason::explicitLogout),
                         "home.assistant-loss");
    });
    runIdentityStepQuietly(QStringLiteral("resume cancel"), [&] { dropResume(); });
    runIdentityStepQuietly(QStringLiteral("token reset"), [&] { resetServiceTokens(); });
    finishProviderUnauthenticated(lease);
}

QCoro::Task<std::optional<ProviderSessionResolution>>
HomeIdentityFlow::resolveAfterTransition(BusinessProviderCode code, HomeProviderTransition transition)
{
    const ProviderSessionResolution unauthenticated = ProviderSessionUnauthenticated{.providerCode = code};
    const ProviderSessionResolution authenticated = ProviderSessionAuthenticated{.providerCode = code};
    const ProviderRuntimeLease lease = transition.lease;
    const QPointer<HomeIdentityFlow> self(this);

    co_await waitHomeStep(transition.finished);
    if (!self || !self->leaseCurrent(lease))
        co_return unauthenticated;
    // A mark still being written or lifted counts as it will be.
    co_await waitHomeStep(self->m_signOutMarkerChain);
    if (!self || !self->leaseCurrent(lease))
        co_return unauthenticated;

    if (signOutMarked(code)) {
        // The last sign-out could not remove the stored credentials: they must not sign the
        // user back in. Try the removal again; the login page shows either way.
        Log::i(kIdentityFlowAuthTag,
               QStringLiteral("provider=") + wireCode(code) + QStringLiteral(" retrying credential clear"));
        const bool cleared = co_await clearProviderCredentials(lease.credentialScope());
        if (!self)
            co_return unauthenticated;
        if (cleared)
            self->clearSignOutMarker(code);
        self->finishProviderUnauthenticated(lease);
        co_return unauthenticated;
    }

    LeaseCurrencyTest isCurrent = [self, lease]() { return self && self->leaseCurrent(lease); };
    switch (code) {
    case BusinessProviderCode::crm: {
        const CrmProviderRuntimeResolution resolved =
            co_await resolveCrmProviderRuntime(!members().externalCredentialsSuppressed, isCurrent, lease);
        if (!self || !self->leaseCurrent(lease))
            co_return unauthenticated;
        if (const auto* found = std::get_if<CrmProviderRuntimeAuthenticated>(&resolved)) {
            const bool installed = co_await self->installResolvedCrmIdentity(
                transition.epoch, lease, found->loginResult, found->source);
            if (!self || !self->leaseCurrent(lease))
                co_return unauthenticated;
            if (installed)
                co_return authenticated;
            if (self->stepCurrent(lease, transition.epoch) && !self->members().identitySettled)
                self->abandonInstallation(lease);
            co_return unauthenticated;
        }
        break;
    }
    case BusinessProviderCode::pellum: {
        const PellumProviderRuntimeResolution resolved =
            co_await resolvePellumProviderRuntime(isCurrent, lease);
        if (!self || !self->leaseCurrent(lease))
            co_return unauthenticated;
        if (const auto* found = std::get_if<PellumProviderRuntimeAuthenticated>(&resolved))
            co_return self->settleProviderInstallation(found->outcome, lease, transition.epoch)
                ? authenticated
                : unauthenticated;
        break;
    }
    case BusinessProviderCode::dovetta: {
        const DovettaProviderRuntimeResolution resolved =
            co_await resolveDovettaProviderRuntime(isCurrent, lease);
        if (!self || !self->leaseCurrent(lease))
            co_return unauthenticated;
        if (const auto* found = std::get_if<DovettaProviderRuntimeAuthenticated>(&resolved))
            co_return self->settleProviderInstallation(found->outcome, lease, transition.epoch)
                ? authenticated
                : unauthenticated;
        break;
    }
    }
    self->finishProviderUnauthenticated(lease);
    co_return unauthenticated;
}

bool HomeIdentityFlow::settleProviderInstallation(const BusinessLoginOutcome& outcome,
                                                  const ProviderRuntimeLease& lease, qint64 epoch)
{
    if (installResolvedProviderIdentity(outcome, lease))
        return true;
    if (stepCurrent(lease, epoch) && !members().identitySettled)
        abandonInstallation(lease);
    return false;
}

QCoro::Task<bool> HomeIdentityFlow::installResolvedCrmIdentity(qint64 epoch, ProviderRuntimeLease lease,
                                                               LoginResult result, CredSource source)
{
    if (!stepCurrent(lease, epoch))
        co_return false;
    const std::optional<ProviderRuntimeContext> context =
        m_sources.leaseGuard->acceptOutcome(lease, CrmBusinessLoginOutcome(result));
    if (!context)
        co_return false;
    const PrincipalCacheNamespace principalNamespace = context->principalNamespace();
    HomeIdentityMembers& m = members();
    m.providerContext = context;
    m.credentialSource = source;
    m.me = result.me;
    m.principalNamespace = principalNamespace;
    bindAssistant(*context, principalNamespace);
    rebuild();

    const QPointer<HomeIdentityFlow> self(this);
    const std::optional<StoredAppSession> stored = StoredAppSession::fromLoginResult(result);
    if (!stored) {
        // A legacy team identity has nothing for the identity service to confirm.
        m.storedSession.reset();
        m.confirmedMe = result.me;
        if (m_sources.applyHubIdentity)
            co_await m_sources.applyHubIdentity(
                result.me, HomeIdentityResume::usableHubConfig(result.me, result.hubConfig),
                principalNamespace);
        if (!self || !self->mounted() || !self->stepCurrent(lease, epoch))
            co_return false;
        if (self->m_sources.setupMessaging)
            co_await self->m_sources.setupMessaging();
        if (!self || !self->stepCurrent(lease, epoch))
            co_return false;
        self->members().identitySettled = true;
        self->rebuild();
        co_return true;
    }

    m.storedSession = *stored;
    m.identityRefreshing = false;
    m.confirmedMe.reset();
    // The identity shows at once; messaging and the device hub wait for the identity service.
    HomeIdentityResume* resume = identityResume();
    if (resume) {
        resume->install(*stored, epoch, lease);
        co_await resume->resume();
    }
    if (!self || !self->mounted())
        co_return false;
    HomeIdentityResume* after = self->identityResume();
    const bool sameSession = after
                                 ? after->sameSession(*stored, epoch, lease)
                                 : self->stepCurrent(lease, epoch) && self->members().storedSession == stored;
    if (!sameSession)
        co_return false;
    self->members().identitySettled = true;
    self->rebuild();
    co_return self->members().providerContext.has_value();
}

bool HomeIdentityFlow::installResolvedProviderIdentity(const BusinessLoginOutcome& outcome,
                                                       const ProviderRuntimeLease& lease)
{
    const std::optional<ProviderRuntimeContext> context = m_sources.leaseGuard->acceptOutcome(lease, outcome);
    if (!context || !mounted())
        return false;
    const PrincipalCacheNamespace principalNamespace = context->principalNamespace();
    HomeIdentityMembers& m = members();
    m.providerContext = context;
    m.principalNamespace = principalNamespace;
    m.credentialSource = CredSource::store;
    m.me.reset();
    m.confirmedMe.reset();
    m.storedSession.reset();
    m.identityRefreshing = false;
    // These providers get neither messaging nor the device hub.
    bindAssistant(*context, principalNamespace);
    m.identitySettled = true;
    rebuild();
    return true;
}

// --- Sign-out.

QCoro::Task<> HomeIdentityFlow::logout()
{
    const std::optional<ProviderRuntimeLease> current = m_sources.leaseGuard->currentLease();
    if (!current)
        co_return;
    const ProviderRuntimeLease lease = *current;
    const QPointer<HomeIdentityFlow> self(this);
    if (m_sources.confirmSignOut) {
        const bool confirmed = co_await m_sources.confirmSignOut(members().credentialSource);
        if (!self || !confirmed)
            co_return;
    }
    if (!self->leaseCurrent(lease))
        co_return;
    if (self->m_sources.loginBusinessTab && self->m_sources.resetGarmentLogin
        && self->m_sources.loginBusinessTab() == LoginBusinessTab::garment) {
        co_await self->m_sources.resetGarmentLogin();
        if (!self || !self->leaseCurrent(lease))
            co_return;
    }
    co_await self->clearIdentity(lease, AssistantIdentityLossReason::explicitLogout);
}

QCoro::Task<> HomeIdentityFlow::clearIdentity(ProviderRuntimeLease lease, AssistantIdentityLossReason reason)
{
    if (!leaseCurrent(lease))
        co_return;
    const ProviderRuntimeLease renewed = m_sources.leaseGuard->renewCurrent(lease);

    HomeIdentityMembers& m = members();
    const std::optional<CredSource> source = m.credentialSource;
    const bool usedCrm = m.providerContext && m.providerContext->usesCrmRuntime();
    const bool clearStored = m.providerContext && source == CredSource::store;
    const std::optional<PrincipalCacheNamespace> principalNamespace = m.principalNamespace;
    const BusinessProviderCode provider = renewed.providerCode();

    if (reason == AssistantIdentityLossReason::explicitLogout && provider == BusinessProviderCode::crm)
        m.externalCredentialsSuppressed = true;
    runIdentityStepQuietly(QStringLiteral("push invalidation"), [&] { advanceIdentityEpoch(); });
    const qint64 epoch = m.identityEpoch;
    const HomeStepDone readerClear = queueReaderClear();
    m.providerContext.reset();
    m.identitySettled = false;
    HomeStepDone bindingLoss = doneHomeStep();
    if (AssistantBindingCoordinator* binding = assistantCoordinator()) {
        runIdentityStepQuietly(QStringLiteral("assistant loss"),
                               [&] { bindingLoss = startHomeStep(binding->confirmedIdentityLost(reason)); });
    }
    runIdentityStepQuietly(QStringLiteral("resume cancel"), [&] { dropResume(); });
    runIdentityStepQuietly(QStringLiteral("token reset"), [&] { resetServiceTokens(); });
    HomeStepDone deviceHubStep = doneHomeStep();
    HomeStepDone messagingTeardown = doneHomeStep();
    if (usedCrm) {
        deviceHubStep = startHomeStep(leaveDeviceHub(principalNamespace));
        if (m_sources.teardownPraxenChatFeed)
            runIdentityStepQuietly(QStringLiteral("praxen teardown"), m_sources.teardownPraxenChatFeed);
        // The same user may sign in again: their read cursors and directory stay.
        messagingTeardown = startHomeStep(teardownMessagingStep(m_sources.teardownMessaging, false));
    }
    runIdentityStepQuietly(QStringLiteral("route pop"), [&] { popPrincipalRoutes(); });
    runIdentityStepQuietly(QStringLiteral("rebuild"), [&] { rebuild(); });

    const QPointer<HomeIdentityFlow> self(this);
    co_await waitHomeStep(readerClear);
    if (!self || !self->stepCurrent(renewed, epoch))
        co_return;
    co_await waitHomeStep(messagingTeardown);
    if (!self || !self->stepCurrent(renewed, epoch))
        co_return;
    if (clearStored) {
        const bool cleared = co_await clearProviderCredentials(renewed.credentialScope());
        if (!self)
            co_return;
        if (cleared) {
            self->clearSignOutMarker(provider);
        } else {
            // The sign-out ends once the mark is on disk, so that a restart right after it finds it.
            const HomeStepDone marked = self->reportCredentialClearFailure(provider);
            co_await waitHomeStep(marked);
            if (!self)
                co_return;
        }
        if (!self->stepCurrent(renewed, epoch))
            co_return;
    }
    co_await waitHomeStep(deviceHubStep);
    if (!self || !self->stepCurrent(renewed, epoch))
        co_return;
    co_await waitHomeStep(bindingLoss);
    if (!self || !self->stepCurrent(renewed, epoch))
        co_return;
    self->clearIdentityMembers();
    self->members().identitySettled = true;
    self->rebuild();
}

HomeStepDone HomeIdentityFlow::reportCredentialClearFailure(BusinessProviderCode provider)
{
    // The credentials are still in the keychain; the marker keeps the next start from signing
    // the user straight back in with them.
    Log::w(kIdentityFlowAuthTag, QStringLiteral("provider=") + wireCode(provider)
                                     + QStringLiteral(" sign-out could not clear stored credentials"));
    const HomeStepDone marked = queueSignOutMarkerChange(provider, true);
    if (m_sources.showNotice)
        runIdentityStepQuietly(QStringLiteral("notice"), [&] {
            m_sources.showNotice(kSignOutClearFailedNotice, kSignOutNoticeDuration);
        });
    return marked;
}

} // namespace vandrel
