// The end of a sign-in: the login page's outcome becomes the installed identity. The old
// identity is torn down first, the credentials go to secure storage (or stay in memory when it
// refuses them), and only then is the new identity installed with its assistant, service tokens,
// device hub and messaging. Every wait is followed by the currency check: a sign-in overtaken by
// a newer step stops without writing anything.

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/secure_storage.h"
#include "net/signin/business_auth_client.h"
#include "net/signin/business_provider_registry.h"
#include "net/token/service_token_cache.h"
#include "state/home/home_identity_flow.h"
#include "state/session/provider_credential_scope.h"

namespace vandrel {

namespace {

const QString kSignInCompletionLogTag = QStringLiteral("home.sign-in");
const QString kSignInPersistenceLogTag = QStringLiteral("auth");
const QString kPellumBookRequiredText = QStringLiteral("请选择账套后继续");
const QString kSignInClientMissingText = QStringLiteral("业务方接口未配置");

// The sign-in could not finish while it was still the current step: nothing of the new identity
// stays half installed, and the page leaves the loading view for the login page, which shows
// the failure. Without this the page would wait for a settlement that never comes.
void dropUnfinishedSignIn(HomeIdentityMembers& identity)
{
    identity.providerContext.reset();
    identity.credentialSource.reset();
    identity.me.reset();
    identity.confirmedMe.reset();
    identity.storedSession.reset();
    identity.principalNamespace.reset();
    identity.identityRefreshing = false;
    identity.identitySettled = true;
}

void logSignInStepFailure(const char* step, const std::exception_ptr& error)
{
    Log::w(kSignInCompletionLogTag, QStringLiteral("sign-in step failed step=") + QString::fromLatin1(step)
                                        + QStringLiteral(" exception=") + exceptionTypeName(error));
}

QCoro::Task<bool> savePellumSessionInScope(std::shared_ptr<ProviderCredentialScope> scope,
                                           PellumBusinessSession session)
{
    // The scope refuses with a state error when it is another provider's.
    co_return co_await scope->pellumSessionStore().save(std::move(session));
}

QCoro::Task<bool> saveDovettaSessionInScope(std::shared_ptr<ProviderCredentialScope> scope,
                                            DovettaBusinessSession session)
{
    co_return co_await scope->dovettaSessionStore().save(std::move(session));
}

} // namespace

QCoro::Task<> HomeIdentityFlow::onLoginSuccess(BusinessLoginOutcome outcome, ProviderRuntimeLease lease)
{
    const QPointer<HomeIdentityFlow> self(this);
    std::optional<BusinessLoginOutcome> chosen;
    if (const auto* pellum = outcome.as<PellumBusinessLoginOutcome>())
        chosen = BusinessLoginOutcome(co_await selectPellumTenantIfNeeded(*pellum, lease));
    else
        chosen = std::move(outcome);
    if (!self || !self->m_sources.leaseGuard)
        co_return;

    // A stale lease or another provider's outcome: the newer step decides what shows.
    const std::optional<ProviderRuntimeContext> context =
        self->m_sources.leaseGuard->acceptOutcome(lease, *chosen);
    if (!context)
        co_return;
    if (self->m_sources.saveProviderChoice)
        self->m_sources.saveProviderChoice(lease.providerCode());

    if (context->usesCrmRuntime()) {
        co_await self->onCrmLoginSuccess(*context, context->crmOutcome(), lease);
        co_return;
    }
    if (chosen->as<PellumBusinessLoginOutcome>() || chosen->as<DovettaBusinessLoginOutcome>())
        co_await self->onProviderLoginSuccess(*context, *chosen, lease);
}

QCoro::Task<PellumBusinessLoginOutcome>
HomeIdentityFlow::selectPellumTenantIfNeeded(PellumBusinessLoginOutcome outcome, ProviderRuntimeLease lease)
{
    if (outcome.accessibleTenants().size() <= 1 || !mounted() || !leaseCurrent(lease))
        co_return outcome;
    const QPointer<HomeIdentityFlow> self(this);
    // Without a dialog to ask, no book is chosen.
    std::optional<qint64> bizUnitId;
    if (m_sources.choosePellumBook)
        bizUnitId = co_await m_sources.choosePellumBook(outcome.accessibleTenants());
    // A provider switched meanwhile: the caller drops the outcome at its lease check.
    if (!self || !self->leaseCurrent(lease))
        co_return outcome;

    std::optional<PellumAccessibleTenant> book;
    if (bizUnitId) {
        for (const PellumAccessibleTenant& candidate : outcome.accessibleTenants()) {
            if (candidate.bizUnitId() == *bizUnitId) {
                book = candidate;
                break;
            }
        }
    }
    if (!book)
        throw BusinessAuthException(BusinessAuthErrorKind::invalidInput, kPellumBookRequiredText, 400);

    BusinessProviderRegistry* registry =
        self->m_sources.providerRegistry ? self->m_sources.providerRegistry() : nullptr;
    const std::shared_ptr<const BusinessAuthClient> client =
        registry ? registry->authClientFor(BusinessProviderCode::pellum) : nullptr;
    const auto pellumClient = std::dynamic_pointer_cast<const PellumBusinessAuthClient>(client);
    if (!pellumClient)
        throw BusinessAuthException(BusinessAuthErrorKind::unavailable, kSignInClientMissingText);
    // The client keeps no state of its own for the call; holding it keeps it alive meanwhile.
    co_return co_await pellumClient->selectTenant(std::move(outcome), *book);
}

QCoro::Task<> HomeIdentityFlow::onCrmLoginSuccess(ProviderRuntimeContext context,
                                                  CrmBusinessLoginOutcome outcome, ProviderRuntimeLease lease)
{
    const QPointer<HomeIdentityFlow> self(this);
    // a. The namespace changes only when an old identity of another namespace was installed.
    const LoginResult result = outcome.loginResult();
    const PrincipalCacheNamespace newNamespace = context.principalNamespace();
    const std::optional<PrincipalCacheNamespace> oldNamespace = members().principalNamespace;
    const bool namespaceChanges = oldNamespace && *oldNamespace != newNamespace;

    // b.
    const qint64 epoch = advanceIdentityEpoch();
    const std::function<bool()> current = [self, lease, epoch]() {
        return self && self->mounted() && self->stepCurrent(lease, epoch);
    };

    std::exception_ptr failure;
    try {
        // c. The same identity signing in again keeps what the reader shows.
        HomeStepDone readerClear = doneHomeStep();
        if (namespaceChanges) {
            readerClear = queueReaderClear();
            if (!mounted() || members().identityEpoch != epoch)
                co_return;
            members().identitySettled = false;
            rebuild();
        }
        // d.
        bindAssistant(context, newNamespace);
        // e.
        cancelResume();
        members().identityRefreshing = false;
        members().confirmedMe.reset();
        resetServiceTokens();
        // f.
        HomeStepDone deviceHubStep =
            startHomeStep(leaveDeviceHub(namespaceChanges ? oldNamespace : std::nullopt));
        if (m_sources.teardownPraxenChatFeed)
            m_sources.teardownPraxenChatFeed();

        // g.
        co_await waitHomeStep(std::move(readerClear));
        if (!current())
            co_return;
        if (self->m_sources.teardownMessaging)
            co_await self->m_sources.teardownMessaging(namespaceChanges);
        if (!current())
            co_return;
        self->popPrincipalRoutes();
        co_await waitHomeStep(std::move(deviceHubStep));
        if (!current())
            co_return;

        // h.
        std::function<QCoro::Task<bool>()> persist = [self, result, epoch, lease]() -> QCoro::Task<bool> {
            if (!self)
                return readyTask(false);
            return self->persistLoginResult(result, epoch, lease);
        };
        const std::optional<CredSource> source =
            co_await self->persistProviderSessionOrUseMemory(lease, std::move(persist), current);
        if (!source || !current())
            co_return;

        // i.
        if (self->m_sources.forgetForeignReadCursors)
            self->m_sources.forgetForeignReadCursors(newNamespace);

        // j.
        HomeIdentityMembers& identity = self->members();
        const std::optional<StoredAppSession> stored = StoredAppSession::fromLoginResult(result);
        identity.providerContext = context;
        identity.storedSession = stored;
        identity.me = result.me;
        identity.confirmedMe = result.me;
        identity.principalNamespace = newNamespace;

        // k. The resume is only held: a fresh sign-in needs no confirmation.
        std::optional<HubConfig> hubConfig = HomeIdentityResume::usableHubConfig(result.me, result.hubConfig);
        if (stored) {
            if (HomeIdentityResume* resume =
                    self->m_sources.identityResume ? self->m_sources.identityResume() : nullptr)
                resume->install(*stored, epoch, lease);
            self->resetServiceTokens();
            identity.serviceTokens = HomeIdentityResume::buildSharedTokenCache(*stored);
            hubConfig = lumadeckHubConfigFor(result.me, hubConfig);
        }
        if (*source == CredSource::store)
            self->clearSignOutMarker(lease.providerCode());

        // l. The identity stays signed in when the hub cannot start; only the hub is missing.
        if (self->m_sources.applyHubIdentity) {
            try {
                co_await self->m_sources.applyHubIdentity(result.me, hubConfig, newNamespace);
            } catch (...) {
                logSignInStepFailure("device-hub", std::current_exception());
            }
        }
        if (!current())
            co_return;

        // m. Likewise without messaging.
        if (self->m_sources.setupMessaging) {
            try {
                co_await self->m_sources.setupMessaging();
            } catch (...) {
                logSignInStepFailure("messaging", std::current_exception());
            }
        }
        if (!current())
            co_return;
        self->members().credentialSource = *source;
        self->members().identitySettled = true;
        self->rebuild();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (current()) {
        logSignInStepFailure("crm", failure);
        self->cancelResume();
        self->resetServiceTokens();
        dropUnfinishedSignIn(self->members());
        self->rebuild();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> HomeIdentityFlow::onProviderLoginSuccess(ProviderRuntimeContext context,
                                                       BusinessLoginOutcome outcome,
                                                       ProviderRuntimeLease lease)
{
    const QPointer<HomeIdentityFlow> self(this);
    // 1.
    const std::optional<ProviderRuntimeContext> oldContext = members().providerContext;
    const std::optional<PrincipalCacheNamespace> oldNamespace = members().principalNamespace;
    const bool oldUsedCrm = oldContext && oldContext->usesCrmRuntime();
    const PrincipalCacheNamespace newNamespace = context.principalNamespace();

    // 2.
    const qint64 epoch = advanceIdentityEpoch();
    const std::function<bool()> current = [self, lease, epoch]() {
        return self && self->mounted() && self->stepCurrent(lease, epoch);
    };

    std::exception_ptr failure;
    try {
        // 3.
        HomeStepDone readerClear = oldContext ? queueReaderClear() : doneHomeStep();
        // 4.
        members().providerContext = context;
        members().identitySettled = false;
        // 5.
        bindAssistant(context, newNamespace);
        // 6.
        cancelResume();
        members().identityRefreshing = false;
        members().confirmedMe.reset();
        resetServiceTokens();
        // 7. Only a CRM identity had a device hub and messaging to end.
        HomeStepDone deviceHubStep = doneHomeStep();
        HomeStepDone messagingTeardown = doneHomeStep();
        if (oldUsedCrm) {
            deviceHubStep = startHomeStep(leaveDeviceHub(oldNamespace));
            if (m_sources.teardownPraxenChatFeed)
                m_sources.teardownPraxenChatFeed();
            if (m_sources.teardownMessaging)
                messagingTeardown = startHomeStep(m_sources.teardownMessaging(oldNamespace.has_value()));
        }
        // 8.
        popPrincipalRoutes();
        rebuild();

        // 9.
        co_await waitHomeStep(std::move(readerClear));
        if (!current())
            co_return;
        co_await waitHomeStep(std::move(messagingTeardown));
        if (!current())
            co_return;
        co_await waitHomeStep(std::move(deviceHubStep));
        if (!current())
            co_return;

        // 10.
        const std::shared_ptr<ProviderCredentialScope> scope = lease.credentialScope();
        std::function<QCoro::Task<bool>()> persist;
        if (const auto* pellum = outcome.as<PellumBusinessLoginOutcome>()) {
            persist = [scope, session = pellum->session()]() {
                return savePellumSessionInScope(scope, session);
            };
        } else if (const auto* dovetta = outcome.as<DovettaBusinessLoginOutcome>()) {
            persist = [scope, session = dovetta->session()]() {
                return saveDovettaSessionInScope(scope, session);
            };
        } else {
            throw StateError(QStringLiteral("provider sign-in without a provider session"));
        }
        const std::optional<CredSource> source =
            co_await self->persistProviderSessionOrUseMemory(lease, std::move(persist), current);
        if (!source || !current())
            co_return;

        // 11. These providers get neither messaging nor the device hub.
        HomeIdentityMembers& identity = self->members();
        identity.providerContext = context;
        identity.credentialSource = *source;
        identity.me.reset();
        identity.confirmedMe.reset();
        identity.storedSession.reset();
        identity.identityRefreshing = false;
        identity.principalNamespace = newNamespace;
        if (*source == CredSource::store)
            self->clearSignOutMarker(lease.providerCode());
        identity.identitySettled = true;
        self->rebuild();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (current()) {
        logSignInStepFailure("provider", failure);
        dropUnfinishedSignIn(self->members());
        self->rebuild();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<bool> HomeIdentityFlow::persistLoginResult(LoginResult result, qint64 epoch,
                                                       ProviderRuntimeLease lease)
{
    const QPointer<HomeIdentityFlow> self(this);
    const std::function<bool()> current = [self, lease, epoch]() {
        return self && self->stepCurrent(lease, epoch);
    };
    // The lease's copy of the scope keeps both stores alive across the waits.
    const std::shared_ptr<ProviderCredentialScope> scope = lease.credentialScope();
    AppSessionStore& appSessions = scope->crmAppSessionStore();
    LumadeckLegacyCredentialStore& legacy = scope->crmLegacyStore();

    if (!result.appSession) {
        // A legacy result: only the hub credential is kept, and no app session of an earlier
        // sign-in may outlive it.
        const bool appSessionCleared = co_await appSessions.clear();
        if (!current() || !appSessionCleared)
            co_return false;
        const bool legacyCleared = co_await legacy.clear();
        if (!current() || !legacyCleared || !result.hubConfig)
            co_return false;
        const bool saved = co_await legacy.save(*result.hubConfig);
        co_return current() && saved;
    }

    const bool legacyCleared = co_await legacy.clear();
    if (!current() || !legacyCleared)
        co_return false;
    const bool sessionSaved = co_await appSessions.save(result);
    if (!current() || !sessionSaved)
        co_return false;
    // A hub credential of another user than the identity's is never written.
    const std::optional<HubConfig> usable = HomeIdentityResume::usableHubConfig(result.me, result.hubConfig);
    if (!usable)
        co_return true;
    const bool hubSaved = co_await legacy.save(*usable);
    if (!current())
        co_return false;
    if (hubSaved)
        co_return true;
    // Half a sign-in must not be restored at the next start.
    co_await appSessions.clear();
    co_return false;
}

QCoro::Task<std::optional<CredSource>>
HomeIdentityFlow::persistProviderSessionOrUseMemory(ProviderRuntimeLease lease,
                                                    std::function<QCoro::Task<bool>()> persist,
                                                    std::function<bool()> stillCurrent)
{
    if (!stillCurrent())
        co_return std::nullopt;
    bool persisted = false;
    try {
        persisted = co_await persist();
    } catch (...) {
        // Storage that throws instead of answering false is storage that refused.
        persisted = false;
    }
    if (!stillCurrent())
        co_return std::nullopt;
    if (persisted)
        co_return CredSource::store;

    bool cleaned = false;
    try {
        cleaned = co_await lease.credentialScope()->clearCurrentProvider();
    } catch (...) {
        cleaned = false;
    }
    if (!stillCurrent())
        co_return std::nullopt;
    QString line = QStringLiteral("provider=") + wireCode(lease.providerCode())
                   + QStringLiteral(" secure session persistence unavailable; using memory-only session");
    if (!cleaned)
        line += QStringLiteral("; provider record cleanup also failed");
    Log::w(kSignInPersistenceLogTag, line);
    // The user would otherwise learn only at the next start that the sign-in was not kept.
    if (!m_signInNotKeptTold && mounted() && m_sources.showNotice) {
        m_signInNotKeptTold = true;
        const bool noSecretService =
            latestSecureStorageFailure() == SecureStorageException::Kind::unavailable;
        m_sources.showNotice(noSecretService ? kNoSecretServiceNotice : kSignInNotKeptNotice,
                             kSignInNotKeptNoticeDuration);
    }
    co_return CredSource::memory;
}

} // namespace vandrel
