/*
 * Checks a stored CRM session against the identity service and puts the fresh identity into the
 * page's shared members. install() builds a coordinator whose callbacks are tied to one session,
 * epoch and lease, and resume() runs it over the stored session; without an install() first,
 * resume() does nothing. The callbacks take messaging and the hub down, then write identity,
 * tokens and hub configuration back and bring both up again, or hand over to the sign-out step.
 * Other steps can change the shared members during a wait, so the session is compared again after
 * a wait before anything more is written.
 */
#include "state/home/home_identity_resume.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/disk_step.h"
#include "base/platform/guarded_start.h"
#include "net/identity/identity_service_token_fetcher.h"
#include "net/identity/quorlin_identity_api.h"
#include "net/token/service_token_cache.h"
#include "records/identity/business_sign_in.h"
#include "state/home/home_assistant_wiring.h"
#include "state/session/app_session_store.h"
#include "state/session/lumadeck_legacy_credential_store.h"
#include "state/session/provider_credential_scope.h"

namespace vandrel {

namespace {

const QString kIdentityResumeLogTag = QStringLiteral("home.identity-resume");

// Has to be a coroutine: the API object lives in its frame until the reply is in, where a plain
// function returning api.me() would destroy it first.
QCoro::Task<Me> fetchMeFromIdentityService(StoredAppSession session)
{
    const QuorlinIdentityApi api(session.appSession, session.identityApiUrl);
    co_return co_await api.me();
}

// A finished task for the callbacks below, which must return one even when the owner is gone.
QCoro::Task<> skipResumeStep() { co_return; }

} // namespace

// Constructor and destructor are defined here because the header only forward-declares
// ServiceTokenCache, and deleting through the unique_ptr needs the complete type.
HomeIdentityMembers::HomeIdentityMembers() = default;
HomeIdentityMembers::~HomeIdentityMembers() = default;

void HomeIdentityMembers::resetServiceTokens()
{
    if (!serviceTokens)
        return;
    // Cleared while the cache still exists, since reset() destroys it. Without a cache the method
    // does nothing, so it can be called repeatedly.
    serviceTokens->clear();
    serviceTokens.reset();
}

HomeIdentityResume::HomeIdentityResume(HomeIdentityResumeSources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
}

HomeIdentityResume::~HomeIdentityResume() { cancel(); }

// Replaces the coordinator of an earlier session, if there is one. The callbacks keep copies of
// session, epoch and lease, and the page's later state is compared with those copies, so a
// callback that comes after the identity has moved on does not touch the new one.
void HomeIdentityResume::install(const StoredAppSession& session, qint64 epoch,
                                 const ProviderRuntimeLease& lease)
{
    cancel();
    const QPointer<HomeIdentityResume> self(this);
    IdentityResumeRefresher refresher(
        [self, session, epoch, lease]() { return fetchForRefresh(self, session, epoch, lease); });
    IdentityResumeCoordinator::Callbacks callbacks;
    // This lambda and the two after it only forward to a coroutine and are not coroutines
    // themselves: a coroutine lambda reaches its captures through the lambda object, which may be
    // gone after a suspension.
    callbacks.beforeRefresh = [self, epoch, lease](StoredAppSession current) -> QCoro::Task<> {
        if (!self)
            return skipResumeStep();
        return self->suspendForIdentityRefresh(std::move(current), epoch, lease);
    };
    callbacks.onRefreshed = [self, epoch, lease](StoredAppSession refreshed) -> QCoro::Task<> {
        if (!self)
            return skipResumeStep();
        return self->applyRefreshedIdentity(std::move(refreshed), epoch, lease);
    };
    // Passes on the reason fetchForRefresh() left in the shared members, so a forbidden answer and
    // an unauthorized one reach the sign-out step as different reasons.
    callbacks.onInvalidated = [self, lease]() -> QCoro::Task<> {
        if (!self || !self->m_sources.clearIdentity)
            return skipResumeStep();
        return self->m_sources.clearIdentity(lease, self->m_sources.identity->assistantLossReason);
    };
    m_coordinator = new IdentityResumeCoordinator(std::move(refresher), std::move(callbacks), this);
}

QCoro::Task<> HomeIdentityResume::resume()
{
    // Copied into this frame because another step may replace or reset the stored session while
    // the coordinator runs.
    const std::optional<StoredAppSession> session = m_sources.identity->storedSession;
    if (!m_coordinator || !session)
        co_return;
    const QPointer<IdentityResumeCoordinator> coordinator(m_coordinator);
    co_await coordinator->resume(*session);
}

void HomeIdentityResume::cancel()
{
    if (!m_coordinator)
        return;
    IdentityResumeCoordinator* coordinator = m_coordinator;
    // Emptied before the coordinator is told, so a call that comes back here during its cancel()
    // finds none and returns at once.
    m_coordinator = nullptr;
    coordinator->cancel();
    // A refresh on its way still holds the coordinator; it goes once the loop is back.
    coordinator->deleteLater();
}

// Static with a QPointer, because the owner can be destroyed during the fetch. An identity is
// returned only if the owner still exists and still has the same session; otherwise the StateError
// keeps an outdated answer from being applied.
QCoro::Task<Me> HomeIdentityResume::fetchForRefresh(QPointer<HomeIdentityResume> self,
                                                    StoredAppSession session, qint64 epoch,
                                                    ProviderRuntimeLease lease)
{
    if (!self)
        throw StateError(QStringLiteral("stale provider identity refresh"));
    // Put back before each fetch, so that a forbidden answer to an earlier try does not label this
    // one. Only a forbidden answer for the session still installed changes it below.
    self->m_sources.identity->assistantLossReason = AssistantIdentityLossReason::quorlinUnauthorized;
    // The callable is copied into the frame, so it survives the owner being destroyed while the
    // fetch waits.
    const auto fetch = self->m_sources.fetchMe ? self->m_sources.fetchMe : fetchMeFromIdentityService;
    std::optional<Me> me;
    try {
        me = co_await fetch(session);
    } catch (const IdentityApiException& error) {
        if (self && self->sameSession(session, epoch, lease)
            && error.kind() == IdentityApiErrorKind::forbidden)
            self->m_sources.identity->assistantLossReason = AssistantIdentityLossReason::quorlinForbidden;
        throw;
    }
    if (!self || !self->sameSession(session, epoch, lease))
        throw StateError(QStringLiteral("stale provider identity refresh"));
    co_return std::move(*me);
}

// Both have to hold: a step is outdated as soon as either the lease or the epoch has moved on.
bool HomeIdentityResume::stepCurrent(qint64 epoch, const ProviderRuntimeLease& lease) const
{
    return m_sources.leaseGuard && m_sources.leaseGuard->isCurrent(lease)
           && m_sources.identity->identityEpoch == epoch;
}

// Compares appSession, service address and subject, not the whole identity, so a refreshed session
// still matches the one it replaces. An identity with the same sub but a changed lumadeck
// capability passes; one with another sub fails, as does any provider other than CRM.
bool HomeIdentityResume::sameSession(const StoredAppSession& session, qint64 epoch,
                                     const ProviderRuntimeLease& lease) const
{
    if (!stepCurrent(epoch, lease) || lease.providerCode() != BusinessProviderCode::crm)
        return false;
    const std::optional<StoredAppSession>& stored = m_sources.identity->storedSession;
    return stored && stored->appSession == session.appSession
           && stored->identityApiUrl == session.identityApiUrl
           && stored->me.principal.sub == session.me.principal.sub;
}

QCoro::Task<> HomeIdentityResume::suspendForIdentityRefresh(StoredAppSession session, qint64 epoch,
                                                            ProviderRuntimeLease lease)
{
    if (!sameSession(session, epoch, lease))
        co_return;
    HomeIdentityMembers& identity = *m_sources.identity;
    // Both members change before the first wait, so code that runs during the teardown already
    // finds the identity unconfirmed. applyRefreshedIdentity() sets them again.
    identity.identityRefreshing = true;
    identity.confirmedMe.reset();
    // The cache stays usable: the next ticket or token is fetched anew for the confirmed identity.
    if (identity.serviceTokens)
        identity.serviceTokens->invalidateAll();
    if (m_sources.teardownPraxenChatFeed)
        m_sources.teardownPraxenChatFeed();
    const QPointer<HomeIdentityResume> self(this);
    if (m_sources.teardownMessaging)
        co_await m_sources.teardownMessaging();
    // The teardown can take long enough for another identity step to run; without this test the
    // hub of the next session would be paused.
    if (!self || !self->sameSession(session, epoch, lease))
        co_return;
    if (self->m_sources.suspendHub)
        self->m_sources.suspendHub();
    if (self->m_sources.mounted && self->m_sources.mounted() && self->m_sources.rebuild)
        self->m_sources.rebuild();
}

QCoro::Task<> HomeIdentityResume::applyRefreshedIdentity(StoredAppSession session, qint64 epoch,
                                                         ProviderRuntimeLease lease)
{
    if (!sameSession(session, epoch, lease))
        co_return;
    const QPointer<HomeIdentityResume> self(this);
    // The store is written before any member changes, so when it turns out to hold another session
    // the page's identity stays as it was.
    const AppSessionStore::RefreshedSave saved =
        co_await lease.credentialScope()->crmAppSessionStore().saveRefreshedOutcome(session);
    if (!self || !self->sameSession(session, epoch, lease)
        || saved == AppSessionStore::RefreshedSave::storedSessionDiffers) {
        Log::w(kIdentityResumeLogTag, QStringLiteral("refreshed identity not saved; left unconfirmed"));
        co_return;
    }
    if (saved == AppSessionStore::RefreshedSave::storageFailed) {
        // The stored session is still this one, only its copy of the identity is older: the next
        // start confirms it again. A storage that cannot write (a keyring on a full disk) must
        // not keep messaging and the hub down for the whole run.
        Log::w(kIdentityResumeLogTag, QStringLiteral("refreshed identity kept in memory only"));
        self->tellDiskFullOnce();
    }
    // Can wait, so it is done before the members are written. From the test after it to the hub
    // resume there is no co_await, and the coroutine does not give way between the writes.
    const std::optional<HubConfig> matched = co_await self->loadMatchingLegacy(session.me, epoch, lease);
    if (!self || !self->sameSession(session, epoch, lease))
        co_return;

    HomeIdentityMembers& identity = *self->m_sources.identity;
    const LoginResult result =
        LoginResult::v2(session.appSession, session.identityApiUrl, session.me.toJson(), matched);
    // Reconciling needs a context to start from. Leaving here is still possible without a
    // half-written identity, as no member has been changed yet.
    if (!identity.providerContext)
        co_return;
    const ProviderRuntimeContext context =
        identity.providerContext->reconcile(CrmBusinessLoginOutcome(result));
    // Taken once from the reconciled context, so that the shared members, the assistant binding
    // and the hub all get the same namespace.
    const PrincipalCacheNamespace principalNamespace = context.principalNamespace();
    identity.storedSession = session;
    identity.providerContext = context;
    identity.me = session.me;
    identity.principalNamespace = principalNamespace;

    // The binding keeps its controller for the same subject; its first history load is not
    // something the device hub or messaging have to wait for.
    if (AssistantBindingCoordinator* binding =
            self->m_sources.assistantBinding ? self->m_sources.assistantBinding() : nullptr)
        guardedStart(binding->bindPrincipalOrReconcile(HomeAssistantWiring::assistantIdentityFor(context),
                                                       principalNamespace),
                     "home.identity-resume-binding");

    // The old cache is cleared explicitly before the new one takes its place; a bare assignment
    // would skip the clear() that ends its waiters.
    identity.resetServiceTokens();
    identity.serviceTokens = buildSharedTokenCache(session);

    const std::optional<HubConfig> hubConfig = lumadeckHubConfigFor(session.me, matched);
    // Set before the hub calls, so code they reach finds a confirmed identity with its context and
    // token cache already in place.
    identity.confirmedMe = session.me;
    identity.identityRefreshing = false;

    // A missing resumeHub counts as a hub that cannot resume, and the full start below is tried
    // instead.
    const bool resumed =
        self->m_sources.resumeHub && self->m_sources.resumeHub(session.me, hubConfig, principalNamespace);
    if (!resumed) {
        if (self->m_sources.popSignedInRoutes)
            self->m_sources.popSignedInRoutes();
        // The identity stays confirmed when the hub cannot start; only the hub is missing.
        if (self->m_sources.applyHubIdentity) {
            try {
                co_await self->m_sources.applyHubIdentity(session.me, hubConfig, principalNamespace);
            } catch (...) {
                Log::w(kIdentityResumeLogTag, QStringLiteral("device hub not started: ")
                                                  + exceptionTypeName(std::current_exception()));
            }
        }
        if (!self)
            co_return;
    }
    // Messaging comes last. The hub start may have waited, so page and session are tested again
    // before messaging is set up for this identity.
    if (!self->m_sources.mounted || !self->m_sources.mounted() || !self->sameSession(session, epoch, lease))
        co_return;
    if (self->m_sources.setupMessaging)
        co_await self->m_sources.setupMessaging();
    if (self && self->m_sources.mounted() && self->m_sources.rebuild)
        self->m_sources.rebuild();
}

// The flag is set only once the notice is really shown. A storage failure with room left on the
// disk, or on a page that is not mounted, leaves the notice available for a later failure.
void HomeIdentityResume::tellDiskFullOnce()
{
    if (m_diskFullTold || !m_sources.showNotice || !m_sources.mounted || !m_sources.mounted())
        return;
    const bool full =
        m_sources.diskFull ? m_sources.diskFull() : diskNearlyFull(AppPaths::applicationSupport());
    if (!full)
        return;
    m_diskFullTold = true;
    m_sources.showNotice(kDiskFullNotice, kDiskFullNoticeDuration);
}

// Returns the stored hub configuration only if it belongs to this user, and empties the legacy
// store for an identity without the lumadeck capability. It tests epoch and lease but not the
// whole session, and an outdated step gets no configuration.
QCoro::Task<std::optional<HubConfig>> HomeIdentityResume::loadMatchingLegacy(Me me, qint64 epoch,
                                                                             ProviderRuntimeLease lease)
{
    if (!stepCurrent(epoch, lease))
        co_return std::nullopt;
    // The lease's copy of the scope keeps the store alive across the waits below.
    const std::shared_ptr<ProviderCredentialScope> scope = lease.credentialScope();
    LumadeckLegacyCredentialStore& legacy = scope->crmLegacyStore();
    if (!me.capabilities.lumadeck) {
        co_await legacy.clear();
        co_return std::nullopt;
    }
    const QPointer<HomeIdentityResume> self(this);
    const std::optional<HubConfig> stored = co_await legacy.load();
    if (!self || !self->stepCurrent(epoch, lease))
        co_return std::nullopt;
    if (std::optional<HubConfig> usable = usableHubConfig(me, stored))
        co_return usable;
    // With the capability present, a stored configuration gets here when its user id differs or
    // the identity yields none. The removal names the configuration just read, unlike the plain
    // clear() above.
    if (stored)
        co_await legacy.clearIfCurrent(*stored);
    co_return std::nullopt;
}

// The configuration's user id has to equal the normalized id of the identity exactly: with a
// normalized id of "42", a configuration for "42" is returned and one for "43" is not.
std::optional<HubConfig> HomeIdentityResume::usableHubConfig(const Me& me,
                                                             const std::optional<HubConfig>& config)
{
    if (!me.capabilities.lumadeck || !config)
        return std::nullopt;
    const std::optional<QString> userId = normalizedLumadeckUserId(me);
    if (!userId || config->userId != *userId)
        return std::nullopt;
    return config;
}

std::unique_ptr<ServiceTokenCache> HomeIdentityResume::buildSharedTokenCache(const StoredAppSession& session)
{
    // The API is handed over as a shared_ptr because it has to outlive this function for the cache
    // to use it.
    return sharedServiceTokenCache(
        std::make_shared<const QuorlinIdentityApi>(session.appSession, session.identityApiUrl), session.me);
}

} // namespace vandrel
