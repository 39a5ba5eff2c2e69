/*
 * Builds what the assistant needs for the identity on the home page: a plan per provider, the
 * controller made from it, and the prompts of the start screen. makeController() takes the service
 * binding, time-out and remote history from planController() and puts a repository around them.
 * For the CRM the binding's makers lead to a loader that obtains a credential anew at each call.
 * Sign-out steps and prompt fetches hold the shared sources instead of the wiring, and compare the
 * lease or session they started with against the present one before they act.
 */
#include "state/home/home_assistant_wiring.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/artifact/io_artifact_upload_byte_transport.h"
#include "net/pellum/pellum_ai_v3_api_client.h"
#include "net/praxen/praxen_artifact_access.h"
#include "net/praxen/praxen_artifact_hub_channel.h"
#include "net/token/service_token_cache.h"
#include "state/assistant/dovetta_sse_assistant_service.h"
#include "state/assistant/hub_praxen_assistant_service.h"
#include "state/assistant/json_assistant_history_store.h"
#include "state/assistant/pellum_ai_assistant_service.h"
#include "state/assistant/pellum_assistant_remote_history.h"
#include "state/session/praxen_hub_credential_store.h"

#include <utility>

namespace vandrel {

namespace {

// Gives empty text both for a missing identity and for an identity without a staff id. Two such
// identities would compare as equal, so makeCrmPraxenTransportFactory() refuses empty text before
// it is used in a comparison.
QString staffIdTextOf(const std::optional<Me>& me)
{
    if (!me || !me->principal.staffId)
        return {};
    return QString::number(*me->principal.staffId);
}

PraxenHubTransportHandle defaultHubClient(PraxenHubCredential credential, PraxenHubTicketProvider tickets)
{
    return adoptPraxenHubTransport(new PraxenHubClient(std::move(credential), std::move(tickets)));
}

} // namespace

// sessionId and bizUnitId name the session of the last fetch started, not of the last one
// answered. serverPrompts stays empty until that fetch succeeds.
struct HomeAssistantWiring::PromptState {
    std::optional<QList<AssistantPrompt>> serverPrompts;
    std::optional<QString> sessionId;
    std::optional<qint64> bizUnitId;
    int fetches = 0;
};

HomeAssistantWiring::HomeAssistantWiring(HomeAssistantSources sources)
    : m_prompts(std::make_shared<PromptState>())
{
    // The defaults go in before the sources become const and shared, so the later code uses
    // makeHubClient, fetchTemplates and activityRegistry without testing them.
    if (!sources.makeHubClient)
        sources.makeHubClient = defaultHubClient;
    if (!sources.activityRegistry)
        sources.activityRegistry = &ActivityRegistry::instance();
    if (!sources.fetchTemplates) {
        const QString base = sources.pellumAiBaseAddress;
        sources.fetchTemplates = [base](PellumBusinessSession session) {
            const PellumAiV3ApiClient client =
                base.isEmpty() ? PellumAiV3ApiClient() : PellumAiV3ApiClient(base, kPellumHistoryTimeout);
            return client.fetchTemplates(std::move(session));
        };
    }
    // Closures and coroutines copy this pointer, which lets them finish after the wiring itself is
    // destroyed.
    m_sources = std::make_shared<const HomeAssistantSources>(std::move(sources));
}

HomeAssistantWiring::~HomeAssistantWiring() = default;

HomeAssistantPlan HomeAssistantWiring::planController(const AssistantPrincipalIdentity& identity,
                                                      const PrincipalCacheNamespace& cacheNamespace) const
{
    static_cast<void>(cacheNamespace);
    // An unset function counts the same as an empty answer, for the lease and for the factory.
    const std::optional<ProviderRuntimeLease> lease =
        m_sources->currentLease ? m_sources->currentLease() : std::nullopt;
    const ProviderAssistantServiceFactory* shared =
        m_sources->serviceFactory ? m_sources->serviceFactory() : nullptr;
    // Past this point currentLease is known to be set, which is why the closures below call it
    // without a test.
    if (!lease || !shared)
        throw StateError(kNoLeaseMessage);

    const BusinessProviderCode provider = lease->providerCode();
    std::optional<PellumBusinessSession> pellumSession;
    std::optional<DovettaBusinessSession> dovettaSession;
    if (const std::optional<ProviderRuntimeContext> context = m_sources->providerContext()) {
        // The outcome's type decides which session is filled. With an outcome of another type,
        // such as a CRM sign-in, both stay empty and are passed on like that.
        if (const auto* pellum = context->outcome().as<PellumBusinessLoginOutcome>())
            pellumSession = pellum->session();
        if (const auto* dovetta = context->outcome().as<DovettaBusinessLoginOutcome>())
            dovettaSession = dovetta->session();
    }

    std::optional<ProviderAssistantServiceFactory> crmFactory;
    // The makers hold a copy of the identity but a plain pointer to the wiring, so the wiring has
    // to be alive whenever they are called. crmFactory is declared outside this block because the
    // reference below may point into it.
    if (provider == BusinessProviderCode::crm) {
        crmFactory =
            shared->withCrmMakers([this, identity]() { return makeCrmPraxenAssistantService(identity); },
                                  [this, identity]() { return makeCrmPraxenArtifactAccess(identity); });
    }
    const ProviderAssistantServiceFactory& factory = crmFactory ? *crmFactory : *shared;

    const std::shared_ptr<const HomeAssistantSources> sources = m_sources;
    const ProviderRuntimeLease captured = *lease;
    // All three parts must match. A lease captured at epoch 4 is stale once the current epoch is
    // 5, even when provider and credential scope are the same.
    auto sessionCurrent = [sources, captured]() {
        const std::optional<ProviderRuntimeLease> current = sources->currentLease();
        return current && current->epoch() == captured.epoch()
               && current->providerCode() == captured.providerCode()
               && current->credentialScope() == captured.credentialScope();
    };
    // Passes on the lease captured at planning time, not the one current when the error arrives,
    // so an expiry that comes late can be recognised as old.
    auto sessionExpired = [sources, captured](AssistantErrorKind kind) {
        return sessionExpiredStep(sources, captured, kind);
    };

    HomeAssistantPlan plan{
        .provider = provider,
        .binding =
            factory.createBinding(sessionCurrent, sessionExpired, provider, pellumSession, dovettaSession),
        .requestTimeout =
            provider == BusinessProviderCode::dovetta ? kDovettaRequestTimeout : kDefaultRequestTimeout,
        .remoteHistory = {},
    };
    // The provider code alone is not enough: without a wholesale session in the context there is
    // nothing to ask the server with, and the remote history stays empty.
    if (provider == BusinessProviderCode::pellum && pellumSession) {
        const PellumAiV3ApiClient client =
            m_sources->pellumAiBaseAddress.isEmpty()
                ? PellumAiV3ApiClient()
                : PellumAiV3ApiClient(m_sources->pellumAiBaseAddress, kPellumHistoryTimeout);
        plan.remoteHistory = PellumAssistantRemoteHistory(*pellumSession, client).asRepositorySync();
    }
    return plan;
}

std::shared_ptr<AssistantController>
HomeAssistantWiring::makeController(const AssistantPrincipalIdentity& identity,
                                    const PrincipalCacheNamespace& cacheNamespace) const
{
    // A missing lease or factory throws from here, before a history store or repository exists.
    HomeAssistantPlan plan = planController(identity, cacheNamespace);
    auto repository = std::make_shared<AssistantRepository>(
        plan.binding.service, *m_sources->activityRegistry,
        std::make_shared<JsonAssistantHistoryStore>(cacheNamespace), plan.requestTimeout,
        plan.binding.artifactAccess, std::move(plan.remoteHistory));
    return std::make_shared<AssistantController>(*m_sources->activityRegistry, cacheNamespace.subject(),
                                                 plan.provider, std::move(repository));
}

AssistantBindingCoordinator::ControllerFactory HomeAssistantWiring::controllerFactory() const
{
    // The returned function refers to this wiring, so its holder must not call it after the wiring
    // is destroyed.
    return [this](const AssistantPrincipalIdentity& identity, const PrincipalCacheNamespace& cacheNamespace) {
        return makeController(identity, cacheNamespace);
    };
}

AssistantIdentityLossReason HomeAssistantWiring::lossReasonFor(AssistantErrorKind kind)
{
    // Every kind other than forbidden counts as unauthorized, so a kind added later would also end
    // up there unless it is handled here.
    return kind == AssistantErrorKind::forbidden ? AssistantIdentityLossReason::quorlinForbidden
                                                 : AssistantIdentityLossReason::quorlinUnauthorized;
}

QCoro::Task<> HomeAssistantWiring::onAssistantSessionExpired(ProviderRuntimeLease lease,
                                                             AssistantErrorKind kind) const
{
    return sessionExpiredStep(m_sources, std::move(lease), kind);
}

QCoro::Task<> HomeAssistantWiring::sessionExpiredStep(std::shared_ptr<const HomeAssistantSources> sources,
                                                      ProviderRuntimeLease lease, AssistantErrorKind kind)
{
    // Several requests can fail under one lease and each of them comes here. Once the first
    // sign-out has changed the current lease, the next one finds a mismatch and ends, so it cannot
    // sign out whoever came after.
    const std::optional<ProviderRuntimeLease> current = sources->currentLease();
    if (!current || current->epoch() != lease.epoch() || current->providerCode() != lease.providerCode()
        || current->credentialScope() != lease.credentialScope())
        co_return;
    if (sources->clearIdentity)
        co_await sources->clearIdentity(std::move(lease), lossReasonFor(kind));
}

std::optional<PraxenHubTransportLoader>
HomeAssistantWiring::makeCrmPraxenTransportFactory(const AssistantPrincipalIdentity& identity) const
{
    const QString staffId = staffIdTextOf(identity.crmIdentity);
    if (staffId.isEmpty())
        return std::nullopt;
    // Read once, when the loader is made. A loader kept past an identity change still carries the
    // old epoch, and the check in crmTransportStep() can then tell.
    const qint64 epoch = m_sources->identityEpoch();
    const bool hasAppSession = identity.crmHasAppSession;
    const std::shared_ptr<const HomeAssistantSources> sources = m_sources;
    return PraxenHubTransportLoader([sources, staffId, epoch, hasAppSession](bool forceRefresh) {
        return crmTransportStep(sources, staffId, epoch, hasAppSession, forceRefresh);
    });
}

QCoro::Task<PraxenHubTransportHandle>
HomeAssistantWiring::crmTransportStep(std::shared_ptr<const HomeAssistantSources> sources, QString staffId,
                                      qint64 epoch, bool hasAppSession, bool forceRefresh)
{
    // The epoch catches a new sign-in of the same staff member, and the staff id catches a
    // confirmed identity that differs within the same epoch.
    const IdentityCurrentCheck isCurrentIdentity = [sources, staffId, epoch]() {
        return sources->identityEpoch() == epoch && staffIdTextOf(sources->confirmedMe()) == staffId;
    };
    // The cache is looked up at each call. When there is one, this route is final: a failed ticket
    // gives an empty handle and the stored credential is not tried.
    if (ServiceTokenCache* tokens = sources->serviceTokens ? sources->serviceTokens() : nullptr) {
        PraxenHubTicketProvider tickets = praxenHubTicketProvider(isCurrentIdentity, tokens);
        const std::optional<PraxenHubTicket> ticket = co_await tickets(forceRefresh);
        // The identity may change while the ticket is awaited. Checking again keeps a ticket of
        // the former staff member from being turned into a credential.
        if (!ticket || !isCurrentIdentity())
            co_return PraxenHubTransportHandle();
        const std::optional<PraxenHubCredential> credential =
            co_await sources->praxenCredentials->fromServiceTicket(staffId, ticket->accessToken);
        if (!credential)
            co_return PraxenHubTransportHandle();
        // The client gets the same ticket provider, so tickets it asks for later are bound to the
        // same identity check.
        co_return sources->makeHubClient(*credential, std::move(tickets));
    }
    // The stored credential is used only by an identity without an app session. Its client gets an
    // empty ticket provider, so it has just this credential to work with.
    if (!hasAppSession) {
        const std::optional<PraxenHubCredential> credential =
            co_await sources->praxenCredentials->loadOrBootstrap(staffId);
        if (!credential)
            co_return PraxenHubTransportHandle();
        co_return sources->makeHubClient(*credential, PraxenHubTicketProvider());
    }
    // Reached with an app session but no token cache: the caller gets an empty handle instead of a
    // stored credential.
    co_return PraxenHubTransportHandle();
}

std::shared_ptr<AssistantService>
HomeAssistantWiring::makeCrmPraxenAssistantService(const AssistantPrincipalIdentity& identity) const
{
    std::optional<PraxenHubTransportLoader> loader = makeCrmPraxenTransportFactory(identity);
    // No staff id is not an error here: the controller is still built, with a service that stands
    // for an unavailable provider.
    if (!loader)
        return ProviderUnavailableAssistantService::instance();
    return std::make_shared<HubPraxenAssistantService>(std::move(*loader));
}

std::shared_ptr<ArtifactAccess>
HomeAssistantWiring::makeCrmPraxenArtifactAccess(const AssistantPrincipalIdentity& identity) const
{
    // Makes a loader of its own, separate from the service's, so conversation and artifact access
    // do not share a transport handle.
    std::optional<PraxenHubTransportLoader> loader = makeCrmPraxenTransportFactory(identity);
    if (!loader)
        return UnavailableArtifactAccess::instance();
    return makePraxenArtifactAccess(std::move(*loader));
}

AssistantPrincipalIdentity HomeAssistantWiring::assistantIdentityFor(const ProviderRuntimeContext& context)
{
    // Only the CRM passes its identity and app-session flag along. The flag later decides in
    // crmTransportStep() whether the stored credential may be used.
    if (context.usesCrmRuntime()) {
        const LoginResult& login = context.crmOutcome().loginResult();
        return AssistantPrincipalIdentity::create(context.stableSubject(), context.displayName(),
                                                  context.accountLabel(), login.me,
                                                  login.appSession.has_value());
    }
    return AssistantPrincipalIdentity::create(context.stableSubject(), context.displayName(),
                                              context.accountLabel());
}

QList<AssistantPrompt> HomeAssistantWiring::builtInPrompts()
{
    using Tier = AssistantPromptTier;
    // Each entry holds an id, a short label, the full question and a tier: three are primary and
    // four are under more. The order here is the order of the returned list.
    return {
        {QStringLiteral("weekly_assortment_adjustment"), QStringLiteral("货盘调整"),
         QStringLiteral("根据最近一周的数据，帮我分析下我们的货盘应该怎么调整？"), Tier::primary},
        {QStringLiteral("priority_customers"), QStringLiteral("优质客户"),
         QStringLiteral("帮我找到我疏忽的应该特别关注的优质客户清单"), Tier::primary},
        {QStringLiteral("employee_service_issues"), QStringLiteral("员工分析"),
         QStringLiteral("通过微信服务记录，帮我分析下我的员工目前存在哪些问题"), Tier::primary},
        {QStringLiteral("monthly_sales_trend"), QStringLiteral("销售趋势"),
         QStringLiteral("本月销售额是多少？同比、环比分别如何？"), Tier::more},
        {QStringLiteral("declining_stores"), QStringLiteral("门店表现"),
         QStringLiteral("哪些门店销售下滑最明显？主要原因是什么？"), Tier::more},
        {QStringLiteral("product_sell_through"), QStringLiteral("畅滞销款"),
         QStringLiteral("哪些款是畅销款和滞销款？库存分别还有多少？"), Tier::more},
        {QStringLiteral("inventory_risk"), QStringLiteral("库存风险"),
         QStringLiteral("当前有哪些缺货或库存积压风险？建议怎么处理？"), Tier::more},
    };
}

QList<AssistantPrompt> HomeAssistantWiring::assistantPromptsFor(const ProviderRuntimeContext& context)
{
    if (context.providerCode() != BusinessProviderCode::pellum)
        return builtInPrompts();
    const auto* pellum = context.outcome().as<PellumBusinessLoginOutcome>();
    // A wholesale context without a wholesale outcome gets no prompts at all, not the built-in
    // ones.
    if (!pellum)
        return {};
    // Reading the prompts is what starts the fetch. When promptsChanged makes the page read again,
    // the session is the same, so the call returns at once and no loop arises.
    ensurePellumServerPrompts(pellum->session());
    return m_prompts->serverPrompts.value_or(QList<AssistantPrompt>());
}

int HomeAssistantWiring::templateFetchCount() const { return m_prompts->fetches; }

void HomeAssistantWiring::ensurePellumServerPrompts(const PellumBusinessSession& session)
{
    // In a fresh state both fields are empty and match no session, so the first call always
    // fetches.
    if (m_prompts->sessionId == session.sessionId() && m_prompts->bizUnitId == session.bizUnitId())
        return;
    // The key is set before the fetch starts, so calls made while it runs do not start another.
    // Going from unit 7 to unit 8 in one session gives two fetches, and the older prompts are
    // dropped at once.
    m_prompts->sessionId = session.sessionId();
    m_prompts->bizUnitId = session.bizUnitId();
    m_prompts->serverPrompts.reset();
    ++m_prompts->fetches;
    // The fetch receives the prompt state as a weak pointer, so a slow answer does not keep it
    // alive after the wiring is gone.
    guardedStart(fetchPrompts(m_sources, m_prompts, session, session.sessionId(), session.bizUnitId()),
                 "assistant.pellum-prompts");
}

QCoro::Task<> HomeAssistantWiring::fetchPrompts(std::shared_ptr<const HomeAssistantSources> sources,
                                                std::weak_ptr<PromptState> state,
                                                PellumBusinessSession session, QString sessionId,
                                                qint64 bizUnitId)
{
    std::optional<QList<AssistantPrompt>> prompts;
    try {
        // The session is moved away here, which is why its id and unit came in as separate
        // parameters for the comparison below.
        prompts = co_await sources->fetchTemplates(std::move(session));
    } catch (const std::exception&) {
        // A failed fetch leaves the start screen without prompts until the session changes.
        Log::w(QStringLiteral("assistant"), QStringLiteral("pellum prompts unavailable"));
        co_return;
    }
    const std::shared_ptr<PromptState> held = state.lock();
    // An answer is kept only if its session is still the one last asked for. A late reply for unit
    // 7 is discarded when the state already names unit 8.
    if (!prompts || !held || held->sessionId != sessionId || held->bizUnitId != bizUnitId)
        co_return;
    // Stored before the page is told, so a page that reads the prompts inside the callback finds
    // them.
    held->serverPrompts = std::move(prompts);
    if (sources->promptsChanged)
        sources->promptsChanged();
}

ProviderAssistantServiceFactory makeHomeAssistantServiceFactory(VandrelProviderBuildConfig buildConfig)
{
    // The first maker serves the CRM until planController() replaces it. The two session makers
    // build a new service at each call, so services of different sessions share no object.
    return ProviderAssistantServiceFactory(
        std::move(buildConfig), []() { return ProviderUnavailableAssistantService::instance(); },
        [](const PellumBusinessSession& session) -> std::shared_ptr<AssistantService> {
            return std::make_shared<PellumAiAssistantService>(session);
        },
        [](const DovettaBusinessSession& session) -> std::shared_ptr<AssistantService> {
            return std::make_shared<DovettaSseAssistantService>(session);
        });
}

} // namespace vandrel
