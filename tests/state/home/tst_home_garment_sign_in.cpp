/*
 * Drives the garment sign-in of the login page end to end against a scripted user centre on a
 * loopback server, and checks what each outcome leaves behind. A fake centre answers the calls by
 * their form key, and a fake page supplies the provider transitions, the lease guard and the
 * install callback, recording what reaches them. A sign-in goes from login to tenant listing to
 * tenant binding, then through a provider transition whose tear-down must end before the install.
 * One test replaces the fake page with the real identity flow to follow a failure that comes after
 * the provider switch.
 */
#include "state/home/home_garment_sign_in.h"

#include "home_identity_flow_fixture.h"
#include "in_memory_secure_storage.h"
#include "net/customer/customer_user_center_client.h"
#include "net/sign_in_test_setup.h"
#include "state/session/provider_credential_scope.h"

#include <QHash>
#include <QTest>

#include <memory>
#include <string>

namespace {

const QString kGarmentHomeGateway = QStringLiteral("https://gw.example/pellum/api.do");
const QString kGarmentHomeMobile = QStringLiteral("13800138000");
const QString kGarmentHomeCode = QStringLiteral("123456");
const QString kGarmentHomeDiaryUnavailable = QStringLiteral("Dovetta助手登录暂不可用，请稍后再试");
const QString kGarmentHomeNotGarment =
    QStringLiteral("该账号不是Dovetta日记或Pellum批发版账号，不能登录Vandrel");

// These keys are matched against the `apiKey` form field, so one string both picks the reply in
// the fake centre and counts the calls made to it.
const QString kGarmentHomeCaptchaKey = QStringLiteral("nv-confc-nvSmsCaptcha-sendCaptcha");
const QString kGarmentHomeLoginKey = QStringLiteral("nv-confc-nvUserAuthc-userCaptchaLogin");
const QString kGarmentHomeTenantsKey = QStringLiteral("nv-confc-nvUserTenant-findAccessibleTenantsBySaas");
const QString kGarmentHomeSelectKey = QStringLiteral("nv-confc-nvAuthc-selectTenant");
const QString kGarmentHomeLogoutKey = QStringLiteral("nv-confc-nvAuthc-logout");

// The user centre of one garment account over loopback. The account reaches tenants 11, 12, ...
// of the listed product numbers under one enterprise; a call with a scripted reply in
// `replies` answers with it instead; the tenant binding answers after `selectDelay` on the
// clock given to the server.
struct GarmentHomeUserCentre {
    GarmentHomeUserCentre()
    {
        // The handler holds `this`, so the object has to stay where it was built while the server
        // runs. It reads the fields at each request, which is why tests can change `products`,
        // `replies` or `selectDelay` after construction.
        server.setHandler([this](const FakeHttpServer::Request& request) { return answer(request); });
    }

    Reply answer(const FakeHttpServer::Request& request) const
    {
        const QString apiKey = request.formValue(QStringLiteral("apiKey"));
        // Scripted replies come before every default, so one for the tenant binding also goes out
        // without `selectDelay`.
        if (replies.contains(apiKey))
            return replies.value(apiKey);
        Json data;
        if (apiKey == kGarmentHomeLoginKey) {
            data = Json{{"guid", 7}, {"sessionId", "s-1"}, {"saasId", 29}, {"displayName", "王芳"}};
        } else if (apiKey == kGarmentHomeTenantsKey) {
            Json entries = Json::array();
            // Ids follow the position in `products`: the default {2, 2, 8} gives tenants 11, 12
            // and 13 with units 5, 6 and 7. With {5, 2} the second entry is again tenant 12 with
            // unit 6, so tests with either list can expect unit 6.
            for (int i = 0; i < products.size(); ++i)
                entries.push_back(Json{{"saasId", 29},
                                       {"id", 11 + i},
                                       {"bizProductType", products.at(i)},
                                       {"bizUnitId", 5 + i}});
            data =
                Json{{"count", 1},
                     {"total", 1},
                     {"rows", Json::array({Json{{"sn", "E1"}, {"snName", "织里"}, {"nvTenants", entries}}})}};
        } else if (apiKey == kGarmentHomeSelectKey) {
            const Json param = Json::parse(request.formValue(QStringLiteral("jsonParam")).toStdString());
            // The tenant id is expected as a JSON string holding a number; any other JSON type
            // makes `get<std::string>()` throw.
            const qint64 tenantId = std::stoll(param.at("tenantId").get<std::string>());
            // The binding echoes the requested tenant and adds `_cid`, which later appears in the
            // session's base URL. It carries no `bizUnitId`, so a unit found in the session must
            // come from the tenant listing.
            Reply bound = Reply::json(200, Json{{"code", 0},
                                                {"data", Json{{"guid", 7},
                                                              {"sessionId", "s-1"},
                                                              {"saasId", 29},
                                                              {"tenantId", tenantId},
                                                              {"_cid", "c-9"},
                                                              {"bizTenantSn", "T-12"}}}});
            // Only this reply is delayed; login and listing answer at once, so a test can stop the
            // flow exactly inside a selection.
            bound.initialDelay = selectDelay;
            return bound;
        } else {
            // The SMS code and the logout answer with an empty success.
            return Reply::json(200, R"({"code":0})");
        }
        return Reply::json(200, Json{{"code", 0}, {"data", data}});
    }

    // Counts requests as they were received, including one whose reply is still being delayed.
    int callsOf(const QString& apiKey) const
    {
        int count = 0;
        for (const FakeHttpServer::Request& request : server.requests())
            count += request.formValue(QStringLiteral("apiKey")) == apiKey ? 1 : 0;
        return count;
    }

    FakeHttpServer server;
    QList<int> products{2, 2, 8};
    QHash<QString, Reply> replies;
    // Measured on the clock passed to `server.useClock`; a test that uses a fake clock must
    // advance it by this much before the binding answers.
    std::chrono::milliseconds selectDelay{0};
};

struct GarmentHomeInstall {
    BusinessLoginOutcome outcome;
    ProviderRuntimeLease lease;
};

// Stands in for the real installation and finishes without suspending. Outcome and lease are taken
// by value so that the coroutine owns them; the list is a plain pointer and must outlive the task.
QCoro::Task<> garmentHomeRecordInstall(QList<GarmentHomeInstall>* installs, BusinessLoginOutcome outcome,
                                       ProviderRuntimeLease lease)
{
    installs->append(GarmentHomeInstall{std::move(outcome), std::move(lease)});
    co_return;
}

// The epoch matters beside provider and scope, as it tells apart two leases taken out for the same
// provider.
bool garmentHomeSameLease(const ProviderRuntimeLease& a, const ProviderRuntimeLease& b)
{
    return a.providerCode() == b.providerCode() && a.credentialScope() == b.credentialScope()
           && a.epoch() == b.epoch();
}

// The rest of the home page as the garment sign-in sees it: a real lease guard, provider
// transitions whose tear-down the test may hold, and a provider bootstrap that begins the
// chosen provider's transition at once.
struct GarmentHomePage {
    // Leaves `signInFailedAfterTransition` unset, since no install can fail here; the test over
    // the real identity flow provides it.
    explicit GarmentHomePage(GarmentHomeUserCentre& centre,
                             std::optional<BusinessProviderCode> provider = BusinessProviderCode::pellum)
        : coordinator(CustomerUserCenterClient(centre.server.url(QStringLiteral("/confc/")).toString()))
        , selectedProvider(provider)
        , signIn(HomeGarmentSignInSources{
              .coordinator = &coordinator,
              .adapter = GarmentProviderSessionAdapter(kGarmentHomeGateway),
              .beginProviderTransition = [this](BusinessProviderCode code) { return begin(code); },
              .leaseCurrent = [this](const ProviderRuntimeLease& lease) { return guard.isCurrent(lease); },
              .onLoginSuccess =
                  [this](BusinessLoginOutcome outcome, ProviderRuntimeLease lease) {
                      return garmentHomeRecordInstall(&installs, std::move(outcome), std::move(lease));
                  },
              .selectedProvider = [this] { return selectedProvider; },
              .onProviderSelected =
                  [this](BusinessProviderCode code) {
                      // Only choices reported by the sign-in land in `providerChoices`, whereas
                      // `transitions` also gets those begun for a chosen tenant. The transition
                      // returned by `begin` is dropped, so nothing waits for its tear-down.
                      providerChoices.append(code);
                      begin(code);
                  },
              .rebuild = [this] { ++rebuilds; },
          })
    {
    }

    // Plays the page's part in a provider switch: the new lease is activated at once and replaces
    // the one before as the current lease, while the end of the tear-down is signalled separately
    // through `finished`.
    HomeProviderTransition begin(BusinessProviderCode code)
    {
        selectedProvider = code;
        const ProviderRuntimeLease lease =
            guard.activate(ProviderCredentialScope::create(code, storage), code);
        transitions.append(lease);
        // The gate is shared between the returned transition and `heldTeardowns`, so opening it
        // from the test releases the sign-in that waits on the same object.
        auto finished = std::make_shared<SerialChainGate>();
        if (holdTeardowns)
            heldTeardowns.append(finished);
        else
            finished->open();
        return HomeProviderTransition{.lease = lease, .epoch = lease.epoch(), .finished = finished};
    }

    // Brings the page to the tenant choice, the starting point of the selection tests. It needs a
    // centre that lists more than one usable tenant, as the default products do; with a single one
    // the sign-in would choose it and go on.
    void signInWithSeveralTenants()
    {
        awaitTask(signIn.loginGarment(kGarmentHomeMobile, kGarmentHomeCode));
        QCOMPARE(coordinator.phase(), GarmentLoginPhase::awaitingTenant);
    }

    CustomerTenant tenant(qint64 tenantId) const
    {
        for (const CustomerTenant& listed : signIn.tenants()) {
            if (listed.tenantId == tenantId)
                return listed;
        }
        // Throwing makes a wrong id in a test fail loudly instead of selecting an empty tenant.
        throw std::runtime_error("tenant not offered");
    }

    // One storage backs the credential scopes of all transitions, so a switch of provider changes
    // the scope but not the store beneath it.
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    GarmentLoginCoordinator coordinator;
    ProviderRuntimeLeaseGuard guard;
    std::optional<BusinessProviderCode> selectedProvider;
    QList<ProviderRuntimeLease> transitions;
    QList<BusinessProviderCode> providerChoices;
    bool holdTeardowns = false;
    QList<HomeStepDone> heldTeardowns;
    QList<GarmentHomeInstall> installs;
    int rebuilds = 0;
    // Must stay the last member: it is built from a pointer to `coordinator` and from lambdas that
    // use the members above. Being last, it is constructed after them and destroyed before them.
    HomeGarmentSignIn signIn;
};

// The sign-in error `task` ends with; none when it succeeds. Other failures propagate.
std::optional<BusinessAuthException> garmentHomeFailureOf(QCoro::Task<> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const BusinessAuthException& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Each test builds its own centre and page, so no sign-in state, lease or request count carries
// over between tests or data rows.
class TestHomeGarmentSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every way the user centre fails, on the wire, reaches the login page as the sign-in
    // error of its kind, from the SMS code and from the sign-in alike.
    void userCentreFailuresReachTheLoginPageTranslated_data()
    {
        QTest::addColumn<bool>("captcha");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        using A = BusinessAuthErrorKind;
        const struct {
            const char* name;
            Reply reply;
            // The kind alone does not identify a failure: three rows expect `unauthorized`, and
            // only message and status part the wrong code (401) from the account that may not sign
            // in (403).
            A kind;
            QString message;
            // The status expected on the error, which may differ from the one on the wire. Five
            // rows answer with HTTP 200 and still expect 400, 401, 403 or 502; for instance, an
            // HTML body sent with 200 must surface as 502.
            int status;
        } failures[] = {
            {"invalidInput", Reply::json(200, R"({"code":1,"msgId":"external_app_request_invalid"})"),
             A::invalidInput, QStringLiteral("请检查手机号和验证码"), 400},
            {"unauthorized", Reply::json(200, R"({"code":1,"msgId":"gateway_sessionid_illegal"})"),
             A::unauthorized, QStringLiteral("验证码不正确或已过期"), 401},
            {"forbidden", Reply::json(200, R"({"code":1,"msg":"无权访问"})"), A::unauthorized,
             kGarmentHomeNotGarment, 403},
            {"rateLimited", Reply::json(429, R"({})"), A::rateLimited, QStringLiteral("操作频繁，请稍后重试"),
             429},
            {"unavailable", Reply::json(503, R"({})"), A::unavailable,
             QStringLiteral("登录失败，请检查网络后重试"), 503},
            {"badResponse", Reply::text(200, "<html>busy</html>"), A::badResponse,
             QStringLiteral("登录服务返回数据异常，请稍后重试"), 502},
            {"unsupportedBusinessProduct",
             Reply::json(200, R"({"code":1,"msgId":"vandrel_no_business_enterprise"})"), A::unauthorized,
             kGarmentHomeNotGarment, 403},
        };
        for (const auto& failure : failures) {
            // Seven failures over two entry points make fourteen rows, named like "sms code
            // rateLimited" and "sign-in rateLimited".
            for (const bool captcha : {true, false}) {
                QTest::addRow("%s %s", captcha ? "sms code" : "sign-in", failure.name)
                    << captcha << failure.reply << int(failure.kind) << failure.message << failure.status;
            }
        }
    }

    // Scripts a failure for just the one call under test and requires the same translated error
    // from either entry point.
    void userCentreFailuresReachTheLoginPageTranslated()
    {
        QFETCH(bool, captcha);
        QFETCH(Reply, reply);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        GarmentHomeUserCentre centre;
        centre.replies.insert(captcha ? kGarmentHomeCaptchaKey : kGarmentHomeLoginKey, reply);
        GarmentHomePage page(centre);

        const std::optional<BusinessAuthException> failure =
            garmentHomeFailureOf(captcha ? page.signIn.sendGarmentCaptcha(kGarmentHomeMobile)
                                         : page.signIn.loginGarment(kGarmentHomeMobile, kGarmentHomeCode));
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), kind);
        QCOMPARE(failure->message(), message);
        QCOMPARE(failure->statusCode(), std::optional<qint64>(status));
        QVERIFY(!failure->takeoverRequired());
        // A failure this early must leave the page as if no sign-in had begun: idle coordinator,
        // no tenant page, and no provider transition, so the lease of the login page is untouched.
        QCOMPARE(page.coordinator.phase(), GarmentLoginPhase::idle);
        QVERIFY(!page.signIn.showsTenantPage(true));
        QVERIFY(page.transitions.isEmpty());
        QVERIFY(page.installs.isEmpty());
    }

    // What a sign-in leads to, by the tenants the account reaches: several show the tenant
    // page; a single usable one is chosen at once and installed, unless it is a shop diary;
    // none usable is refused.
    void signInEndsByTheTenantsReached_data()
    {
        QTest::addColumn<QList<int>>("products");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tenantPage");
        QTest::addColumn<bool>("installed");
        // Across these rows products 2 and 8 count as usable and 5 and 9 do not, so all three
        // tenants are offered here.
        QTest::newRow("several tenants") << QList<int>{2, 2, 8} << QString() << 0 << true << false;
        // Product 5 is filtered out, which leaves tenant 12 as the only candidate; it is bound and
        // installed without the page being shown.
        QTest::newRow("one usable wholesale tenant") << QList<int>{5, 2} << QString() << 0 << false << true;
        QTest::newRow("one shop-diary tenant")
            << QList<int>{8} << kGarmentHomeDiaryUnavailable << 503 << false << false;
        QTest::newRow("no usable tenant")
            << QList<int>{5, 9} << kGarmentHomeNotGarment << 403 << false << false;
    }

    // Runs one sign-in per row and checks the three possible ends against each other: tenant page,
    // install or refusal. A refused or undecided sign-in must not have begun a provider
    // transition.
    void signInEndsByTheTenantsReached()
    {
        QFETCH(QList<int>, products);
        QFETCH(QString, error);
        QFETCH(int, status);
        QFETCH(bool, tenantPage);
        QFETCH(bool, installed);
        GarmentHomeUserCentre centre;
        centre.products = products;
        GarmentHomePage page(centre);

        const std::optional<BusinessAuthException> failure =
            garmentHomeFailureOf(page.signIn.loginGarment(kGarmentHomeMobile, kGarmentHomeCode));
        QCOMPARE(failure.has_value(), !error.isEmpty());
        // On rows that succeed there is no error to look into, so their message and status columns
        // are never compared.
        if (failure) {
            QCOMPARE(failure->message(), error);
            QCOMPARE(failure->statusCode(), std::optional<qint64>(status));
        }
        QCOMPARE(page.signIn.showsTenantPage(true), tenantPage);
        // Only a build that lets the user choose the provider has the garment tab's tenant page.
        QVERIFY(!page.signIn.showsTenantPage(false));
        if (tenantPage) {
            QCOMPARE(page.signIn.tenants().size(), products.size());
            QVERIFY(page.rebuilds > 0);
        }
        QCOMPARE(page.installs.size(), installed ? 1 : 0);
        QCOMPARE(page.transitions.size(), installed ? 1 : 0);
        if (installed) {
            const GarmentHomeInstall& install = page.installs.first();
            QCOMPARE(install.outcome.providerCode(), BusinessProviderCode::pellum);
            // The install has to carry the lease created by its own transition, not one read from
            // elsewhere.
            QVERIFY(garmentHomeSameLease(install.lease, page.transitions.first()));
            const PellumBusinessSession& session =
                install.outcome.as<PellumBusinessLoginOutcome>()->session();
            // The base URL is the configured gateway with the `_cid` of the binding reply appended
            // as a query.
            QCOMPARE(session.selectedPellumBaseUrl(), kGarmentHomeGateway + QStringLiteral("?_cid=c-9"));
            // Tenant 12 is at index 1, so its unit is 5 + 1 = 6. The value survives from the
            // listing, as the binding reply has no unit.
            QCOMPARE(session.bizUnitId(), 6);
        }
    }

    // One selection at a time: taps while it runs are ignored, and the wholesale tenant it
    // binds is installed as a Pellum sign-in under the lease of its own transition.
    void aSelectionRunsAloneAndInstallsTheWholesaleTenant()
    {
        FakeClock clock;
        GarmentHomeUserCentre centre;
        // Without the fake clock the five seconds would pass in real time and the test could not
        // hold the selection open at will.
        centre.server.useClock(clock);
        centre.selectDelay = 5s;
        GarmentHomePage page(centre);
        page.signInWithSeveralTenants();

        // The task starts running when called and is kept unawaited, so the selection is already
        // marked as running on the next line while its reply is pending.
        QCoro::Task<> running = page.signIn.selectGarmentTenant(page.tenant(12));
        QCOMPARE(page.signIn.selectingTenantId(), std::optional<qint64>(12));
        // The third request is the binding, after login and tenant listing. Waiting for it makes
        // the count below cover a request that has really arrived.
        QVERIFY(centre.server.waitForRequests(3));
        awaitTask(page.signIn.selectGarmentTenant(page.tenant(11)));
        // Tenant 13 is a shop diary, which would normally put an error on the page. That none
        // appears shows a tap during a running selection is dropped before that check.
        awaitTask(page.signIn.selectGarmentTenant(page.tenant(13)));
        QCOMPARE(centre.callsOf(kGarmentHomeSelectKey), 1);
        QCOMPARE(page.signIn.selectingTenantId(), std::optional<qint64>(12));
        QCOMPARE(page.signIn.tenantPageError(), std::nullopt);

        // Releases the delayed binding reply; only now can the transition and the install follow.
        clock.advance(5s);
        awaitTask(std::move(running));
        QCOMPARE(centre.callsOf(kGarmentHomeSelectKey), 1);
        QCOMPARE(page.signIn.selectingTenantId(), std::nullopt);
        QCOMPARE(page.signIn.tenantPageError(), std::nullopt);
        QCOMPARE(page.transitions.size(), 1);
        QCOMPARE(page.installs.size(), 1);
        const GarmentHomeInstall& install = page.installs.first();
        QCOMPARE(install.outcome.providerCode(), BusinessProviderCode::pellum);
        QVERIFY(garmentHomeSameLease(install.lease, page.transitions.first()));
        QCOMPARE(install.outcome.as<PellumBusinessLoginOutcome>()->session().bizUnitId(), 6);
        QVERIFY(!page.signIn.showsTenantPage(true));
    }

    // A shop-diary tenant is refused on the page without asking the user centre; the page
    // stays, and its sign-out leaves it for the login page with nothing left over.
    void shopDiaryTenantIsRefusedWithoutARequest()
    {
        GarmentHomeUserCentre centre;
        GarmentHomePage page(centre);
        page.signInWithSeveralTenants();
        // Taken after the sign-in's own requests, so the later comparison catches a call of any
        // kind, not just a tenant binding.
        const int requestsBefore = centre.server.requestCount();

        awaitTask(page.signIn.selectGarmentTenant(page.tenant(13)));
        QCOMPARE(page.signIn.tenantPageError(), std::optional<QString>(kGarmentHomeDiaryUnavailable));
        QCOMPARE(page.signIn.selectingTenantId(), std::nullopt);
        QCOMPARE(centre.server.requestCount(), requestsBefore);
        QVERIFY(page.signIn.showsTenantPage(true));
        QVERIFY(page.transitions.isEmpty());

        // Leaving the tenant page ends the session at the user centre too, hence the single logout
        // call, while the garment tab stays selected.
        awaitTask(page.signIn.cancelGarmentLogin());
        QCOMPARE(page.signIn.tenantPageError(), std::nullopt);
        QCOMPARE(page.coordinator.phase(), GarmentLoginPhase::idle);
        QVERIFY(!page.signIn.showsTenantPage(true));
        QVERIFY(page.signIn.loginBusinessTab() == LoginBusinessTab::garment);
        QCOMPARE(centre.callsOf(kGarmentHomeLogoutKey), 1);
    }

    // The crm tab drops the garment sign-in and the tenant page's state; only a provider other
    // than crm is switched. Coming back to the garment tab changes nothing more.
    void crmTabResetsAndSwitchesOnlyFromAnotherProvider_data()
    {
        // The selected provider; -1 while none is.
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("switches");
        QTest::newRow("crm already") << int(BusinessProviderCode::crm) << false;
        QTest::newRow("pellum") << int(BusinessProviderCode::pellum) << true;
        QTest::newRow("dovetta") << int(BusinessProviderCode::dovetta) << true;
        QTest::newRow("none yet") << -1 << true;
    }

    // Starts from a tenant page that already shows an error, so that the reset has something to
    // clear, then moves from garment to garment, to crm and back.
    void crmTabResetsAndSwitchesOnlyFromAnotherProvider()
    {
        QFETCH(int, selected);
        QFETCH(bool, switches);
        const std::optional<BusinessProviderCode> provider =
            selected < 0 ? std::nullopt : std::optional(BusinessProviderCode(selected));
        GarmentHomeUserCentre centre;
        GarmentHomePage page(centre, provider);
        page.signInWithSeveralTenants();
        awaitTask(page.signIn.selectGarmentTenant(page.tenant(13)));
        QVERIFY(page.signIn.tenantPageError());

        const int rebuildsBefore = page.rebuilds;
        // Reporting the tab that is already active must be a no-op; otherwise a repeated
        // notification would wipe the tenant page under the user.
        page.signIn.onLoginBusinessTabChanged(LoginBusinessTab::garment);
        QCOMPARE(page.rebuilds, rebuildsBefore);
        QVERIFY(page.signIn.tenantPageError());

        page.signIn.onLoginBusinessTabChanged(LoginBusinessTab::crm);
        QVERIFY(page.signIn.loginBusinessTab() == LoginBusinessTab::crm);
        QVERIFY(page.rebuilds > rebuildsBefore);
        QCOMPARE(page.signIn.tenantPageError(), std::nullopt);
        QCOMPARE(page.signIn.selectingTenantId(), std::nullopt);
        QCOMPARE(page.coordinator.phase(), GarmentLoginPhase::idle);
        QVERIFY(!page.signIn.showsTenantPage(true));
        // The tab change returns no task to await. The local state is already reset on return, but
        // the logout travels on its own, so its arrival has to be polled for.
        QVERIFY(waitFor([&centre] { return centre.callsOf(kGarmentHomeLogoutKey) == 1; }));
        QCOMPARE(page.providerChoices, switches ? QList<BusinessProviderCode>{BusinessProviderCode::crm}
                                                : QList<BusinessProviderCode>{});

        page.signIn.onLoginBusinessTabChanged(LoginBusinessTab::garment);
        QVERIFY(page.signIn.loginBusinessTab() == LoginBusinessTab::garment);
        QCOMPARE(page.providerChoices.size(), switches ? 1 : 0);
        QCOMPARE(page.coordinator.phase(), GarmentLoginPhase::idle);
        // Going back to the garment tab does not undo the switch: a page that began with pellum
        // stays on crm, and only the row that had crm from the start keeps its first provider.
        QCOMPARE(page.selectedProvider, switches ? std::optional(BusinessProviderCode::crm) : provider);
    }

    // Over the page's real identity steps: the sign-in is installed after its switch to the
    // tenant's provider, when the login page it started on belongs to the lease before. A
    // failure of the installation is handed to the login page of the new lease, and the page
    // settles there; the caller learns of it as well.
    void aFailureAfterTheProviderSwitchGoesToTheNewLoginPage()
    {
        GarmentHomeUserCentre centre;
        // One usable tenant lets `loginGarment` run through binding, transition and install in a
        // single call, without a tenant page between.
        centre.products = {5, 2};
        HomeIdentityFlowFixture rig;
        rig.loginTab = LoginBusinessTab::garment;
        // Resolving to an unauthenticated crm page gives the flow a first lease, whose epoch is
        // kept to prove later that the failure did not go to it.
        QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
        const qint64 startEpoch = rig.guard.currentLease()->epoch();
        GarmentLoginCoordinator coordinator(
            CustomerUserCenterClient(centre.server.url(QStringLiteral("/confc/")).toString()));
        // The callbacks hold this raw pointer, so `rig` has to outlive `signIn`; being declared
        // earlier, it is destroyed later. The same holds for `coordinator`.
        HomeIdentityFlow* flow = rig.flow.get();
        QList<qint64> handedOver;
        HomeGarmentSignIn signIn(HomeGarmentSignInSources{
            .coordinator = &coordinator,
            .adapter = GarmentProviderSessionAdapter(kGarmentHomeGateway),
            .beginProviderTransition =
                [flow](BusinessProviderCode code) { return flow->beginProviderTransition(code); },
            .leaseCurrent = [flow](const ProviderRuntimeLease& lease) { return flow->leaseCurrent(lease); },
            .onLoginSuccess =
                [flow](BusinessLoginOutcome outcome, ProviderRuntimeLease lease) {
                    return flow->onLoginSuccess(std::move(outcome), std::move(lease));
                },
            .selectedProvider = [&rig] { return rig.identity.selectedProvider; },
            .onProviderSelected = [](BusinessProviderCode) {},
            .signInFailedAfterTransition =
                [flow, &handedOver](const ProviderRuntimeLease& lease, std::exception_ptr error) {
                    handedOver.append(lease.epoch());
                    flow->failSignInAfterTransition(lease, std::move(error));
                },
            .rebuild = [] {},
        });
        // The installation fails half-way, after its identity was set in place.
        rig.failing << QStringLiteral("routes.pop");

        // Handing the error to the login page does not swallow it: the awaiting caller still gets
        // the original exception type.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(signIn.loginGarment(kGarmentHomeMobile, kGarmentHomeCode)));

        const std::optional<ProviderRuntimeLease> lease = rig.guard.currentLease();
        QVERIFY(lease);
        QCOMPARE(lease->providerCode(), BusinessProviderCode::pellum);
        QVERIFY(lease->epoch() != startEpoch);
        // Exactly one hand-over is allowed, and it must name the epoch of the lease current after
        // the switch.
        QCOMPARE(handedOver, QList<qint64>{lease->epoch()});
        QCOMPARE(rig.loginErrors,
                 (QList<std::pair<qint64, QString>>{{lease->epoch(), QStringLiteral("scripted failure")}}));
        // Settled without an identity: the new lease's login page shows.
        QVERIFY(rig.identity.identitySettled);
        QVERIFY(!rig.identity.providerContext);
        QVERIFY(!rig.identity.credentialSource);
    }

    // A tab change to crm while the chosen tenant's transition is still tearing down begins
    // the crm transition: the tenant's lease is stale once its tear-down ends, and nothing is
    // installed.
    void overtakenTransitionInstallsNothing()
    {
        GarmentHomeUserCentre centre;
        GarmentHomePage page(centre);
        page.signInWithSeveralTenants();
        page.holdTeardowns = true;

        QCoro::Task<> running = page.signIn.selectGarmentTenant(page.tenant(12));
        // The binding must be answered and the pellum transition begun before the tab changes; a
        // held gate in the list is the sign of that moment.
        QVERIFY(waitFor([&page] { return page.heldTeardowns.size() == 1; }));
        QCOMPARE(page.transitions.first().providerCode(), BusinessProviderCode::pellum);

        page.signIn.onLoginBusinessTabChanged(LoginBusinessTab::crm);
        // The crm transition is held as well, but its gate can stay closed because the page does
        // not wait for it.
        QCOMPARE(page.transitions.size(), 2);
        QCOMPARE(page.transitions.last().providerCode(), BusinessProviderCode::crm);
        // Lets the overtaken selection resume. Its lease is no longer the current one, so it must
        // stop short of the install.
        page.heldTeardowns.first()->open();
        // Being overtaken is not an error: the task ends without throwing, and the page shows no
        // message and no running selection.
        awaitTask(std::move(running));
        QVERIFY(page.installs.isEmpty());
        QCOMPARE(page.signIn.selectingTenantId(), std::nullopt);
        QCOMPARE(page.signIn.tenantPageError(), std::nullopt);
    }
};

// The guiless main still creates a core application, whose event loop the loopback server and the
// coroutines need. The moc include after it is required because the `Q_OBJECT` class is defined in
// a source file.
QTEST_GUILESS_MAIN(TestHomeGarmentSignIn)
#include "tst_home_garment_sign_in.moc"
