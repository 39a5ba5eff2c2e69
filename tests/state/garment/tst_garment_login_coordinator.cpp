// Logging in to the garment user centre and choosing a tenant: the outcomes of a login, the
// session a login replaces, the user's choice, and the real client underneath.
#include "garment_login_fixture.h"
#include "state/garment/garment_login_coordinator.h"

#include "net/customer/customer_user_center_client.h"
#include "net/sign_in_test_setup.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel::testing::garment_login;

// Exercises the login coordinator against a scripted user centre, and once through the real client
// over HTTP. Most cases compare four views of one run: the returned outcome, the phases notified,
// the requests traced and the session still held. A regression in ordering or in releasing a
// session shows up in the trace even when the outcome is right.
class TestGarmentLoginCoordinator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot after each test function and after each data row, so draining also
    // happens between the rows of one table.
    void cleanup() { drainEvents(); }

    // Tenant ids in these rows are positions in the `types` list, counted from 1. Types 2 and 8
    // are eligible and the other types used here are dropped, so {2, 8, 5} leaves ids 1 and 2.
    void loginOutcomes_data()
    {
        QTest::addColumn<QString>("loginFailure");
        QTest::addColumn<QString>("listingFailure");
        QTest::addColumn<QList<qint64>>("types");
        QTest::addColumn<QString>("selectFailure");
        // Written as text so that one column covers every kind of result: "selected 2 s-1b" means
        // tenant 2 with session s-1b, and "failed ..." carries the failure kind.
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("notified");
        QTest::addColumn<QStringList>("trace");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QList<qint64>>("tenants");

        // Two tenants survive the filter, so the login stops at the choice and no selectTenant
        // request goes out.
        QTest::newRow("several eligible")
            << ""
            << "" << QList<qint64>{2, 8, 5} << ""
            << "selection required" << QStringList{"authenticating", "awaitingTenant"}
            << QStringList{"login", "listTenants s-1"} << "s-1" << QList<qint64>{1, 2};
        // Type 5 is dropped, which leaves only the tenant at position 2. It is bound without
        // asking, and s-1b takes the place of s-1 as the held session.
        QTest::newRow("one eligible is selected at once")
            << ""
            << "" << QList<qint64>{5, 2} << ""
            << "selected 2 s-1b" << QStringList{"authenticating", "selectingTenant", "selected"}
            << QStringList{"login", "listTenants s-1", "selectTenant s-1 2"} << "s-1b" << QList<qint64>{2};
        // The login itself worked, so s-1 exists and has to be logged out before the coordinator
        // returns to idle.
        QTest::newRow("nothing eligible")
            << ""
            << "" << QList<qint64>{5, 9} << ""
            << "failed unsupportedBusinessProduct" << QStringList{"authenticating", "idle"}
            << QStringList{"login", "listTenants s-1", "logout s-1"} << "none" << QList<qint64>{};
        QTest::newRow("no tenant at all")
            << ""
            << "" << QList<qint64>{} << ""
            << "failed unsupportedBusinessProduct" << QStringList{"authenticating", "idle"}
            << QStringList{"login", "listTenants s-1", "logout s-1"} << "none" << QList<qint64>{};
        // No session was ever obtained, so the trace ends at the login and contains no logout.
        QTest::newRow("login refused") << "unauthorized"
                                       << "" << QList<qint64>{} << ""
                                       << "failed unauthorized" << QStringList{"authenticating", "idle"}
                                       << QStringList{"login"} << "none" << QList<qint64>{};
        // The failure comes after s-1 was issued, hence the logout that the refused login does not
        // have.
        QTest::newRow("listing fails")
            << ""
            << "unavailable" << QList<qint64>{} << ""
            << "failed unavailable" << QStringList{"authenticating", "idle"}
            << QStringList{"login", "listTenants s-1", "logout s-1"} << "none" << QList<qint64>{};
        // A failed automatic selection ends the whole login and releases s-1. A failed choice by
        // the user goes back to the tenant list instead and keeps the session.
        QTest::newRow("automatic selection fails")
            << ""
            << "" << QList<qint64>{8} << "rateLimited"
            << "failed rateLimited" << QStringList{"authenticating", "selectingTenant", "idle"}
            << QStringList{"login", "listTenants s-1", "selectTenant s-1 1", "logout s-1"} << "none"
            << QList<qint64>{};
    }

    void loginOutcomes()
    {
        QFETCH(QString, loginFailure);
        QFETCH(QString, listingFailure);
        QFETCH(QList<qint64>, types);
        QFETCH(QString, selectFailure);
        QFETCH(QString, outcome);
        QFETCH(QStringList, notified);
        QFETCH(QStringList, trace);
        QFETCH(QString, session);
        QFETCH(QList<qint64>, tenants);

        GarmentLoginFixture fixture;
        FakeUserCentre& centre = fixture.centre;
        // All three calls get a script even where the login ends before reaching them; the trace
        // comparison shows which of them were really made.
        centre.script("login",
                      loginFailure.isEmpty() ? succeedWith(customerSession("s-1")) : failWith(loginFailure));
        centre.script("listTenants",
                      listingFailure.isEmpty() ? succeedWith(tenantsOf(types)) : failWith(listingFailure));
        // Works out which tenant id the bound session should carry. For {5, 2}, type 2 sits at
        // index 1, giving id 2; for {8} there is no type 2, so id 1 is used. Rows that never
        // select a tenant ignore the value.
        const qint64 only = types.contains(2) ? types.indexOf(2) + 1 : 1;
        centre.script("selectTenant", selectFailure.isEmpty() ? succeedWith(customerSession("s-1b", only))
                                                              : failWith(selectFailure));

        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")), outcome);
        QCOMPARE(fixture.notified, notified);
        QCOMPARE(centre.trace, trace);
        // The phase at rest has to equal the last one notified, otherwise a listener would be
        // showing a stale phase.
        QCOMPARE(fixture.coordinator->phaseName(), notified.last());
        QCOMPARE(fixture.sessionId(), session);
        QCOMPARE(idsOf(fixture.coordinator->tenants()), tenants);
    }

    // The expectations are the same for all four modes: however the logout of the old session
    // ends, the new login must go ahead.
    void loginDropsTheSessionHeldBeforeIt_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("logout succeeds") << int(FakeUserCentre::LogoutMode::succeeds);
        QTest::newRow("logout throws at once") << int(FakeUserCentre::LogoutMode::throwsAtOnce);
        QTest::newRow("logout fails later") << int(FakeUserCentre::LogoutMode::failsLater);
        QTest::newRow("logout fails otherwise") << int(FakeUserCentre::LogoutMode::failsOtherwise);
    }

    void loginDropsTheSessionHeldBeforeIt()
    {
        QFETCH(int, mode);
        GarmentLoginFixture fixture;
        // The mode applies to every logout of this fixture and is set before the first login,
        // though only the second login has a session to drop.
        fixture.centre.logoutMode = FakeUserCentre::LogoutMode(mode);
        fixture.centre.script("login", succeedWith(customerSession("s-1")));
        // A single eligible tenant makes the first login bind itself, so the session to be dropped
        // later is the bound s-1b and not s-1.
        fixture.centre.script("listTenants", succeedWith(tenantsOf({2})));
        fixture.centre.script("selectTenant", succeedWith(customerSession("s-1b", 1)));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")),
                 QStringLiteral("selected 1 s-1b"));
        // The bound session stays held until the next login.
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-1b"));

        // Both records are emptied so that the comparisons below see the second login alone.
        fixture.centre.trace.clear();
        fixture.notified.clear();
        fixture.centre.script("login", succeedWith(customerSession("s-2")));
        fixture.centre.script("listTenants", succeedWith(tenantsOf({2, 8})));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")),
                 QStringLiteral("selection required"));
        // The old session is logged out before the new login request is sent, and it is the bound
        // id that is logged out.
        QCOMPARE(fixture.centre.trace, (QStringList{"logout s-1b", "login", "listTenants s-2"}));
        // Dropping the old session does not announce an idle phase in between; listeners go
        // straight to authenticating.
        QCOMPARE(fixture.notified, (QStringList{"authenticating", "awaitingTenant"}));
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-2"));
    }

    // Selects twice from one list: the first attempt fails and returns to the choice, the second
    // one binds the tenant.
    void userSelectionSucceedsOrLetsTheUserPickAgain()
    {
        GarmentLoginFixture fixture;
        // Yields tenants 1, 2 and 3. The traces and notifications compared below begin with the
        // selection, so the login steps are not part of them.
        fixture.loginToChoice({2, 2, 8});

        // Any tenant object with a listed id stands for the listed tenant.
        CustomerTenant picked = customerTenant(2, 2);
        picked.fullName = QStringLiteral("not what was listed");
        // The task runs up to its first wait as soon as it is called, which is why the phase and
        // the trace can be checked before anything awaits it.
        QCoro::Task<std::optional<GarmentLoginSelected>> first = fixture.coordinator->selectTenant(picked);
        QCOMPARE(fixture.coordinator->phase(), Phase::selectingTenant);
        QCOMPARE(fixture.centre.trace, QStringList{"selectTenant s-1 2"});
        fixture.centre.waiting("selectTenant")->fail(failure("unavailable"));
        QCOMPARE(outcomeOf(std::move(first)), QStringLiteral("failed unavailable"));
        QCOMPARE(fixture.coordinator->phase(), Phase::awaitingTenant);
        // The unbound session survives the failure; without it the second attempt would have
        // nothing to select with.
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-1"));
        QCOMPARE(idsOf(fixture.coordinator->tenants()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(fixture.notified, (QStringList{"selectingTenant", "awaitingTenant"}));

        fixture.centre.script("selectTenant", succeedWith(customerSession("s-1b", 3)));
        const std::optional<GarmentLoginSelected> selected =
            awaitTask(fixture.coordinator->selectTenant(customerTenant(3, 8)));
        QVERIFY(selected);
        // The result carries the coordinator's own entry, at index 2 for id 3, and not the object
        // passed in by the caller.
        QCOMPARE(selected->tenant, fixture.coordinator->tenants().at(2));
        QCOMPARE(selected->session, customerSession("s-1b", 3));
        QCOMPARE(fixture.coordinator->phase(), Phase::selected);
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-1b"));
        // Both attempts were sent under s-1, since a failed selection does not change the session.
        QCOMPARE(fixture.centre.trace, (QStringList{"selectTenant s-1 2", "selectTenant s-1 3"}));
    }

    // The listing is {2, 8, 5}, so ids 1 and 2 are on offer, id 3 was filtered out for its type
    // and id 9 never existed.
    void selectionOutsideTheChoiceIsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<qint64>("tenantId");
        QTest::newRow("idle") << "idle" << qint64(1);
        QTest::newRow("tenant not listed") << "choice" << qint64(9);
        QTest::newRow("tenant of an unknown product") << "choice" << qint64(3);
        QTest::newRow("already selected") << "selected" << qint64(1);
        QTest::newRow("selection running") << "selecting" << qint64(1);
    }

    void selectionOutsideTheChoiceIsRefused()
    {
        QFETCH(QString, situation);
        QFETCH(qint64, tenantId);
        GarmentLoginFixture fixture;
        if (situation != "idle")
            fixture.loginToChoice({2, 8, 5});
        if (situation == "selected") {
            // Binds tenant 2 first, so the refused call asks for tenant 1, which was on offer but
            // comes too late.
            fixture.centre.script("selectTenant", succeedWith(customerSession("s-1b", 2)));
            QVERIFY(awaitTask(fixture.coordinator->selectTenant(customerTenant(2, 8))));
        }
        // Optional because only one situation has a selection in flight; the task must be kept so
        // that it can be finished at the end.
        std::optional<QCoro::Task<std::optional<GarmentLoginSelected>>> running;
        // No script is set for this call, so the selection stays waiting while the second one is
        // attempted.
        if (situation == "selecting")
            running = fixture.coordinator->selectTenant(customerTenant(2, 8));
        // Taken just before the refused call, so the same checks serve every situation whatever
        // state it starts from.
        const QString phase = fixture.coordinator->phaseName();
        const QString session = fixture.sessionId();
        const QStringList trace = fixture.centre.trace;
        fixture.notified.clear();

        // The object passed in claims type 2 in every row. Id 3 is refused all the same, so the
        // listing decides and not what the caller says about the tenant.
        QCOMPARE(outcomeOf(fixture.coordinator->selectTenant(customerTenant(tenantId, 2))),
                 QStringLiteral("failed unsupportedBusinessProduct"));
        QCOMPARE(fixture.coordinator->phaseName(), phase);
        QCOMPARE(fixture.sessionId(), session);
        QCOMPARE(fixture.centre.trace, trace);
        QVERIFY(fixture.notified.isEmpty());
        // The refusal must not disturb the selection already running, which still completes with
        // its own tenant and session.
        if (running) {
            fixture.centre.waiting("selectTenant")->succeed(customerSession("s-1b", 2));
            QCOMPARE(outcomeOf(std::move(*running)), QStringLiteral("selected 2 s-1b"));
        }
    }

    // Runs login, choice and reset through the real client, so request names and JSON fields are
    // covered as well as the coordinator's logic.
    void drivesTheUserCentreClient()
    {
        FakeHttpServer server;
        // Requests are told apart by their apiKey form value. Keys not listed, the logout among
        // them, get a bare success without data.
        server.setHandler([](const FakeHttpServer::Request& request) {
            const QString apiKey = request.formValue(QStringLiteral("apiKey"));
            Json data;
            if (apiKey == QLatin1String("nv-confc-nvUserAuthc-userCaptchaLogin")) {
                data = Json{{"guid", 7}, {"sessionId", "s-1"}, {"saasId", 29}};
            } else if (apiKey == QLatin1String("nv-confc-nvUserTenant-findAccessibleTenantsBySaas")) {
                // Types 8 and 2 are both eligible, so the login has to stop at the choice with two
                // tenants.
                Json entries = Json::array({Json{{"saasId", 29}, {"id", 11}, {"bizProductType", 8}},
                                            Json{{"saasId", 29}, {"id", 12}, {"bizProductType", 2}}});
                data = Json{{"count", 1},
                            {"total", 1},
                            {"rows", Json::array({Json{{"sn", "E1"}, {"nvTenants", entries}}})}};
            } else if (apiKey == QLatin1String("nv-confc-nvAuthc-selectTenant")) {
                // The server answers with the same session id as before; the added `_cid` is what
                // shows below that the bound session was taken over.
                data =
                    Json{{"guid", 7}, {"sessionId", "s-1"}, {"saasId", 29}, {"tenantId", 12}, {"_cid", "c"}};
            } else {
                return Reply::json(200, R"({"code":0})");
            }
            return Reply::json(200, Json{{"code", 0}, {"data", data}});
        });
        GarmentLoginCoordinator coordinator(CustomerUserCenterClient(server.url("/confc/").toString()));
        QSignalSpy changed(&coordinator, &GarmentLoginCoordinator::changed);
        const std::optional<GarmentLoginResult> login =
            awaitTask(coordinator.login(QStringLiteral("13800138000"), QStringLiteral("1234")));
        QVERIFY(login && std::holds_alternative<GarmentTenantSelectionRequired>(*login));
        QVERIFY(coordinator.isAwaitingTenant());
        QCOMPARE(coordinator.tenantCount(), 2);
        // Index 1 is tenant 12, the one the server's selection reply is bound to.
        const std::optional<GarmentLoginSelected> selected =
            awaitTask(coordinator.selectTenant(coordinator.tenants().at(1)));
        QVERIFY(selected);
        QCOMPARE(selected->session.cid, std::optional<QString>(QStringLiteral("c")));
        // Read through the Qt property system, so the test also fails if the phase is not exposed
        // as a property.
        QCOMPARE(coordinator.property("phase").value<Phase>(), Phase::selected);
        // Four changes are expected: authenticating, awaitingTenant, selectingTenant and selected.
        // The reset below comes after the count, so its change is not included.
        QCOMPARE(changed.size(), 4);
        awaitTask(coordinator.reset());

        QStringList apiKeys;
        for (const FakeHttpServer::Request& request : server.requests())
            apiKeys << request.formValue(QStringLiteral("apiKey"));
        // The logout at the end comes from the reset, which shows that a bound session is released
        // too.
        QCOMPARE(apiKeys, (QStringList{"nv-confc-nvUserAuthc-userCaptchaLogin",
                                       "nv-confc-nvUserTenant-findAccessibleTenantsBySaas",
                                       "nv-confc-nvAuthc-selectTenant", "nv-confc-nvAuthc-logout"}));
    }
};

QTEST_GUILESS_MAIN(TestGarmentLoginCoordinator)
#include "tst_garment_login_coordinator.moc"
