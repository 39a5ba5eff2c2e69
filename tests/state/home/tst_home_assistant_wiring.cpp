/*
 * Tests how the home page's assistant is put together for the signed-in provider: its service,
 * request timeout, history and artifact access, hub client, sign-out on refusal, and prompts.
 * WiringHome stands in for the page and gives the wiring callbacks that read its members when
 * called, so a test changes the identity by assigning to a member. Token exchanges wait at a gate,
 * which lets a test alter the identity while a hub ticket is on its way. The Pellum and Dovetta
 * services refuse with a chosen error kind, and counters and lists on WiringHome record what the
 * wiring did in response.
 */
#include "base/errors.h"
#include "net/artifact/artifact_access.h"
#include "net/praxen/praxen_artifact_access.h"
#include "net/token/service_token_cache.h"
#include "records/identity/login_result.h"
#include "records/identity/provider_runtime_context.h"
#include "state/home/home_assistant_wiring.h"
#include "state/session/praxen_hub_credential_store.h"
#include "state/session/provider_credential_scope.h"

#include "in_memory_secure_storage.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QtTest>

using namespace vandrel;
using namespace std::chrono_literals;
using namespace vandrel::testing;

namespace {

const QString kWiringPellumUrl = QStringLiteral("https://pellum.example.com/pellum/");

// Holds every "praxen-hub" exchange until the test opens the gate, so the identity can change
// while a ticket is being fetched.
class WiringGate : public QObject {
    Q_OBJECT

public:
    bool open = false;
    // The flag is set before the signal: exchanges already waiting are woken by opened(), and
    // later ones see open and do not wait for a signal that has already gone by.
    void release()
    {
        open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();
};

class GatedWiringTokenFetcher final : public ServiceTokenFetcher {
public:
    explicit GatedWiringTokenFetcher(WiringGate* gate)
        : m_gate(gate)
    {
    }
    QCoro::Task<ServiceToken> fetch(QString audience) override
    {
        return fetchStep(m_gate, std::move(audience));
    }
    int exchanges = 0;

private:
    // Static, with the gate and audience taken by value, so the suspended coroutine works on its
    // own copies and does not reach into the fetcher. The QPointer becomes null if the gate is
    // destroyed.
    static QCoro::Task<ServiceToken> fetchStep(QPointer<WiringGate> gate, QString audience)
    {
        // Waits only while a live gate is closed. With the gate open or gone, the ticket is
        // returned without suspending.
        if (gate && !gate->open)
            co_await qCoro(gate.data(), &WiringGate::opened);
        co_return ServiceToken{
            QStringLiteral("praxen-ticket-1"), audience, 3600, {QStringLiteral("praxen.chat")}};
    }
    QPointer<WiringGate> m_gate;
};

class InertWiringHubTransport final : public PraxenHubTransport {
public:
    QCoro::Task<PraxenHubCommandResult> request(QString, Json) override
    {
        co_return PraxenHubCommandResult{};
    }
    QCoro::Task<> ensureEventSubscription() override { co_return; }
    QCoro::Task<> close() override { co_return; }
};

// The provider service of the Pellum and Dovetta rows: every question fails with the row's kind.
class RefusingWiringService final : public AssistantService {
public:
    explicit RefusingWiringService(AssistantErrorKind kind)
        : m_kind(kind)
    {
    }
    QCoro::Task<AssistantReply> respond(AssistantRequest) override { return refuse(m_kind); }
    QCoro::Task<> close() override { co_return; }

private:
    // The co_return after the throw is not reached, but it makes this function a coroutine. The
    // exception is therefore kept in the task and comes out where the caller awaits it, rather
    // than out of respond() itself.
    static QCoro::Task<AssistantReply> refuse(AssistantErrorKind kind)
    {
        throw AssistantException(kind, false);
        co_return AssistantReply::create(QString(), QString(), AssistantResultState::success, 0);
    }
    AssistantErrorKind m_kind;
};

enum class WiringChange { none, epoch, staffId };

// Passing nullopt gives a CRM login whose principal has no staff id. The tests use 7001 for the
// signed-in staff member and 7002 for the one who takes their place.
LoginResult wiringCrmLogin(std::optional<qint64> staffId)
{
    return LoginResult{.appSession = QStringLiteral("app-session"),
                       .identityApiUrl = QStringLiteral("https://id.example.com/quorlin/api.do"),
                       .me = Me{.principal = Principal{.sub = QStringLiteral("staff-sub"),
                                                       .staffId = staffId,
                                                       .name = QStringLiteral("张三")}}};
}

// Only the account set differs between two of these contexts. The session id and user stay the
// same, so a new template fetch in the prompts test can come only from the changed unit.
ProviderRuntimeContext wiringPellumContext(qint64 bizUnitId)
{
    return ProviderRuntimeContext::fromOutcome(PellumBusinessLoginOutcome(
        PellumBusinessSession::create(QStringLiteral("sess-1"), QStringLiteral("42"), QStringLiteral("王五"),
                                      bizUnitId, std::nullopt, {kWiringPellumUrl}, kWiringPellumUrl)));
}

// CRM leaves the switch and takes the final return, so the function has a result on every path.
ProviderRuntimeContext wiringContextFor(BusinessProviderCode provider)
{
    switch (provider) {
    case BusinessProviderCode::pellum:
        return wiringPellumContext(3);
    case BusinessProviderCode::dovetta:
        return ProviderRuntimeContext::fromOutcome(DovettaBusinessLoginOutcome(DovettaBusinessSession::create(
            QStringLiteral("shop-7"), QStringLiteral("https://diary.example.com"),
            QStringLiteral("https://erp.example.com/"), QStringLiteral("sess-1"), QStringLiteral("sim-1"))));
    case BusinessProviderCode::crm:
        break;
    }
    return ProviderRuntimeContext::fromOutcome(CrmBusinessLoginOutcome(wiringCrmLogin(7001)));
}

// The home page as the wiring sees it: a lease guard, an identity that the test may change,
// a service-token cache whose exchanges wait for the gate, and the sign-outs it was asked for.
struct WiringHome {
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    ProviderRuntimeLeaseGuard guard;
    std::optional<ProviderAssistantServiceFactory> factory;
    std::optional<ProviderRuntimeContext> context;
    std::optional<Me> confirmedMe;
    qint64 epoch = 1;
    WiringGate gate;
    // Initialised in declaration order: the fetcher needs the address of the gate above it, and
    // the token cache below needs the fetcher. Moving these members would hand out something not
    // yet constructed.
    std::shared_ptr<GatedWiringTokenFetcher> fetcher = std::make_shared<GatedWiringTokenFetcher>(&gate);
    std::unique_ptr<ServiceTokenCache> tokens = std::make_unique<ServiceTokenCache>(fetcher);
    QList<AssistantIdentityLossReason> signOuts;
    int hubClients = 0;
    // The account sets whose templates the wholesale AI service answers.
    QList<qint64> templateUnits;
    int promptRebuilds = 0;
    // Declared last, so it is destroyed first, while the members that its callbacks read through
    // this still exist.
    std::unique_ptr<HomeAssistantWiring> wiring;

    explicit WiringHome(AssistantErrorKind refusal)
    {
        // Captures the refusal by value, because the makers that copy this lambda are stored in
        // the factory and run after the constructor's parameter is gone. Each call makes a new
        // service.
        auto refusing = [refusal]() { return std::make_shared<RefusingWiringService>(refusal); };
        factory.emplace(
            VandrelProviderBuildConfig::selectable(),
            []() { return ProviderUnavailableAssistantService::instance(); },
            [refusing](const PellumBusinessSession&) -> std::shared_ptr<AssistantService> {
                return refusing();
            },
            [refusing](const DovettaBusinessSession&) -> std::shared_ptr<AssistantService> {
                return refusing();
            });
        HomeAssistantSources sources;
        // The callbacks capture this and look the value up on each call. A test can thus move the
        // epoch, replace confirmedMe or drop the token cache after construction, and the wiring
        // sees it the next time it asks. A WiringHome must stay at one address for the same
        // reason.
        sources.currentLease = [this]() { return guard.currentLease(); };
        sources.serviceFactory = [this]() { return factory ? &*factory : nullptr; };
        sources.providerContext = [this]() { return context; };
        sources.identityEpoch = [this]() { return epoch; };
        sources.confirmedMe = [this]() { return confirmedMe; };
        sources.serviceTokens = [this]() { return tokens.get(); };
        sources.praxenCredentials = std::make_shared<PraxenHubCredentialStore>(storage);
        // Only notes the reason and finishes at once. The lease and context stay as they were, so
        // a second refusal meets the same signed-in state and shows whether the wiring reports it
        // again.
        sources.clearIdentity = [this](ProviderRuntimeLease, AssistantIdentityLossReason reason) {
            signOuts.append(reason);
            return readyWiringStep();
        };
        sources.makeHubClient = [this](PraxenHubCredential, PraxenHubTicketProvider) {
            ++hubClients;
            return adoptPraxenHubTransport(new InertWiringHubTransport);
        };
        // Answers from templateUnits with a task that is already complete. A listed unit gets one
        // prompt named after it, so unit 4 gives the id t4; an unlisted unit gets nullopt, which
        // stands for templates that did not come.
        sources.fetchTemplates = [this](PellumBusinessSession session) {
            const qint64 unit = session.bizUnitId();
            return readyTask<std::optional<QList<AssistantPrompt>>>(
                templateUnits.contains(unit) ? std::optional<QList<AssistantPrompt>>(
                    {AssistantPrompt{QStringLiteral("t%1").arg(unit), QStringLiteral("模板"),
                                     QStringLiteral("问"), AssistantPromptTier::primary}})
                                             : std::nullopt);
        };
        sources.promptsChanged = [this]() { ++promptRebuilds; };
        wiring = std::make_unique<HomeAssistantWiring>(std::move(sources));
    }

    static QCoro::Task<> readyWiringStep() { co_return; }

    // Activates the lease and sets the matching context. confirmedMe is filled only for a context
    // that uses the CRM runtime, since the others have no CRM login result to take it from.
    void signIn(BusinessProviderCode provider)
    {
        guard.activate(ProviderCredentialScope::create(provider, storage), provider);
        context = wiringContextFor(provider);
        if (context->usesCrmRuntime())
            confirmedMe = context->crmOutcome().loginResult().me;
    }
};

// Gives false when the service refuses with an AssistantException and true when it answers. Any
// other exception passes through to the awaiting test. The service is held by value, so it lives
// as long as the question does.
QCoro::Task<bool> wiringAskOnce(std::shared_ptr<AssistantService> service)
{
    try {
        co_await service->respond(AssistantRequest{.clientMessageId = QStringLiteral("m1"),
                                                   .conversationId = QStringLiteral("c1"),
                                                   .text = QStringLiteral("hi")});
    } catch (const AssistantException&) {
        co_return false;
    }
    co_return true;
}

} // namespace

Q_DECLARE_METATYPE(WiringChange)

class TestHomeAssistantWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The production makers: the shop diary and the wholesale books get their own services (with
    // the server history each offers), never the unavailable stand-in.
    void productionMakersBuildEachProvidersService()
    {
        const ProviderAssistantServiceFactory factory =
            makeHomeAssistantServiceFactory(VandrelProviderBuildConfig::selectable());
        const auto current = [] { return true; };
        const auto expired = [](AssistantErrorKind) -> QCoro::Task<> { co_return; };
        const ProviderRuntimeContext dovetta = wiringContextFor(BusinessProviderCode::dovetta);
        const AssistantProviderBinding binding =
            factory.createBinding(current, expired, BusinessProviderCode::dovetta, std::nullopt,
                                  dovetta.outcome().as<DovettaBusinessLoginOutcome>()->session());
        QVERIFY(binding.service);
        QVERIFY(binding.service != ProviderUnavailableAssistantService::instance());
        // The history source is a second interface on the same object, so the cast succeeds only
        // if the service made for Dovetta also offers server history.
        QVERIFY(std::dynamic_pointer_cast<AssistantRemoteHistorySource>(binding.service));
    }

    void controllerPerProvider_data()
    {
        QTest::addColumn<BusinessProviderCode>("provider");
        QTest::addColumn<bool>("leased");
        // Applied to the home page while the CRM staff member's hub ticket is being fetched.
        QTest::addColumn<WiringChange>("change");
        QTest::addColumn<AssistantErrorKind>("refusal");
        // 0: the binding fails.
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<bool>("remoteHistory");
        QTest::addColumn<bool>("realArtifactAccess");
        QTest::addColumn<int>("hubClients");
        // -1: no sign-out; otherwise the AssistantIdentityLossReason asked for.
        QTest::addColumn<int>("signOutReason");

        // The reasons are held as int so that one column can carry them as well as -1 for no
        // sign-out.
        const int unauthorized = int(AssistantIdentityLossReason::quorlinUnauthorized);
        const int forbidden = int(AssistantIdentityLossReason::quorlinForbidden);
        const auto crm = BusinessProviderCode::crm;
        const auto pellum = BusinessProviderCode::pellum;
        const auto dovetta = BusinessProviderCode::dovetta;
        const auto none = WiringChange::none;
        const auto unauth = AssistantErrorKind::unauthenticated;
        const auto forbid = AssistantErrorKind::forbidden;
        const auto timeout = AssistantErrorKind::timeout;

        QTest::newRow("dovetta: 120 s, no history, no artifacts")
            << dovetta << true << none << unauth << 120 << false << false << 0 << unauthorized;
        QTest::newRow("pellum: 180 s, remote history")
            << pellum << true << none << forbid << 180 << true << false << 0 << forbidden;
        QTest::newRow("pellum: another failure signs nobody out")
            << pellum << true << none << timeout << 180 << true << false << 0 << -1;
        QTest::newRow("crm: 180 s, the hub's artifacts, one client")
            << crm << true << none << timeout << 180 << false << true << 1 << -1;
        // In this row and the next the loader is still made and the ticket still arrives. Only the
        // identity has moved on by then, and that is what must keep the client count at 0.
        QTest::newRow("crm: epoch moved during the ticket")
            << crm << true << WiringChange::epoch << timeout << 180 << false << true << 0 << -1;
        QTest::newRow("crm: staff id changed during the ticket")
            << crm << true << WiringChange::staffId << timeout << 180 << false << true << 0 << -1;
        QTest::newRow("no lease") << crm << false << none << timeout << 0 << false << false << 0 << -1;
    }

    void controllerPerProvider()
    {
        QFETCH(BusinessProviderCode, provider);
        QFETCH(bool, leased);
        QFETCH(WiringChange, change);
        QFETCH(AssistantErrorKind, refusal);
        QFETCH(int, timeoutSeconds);
        QFETCH(bool, remoteHistory);
        QFETCH(bool, realArtifactAccess);
        QFETCH(int, hubClients);
        QFETCH(int, signOutReason);

        WiringHome home(refusal);
        // Namespace and identity come from a fresh context rather than from the home page, so the
        // row without a lease has valid arguments too and can fail only for want of the lease.
        const PrincipalCacheNamespace cacheNamespace =
            PrincipalCacheNamespace::forProvider(provider, wiringContextFor(provider).stableSubject());
        const AssistantPrincipalIdentity identity =
            HomeAssistantWiring::assistantIdentityFor(wiringContextFor(provider));
        if (leased)
            home.signIn(provider);

        if (timeoutSeconds == 0) {
            try {
                home.wiring->makeController(identity, cacheNamespace);
                QFAIL("bound without a lease");
            } catch (const StateError& error) {
                QCOMPARE(error.message(), QStringLiteral("Assistant cannot bind without a provider lease"));
            }
            return;
        }

        const HomeAssistantPlan plan = home.wiring->planController(identity, cacheNamespace);
        QCOMPARE(plan.provider, provider);
        QCOMPARE(plan.requestTimeout, std::chrono::milliseconds(timeoutSeconds * 1000));
        QCOMPARE(bool(plan.remoteHistory), remoteHistory);
        QVERIFY(plan.binding.artifactAccess);
        // The plan's artifact access is a wrapper in every row. The provider shows in what it
        // wraps: a PraxenArtifactAccess for CRM, something else for Pellum and Dovetta.
        QCOMPARE(dynamic_cast<PraxenArtifactAccess*>(plan.binding.artifactAccess->inner().get()) != nullptr,
                 realArtifactAccess);

        if (provider == BusinessProviderCode::crm) {
            // (No controller here: its first history load would already ask the hub.)
            const std::optional<PraxenHubTransportLoader> loader =
                home.wiring->makeCrmPraxenTransportFactory(identity);
            QVERIFY(loader);
            // A QCoro task starts running when it is called, so the loader is under way before the
            // identity changes below. The closed gate keeps its token exchange from finishing
            // first.
            QCoro::Task<PraxenHubTransportHandle> pending = (*loader)(false);
            if (change == WiringChange::epoch)
                ++home.epoch;
            // The loader was made for staff id 7001. Replacing the confirmed person with 7002
            // leaves the epoch alone, so this row tests the staff id check by itself.
            if (change == WiringChange::staffId)
                home.confirmedMe = wiringCrmLogin(7002).me;
            // Must come after the changes above. Opening the gate earlier could let the ticket
            // through while the identity still matched, and the client would be made.
            home.gate.release();
            const PraxenHubTransportHandle hub = awaitTask(std::move(pending));
            // A dropped ticket shows as a null handle rather than an exception, and the count
            // below confirms that no client was built and then thrown away.
            QCOMPARE(hub != nullptr, hubClients > 0);
            QCOMPARE(home.hubClients, hubClients);
            return;
        }

        // The controller the binding coordinator gets belongs to the namespace it asked for.
        const std::shared_ptr<AssistantController> controller =
            home.wiring->makeController(identity, cacheNamespace);
        QCOMPARE(controller->providerCode(), provider);
        QCOMPARE(controller->principalNamespace(), cacheNamespace.subject());
        controller->dispose();
        awaitTask(controller->drain());

        QVERIFY(!awaitTask(wiringAskOnce(plan.binding.service)));
        // Reported once per guard, however often the provider refuses.
        QVERIFY(!awaitTask(wiringAskOnce(plan.binding.service)));
        if (signOutReason < 0) {
            QVERIFY(home.signOuts.isEmpty());
        } else {
            // Two refusals went through the plan's service by now, so a size of 1 shows that the
            // second one was not reported again.
            QCOMPARE(home.signOuts.size(), 1);
            QCOMPARE(int(home.signOuts.first()), signOutReason);
        }
    }

    void crmWithoutStaffIdOrTokensMakesNoClient()
    {
        WiringHome home(AssistantErrorKind::timeout);
        home.signIn(BusinessProviderCode::crm);
        const AssistantPrincipalIdentity withoutStaff = AssistantPrincipalIdentity::create(
            QStringLiteral("staff-sub"), QStringLiteral("张三"), QStringLiteral("staff-sub"),
            wiringCrmLogin(std::nullopt).me, true);
        // With no staff id there is no loader at all, and the assistant service falls back to the
        // shared unavailable instance, which the next check compares by pointer.
        QVERIFY(!home.wiring->makeCrmPraxenTransportFactory(withoutStaff));
        QCOMPARE(home.wiring->makeCrmPraxenAssistantService(withoutStaff),
                 ProviderUnavailableAssistantService::instance());

        // An app session without a service-token cache gets no hub client at all.
        home.tokens.reset();
        const AssistantPrincipalIdentity identity =
            HomeAssistantWiring::assistantIdentityFor(wiringContextFor(BusinessProviderCode::crm));
        // Makes sure the identity does have an app session, so that the null handle below is owed
        // to the missing token cache and not to this.
        QVERIFY(identity.crmHasAppSession);
        const std::optional<PraxenHubTransportLoader> loader =
            home.wiring->makeCrmPraxenTransportFactory(identity);
        // Unlike the case without a staff id, the loader exists here. The missing cache is noticed
        // only when it runs, and it then resolves to a null handle.
        QVERIFY(loader);
        QVERIFY(!awaitTask((*loader)(false)));
        QCOMPARE(home.hubClients, 0);
    }

    void promptsPerProvider()
    {
        const QList<AssistantPrompt> builtIn = HomeAssistantWiring::builtInPrompts();
        QCOMPARE(builtIn.size(), 7);
        QCOMPARE(builtIn.first().id, QStringLiteral("weekly_assortment_adjustment"));
        // Indexes 0 to 2 are primary and 3 to 6 are more, so of the seven built-in prompts three
        // are shown first and four come after.
        for (int i = 0; i < builtIn.size(); ++i)
            QCOMPARE(builtIn[i].tier, i < 3 ? AssistantPromptTier::primary : AssistantPromptTier::more);

        WiringHome home(AssistantErrorKind::timeout);
        QCOMPARE(home.wiring->assistantPromptsFor(wiringContextFor(BusinessProviderCode::crm)), builtIn);
        QCOMPARE(home.wiring->assistantPromptsFor(wiringContextFor(BusinessProviderCode::dovetta)), builtIn);
        // A session whose templates never come shows none, and is not asked again.
        const ProviderRuntimeContext pellum = wiringPellumContext(3);
        // The first call starts the fetch for unit 3, which yields nullopt because templateUnits
        // is still empty. The second call must reuse that outcome, so the fetch count stays at 1
        // and no rebuild is asked for.
        QVERIFY(home.wiring->assistantPromptsFor(pellum).isEmpty());
        QVERIFY(home.wiring->assistantPromptsFor(pellum).isEmpty());
        QCOMPARE(home.wiring->templateFetchCount(), 1);
        QCOMPARE(home.promptRebuilds, 0);

        // Another account set: a new fetch, whose templates replace the old ones once they arrive.
        home.templateUnits = {4, 5};
        const ProviderRuntimeContext unitFour = wiringPellumContext(4);
        // This call is made for its side effect of starting the fetch. Its result is ignored, and
        // the prompts are read again once the rebuild callback has run.
        home.wiring->assistantPromptsFor(unitFour);
        QVERIFY(waitFor([&home]() { return home.promptRebuilds == 1; }));
        QCOMPARE(home.wiring->assistantPromptsFor(unitFour).first().id, QStringLiteral("t4"));
        QCOMPARE(home.wiring->templateFetchCount(), 2);
        // Emptied before unit 5 is asked for, so its fetch brings nothing. An empty list then
        // proves that t4 from unit 4 is not shown for another account set. The count of 3 is one
        // fetch each for units 3, 4 and 5.
        home.templateUnits = {};
        QVERIFY(home.wiring->assistantPromptsFor(wiringPellumContext(5)).isEmpty());
        QCOMPARE(home.wiring->templateFetchCount(), 3);
    }
};

QTEST_MAIN(TestHomeAssistantWiring)
#include "tst_home_assistant_wiring.moc"
