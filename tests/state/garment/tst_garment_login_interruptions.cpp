// What interrupts a garment login: a reset, a code request or a newer login superseding it,
// disposal and destruction of the coordinator, and errors it does not know.
#include "garment_login_fixture.h"
#include "state/garment/garment_login_coordinator.h"

#include "net/sign_in_test_setup.h"

#include <QTest>

using namespace vandrel::testing::garment_login;

// Covers work that is overtaken while a request is still waiting. The tests hold a call open,
// interrupt the login, then answer the call late. The rule throughout is that an overtaken login
// returns no result, leaves the newer state alone, and has any session it obtained logged out.
class TestGarmentLoginInterruptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { drainEvents(); }

    // `stage` names the call left waiting when the reset comes. `answer` is what arrives
    // afterwards: empty for a failure, "tenants" for a listing, anything else for a session with
    // that id.
    void resetAbandonsWhateverIsWaiting_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("trace");
        QTest::addColumn<QString>("answer");
        // Nothing is held at the time of the reset, so the only logout is for the session that
        // arrives afterwards.
        QTest::newRow("login") << "login" << QStringList{"login", "logout s-1"} << "s-1";
        // A login that fails late never produced a session, so there is nothing to log out.
        QTest::newRow("login failing") << "login" << QStringList{"login"} << "";
        // Here s-1 is already held and the reset logs it out; the late tenant list adds no
        // request.
        QTest::newRow("listing") << "listTenants" << QStringList{"login", "listTenants s-1", "logout s-1"}
                                 << "tenants";
        QTest::newRow("listing failing")
            << "listTenants" << QStringList{"login", "listTenants s-1", "logout s-1"} << "";
        // The held session is logged out by the reset, the bound one when it arrives.
        QTest::newRow("automatic selection")
            << "automatic"
            << QStringList{"login", "listTenants s-1", "selectTenant s-1 1", "logout s-1", "logout s-1b"}
            << "s-1b";
        // The bound session never arrives, so only s-1 is logged out, compared with two logouts in
        // the row above.
        QTest::newRow("automatic selection failing")
            << "automatic" << QStringList{"login", "listTenants s-1", "selectTenant s-1 1", "logout s-1"}
            << "";
        // The trace starts at the selection because the login was done by the fixture beforehand.
        QTest::newRow("user selection")
            << "user" << QStringList{"selectTenant s-1 2", "logout s-1", "logout s-1b"} << "s-1b";
    }

    void resetAbandonsWhateverIsWaiting()
    {
        QFETCH(QString, stage);
        QFETCH(QStringList, trace);
        QFETCH(QString, answer);
        GarmentLoginFixture fixture;
        // Only one of these two tasks is filled, depending on the stage; the other stays empty and
        // is not awaited.
        QCoro::Task<std::optional<GarmentLoginResult>> login;
        QCoro::Task<std::optional<GarmentLoginSelected>> selection;
        // Right for the "user" and "automatic" stages; the other stages are named after the call
        // they wait on and overwrite it below.
        QString waitingOn = QStringLiteral("selectTenant");
        if (stage == "user") {
            fixture.loginToChoice({2, 8});
            selection = fixture.coordinator->selectTenant(customerTenant(2, 8));
        } else {
            // Calls before the stage are scripted to answer at once, and the first call without a
            // script is the one that stays waiting.
            if (stage != "login")
                fixture.centre.script("login", succeedWith(customerSession("s-1")));
            if (stage == "automatic")
                fixture.centre.script("listTenants", succeedWith(tenantsOf({2})));
            else
                waitingOn = stage;
            login = fixture.coordinator->login("13800138000", "1");
        }
        // Fetched before the reset, because the same call has to be answered after the coordinator
        // has given it up.
        PendingCall* waiting = fixture.centre.waiting(waitingOn);
        QVERIFY(waiting);
        fixture.notified.clear();

        // The reset completes while the other request is still unanswered, so it does not wait for
        // the work it abandons.
        awaitTask(fixture.coordinator->reset());
        QCOMPARE(fixture.coordinator->phase(), Phase::idle);
        QCOMPARE(fixture.notified, QStringList{"idle"});
        // A session from a plain login carries no tenant id. One from a selection does: 2 for the
        // user's pick and 1 for the automatic one, where the only tenant is at position 1.
        if (answer.isEmpty())
            waiting->fail(failure("unavailable"));
        else if (answer == "tenants")
            waiting->succeed(tenantsOf({2, 8}));
        else
            waiting->succeed(customerSession(
                answer, stage == "login" ? std::nullopt : std::optional<qint64>(stage == "user" ? 2 : 1)));

        // The abandoned call ends without a result, failures dropped, and touches nothing.
        const QString outcome =
            stage == "user" ? outcomeOf(std::move(selection)) : outcomeOf(std::move(login));
        QCOMPARE(outcome, QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace, trace);
        QCOMPARE(fixture.coordinator->phase(), Phase::idle);
        QCOMPARE(fixture.sessionId(), QStringLiteral("none"));
        QVERIFY(fixture.coordinator->tenants().isEmpty());
        // Still one entry, the reset's own, so the late answer has told listeners nothing.
        QCOMPARE(fixture.notified, QStringList{"idle"});
    }

    // Asking for a new code while a login is under way makes that login obsolete, both when it
    // would have succeeded and when it would have failed.
    void sendingACodeSupersedesALogin()
    {
        GarmentLoginFixture fixture;
        fixture.centre.script("login", succeedWith(customerSession("s-1")));
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        fixture.centre.script("sendCaptcha", [](PendingCall& call) { call.succeed(); });
        awaitTask(fixture.coordinator->sendCaptcha("13800138000"));
        // The first entry comes from the login and the other two from the start and the end of the
        // code request, which notifies without changing the phase.
        QCOMPARE(fixture.notified, (QStringList{"authenticating", "authenticating", "authenticating"}));

        // Two eligible tenants would normally lead to the choice; after the code request the list
        // is discarded.
        fixture.centre.waiting("listTenants")->succeed(tenantsOf({2, 8}));
        QCOMPARE(outcomeOf(std::move(login)), QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace,
                 (QStringList{"login", "listTenants s-1", "sendCaptcha", "logout s-1"}));
        // The code request changes no phase and the dropped login leaves it as it stands.
        QCOMPARE(fixture.coordinator->phase(), Phase::authenticating);
        QVERIFY(!fixture.coordinator->session());
        QVERIFY(fixture.coordinator->tenants().isEmpty());

        // A login failure that arrives after a code request is dropped too.
        QCoro::Task<std::optional<GarmentLoginResult>> refused =
            fixture.coordinator->login("13800138000", "2");
        fixture.centre.script("sendCaptcha", [](PendingCall& call) { call.succeed(); });
        awaitTask(fixture.coordinator->sendCaptcha("13800138000"));
        // Without the code request this would come back as "failed unauthorized". Being overtaken
        // turns it into no result at all.
        fixture.centre.waiting("login")->fail(failure("unauthorized"));
        QCOMPARE(outcomeOf(std::move(refused)), QStringLiteral("none"));
    }

    // A failed code request throws to its caller, while one that a newer request has replaced ends
    // quietly.
    void codeRequestFailuresReachTheCallerUnlessSuperseded()
    {
        GarmentLoginFixture fixture;
        QCoro::Task<> current = fixture.coordinator->sendCaptcha("13800138000");
        // Starting the request notifies even though the phase is still idle.
        QCOMPARE(fixture.notified, QStringList{"idle"});
        fixture.centre.waiting("sendCaptcha")->fail(failure("rateLimited"));
        try {
            // QFAIL returns from the test, so the function goes on only if the expected exception
            // was caught; an exception of another type is not handled here.
            awaitTask(std::move(current));
            QFAIL("the failure was not reported");
        } catch (const CustomerApiException& error) {
            QCOMPARE(error.kind(), CustomerApiFailureKind::rateLimited);
        }
        // The end of the request is notified after a failure as well as after a success.
        QCOMPARE(fixture.notified, (QStringList{"idle", "idle"}));

        QCoro::Task<> superseded = fixture.coordinator->sendCaptcha("13800138000");
        QCoro::Task<> newer = fixture.coordinator->sendCaptcha("13800138000");
        fixture.centre.waiting("sendCaptcha")->succeed();
        // One request succeeds and the other fails, yet neither await below may throw. A current
        // request's failure would reach its caller, as shown above, so the dropped failure belongs
        // to the replaced request.
        fixture.centre.waiting("sendCaptcha")->fail(failure("unavailable"));
        awaitTask(std::move(superseded));
        awaitTask(std::move(newer));
    }

    void aNewerLoginWinsOverAnOlderOne()
    {
        GarmentLoginFixture fixture;
        QCoro::Task<std::optional<GarmentLoginResult>> older = fixture.coordinator->login("13800138000", "1");
        // Captured while it is the only login waiting, so it can still be answered once the newer
        // login has finished.
        PendingCall* olderLogin = fixture.centre.waiting("login");
        fixture.centre.script("login", succeedWith(customerSession("s-2")));
        fixture.centre.script("listTenants", succeedWith(tenantsOf({2, 8})));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "2")),
                 QStringLiteral("selection required"));

        // The older answer arrives last. Its session belongs to nobody by then, so it is logged
        // out and s-2 stays in place.
        olderLogin->succeed(customerSession("s-1"));
        QCOMPARE(outcomeOf(std::move(older)), QStringLiteral("none"));
        // No logout stands between the two logins, because the older one had not obtained a
        // session yet.
        QCOMPARE(fixture.centre.trace, (QStringList{"login", "login", "listTenants s-2", "logout s-1"}));
        QCOMPARE(fixture.coordinator->phase(), Phase::awaitingTenant);
        QCOMPARE(fixture.sessionId(), QStringLiteral("s-2"));
    }

    void disposeEndsWorkInFlight()
    {
        GarmentLoginFixture fixture;
        fixture.centre.script("login", succeedWith(customerSession("s-1")));
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        // Emptied before disposing, so the final check covers the disposal itself and everything
        // after it.
        fixture.notified.clear();
        fixture.coordinator->dispose();
        // The second call is deliberate: disposing twice has to be allowed and must add neither a
        // request nor a notification.
        fixture.coordinator->dispose();
        QVERIFY(fixture.coordinator->isDisposed());

        fixture.centre.waiting("listTenants")->succeed(tenantsOf({2, 8}));
        QCOMPARE(outcomeOf(std::move(login)), QStringLiteral("none"));
        // The session obtained before the disposal is still logged out, so ending the coordinator
        // does not leave it open at the user centre.
        QCOMPARE(fixture.centre.trace, (QStringList{"login", "listTenants s-1", "logout s-1"}));

        // An ended coordinator calls nothing more and tells nobody.
        awaitTask(fixture.coordinator->sendCaptcha("13800138000"));
        QCOMPARE(outcomeOf(fixture.coordinator->login("13800138000", "1")), QStringLiteral("none"));
        awaitTask(fixture.coordinator->reset());
        // The three requests are those compared above; the code request, the login and the reset
        // made since have added none.
        QCOMPARE(fixture.centre.trace.size(), 3);
        QVERIFY(fixture.notified.isEmpty());
    }

    void aDestroyedCoordinatorStillLogsOutWhatArrives()
    {
        GarmentLoginFixture fixture;
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        // With a dot this destroys the coordinator held by the fixture; `coordinator->reset()`
        // elsewhere is the coordinator's own method and keeps the object.
        fixture.coordinator.reset();
        // The session arrives when the coordinator is gone, and the logout still follows. The
        // waiting login must therefore not rely on the coordinator being alive after it resumes.
        fixture.centre.waiting("login")->succeed(customerSession("s-1"));
        QCOMPARE(outcomeOf(std::move(login)), QStringLiteral("none"));
        QCOMPARE(fixture.centre.trace, (QStringList{"login", "logout s-1"}));
    }

    // Failures the coordinator knows become a "failed" outcome. An unknown exception is passed to
    // the caller unchanged, with no logout and no return to idle.
    void otherErrorsPassThroughAndLeaveTheState()
    {
        GarmentLoginFixture fixture;
        QCoro::Task<std::optional<GarmentLoginResult>> login = fixture.coordinator->login("13800138000", "1");
        fixture.centre.waiting("login")->fail(std::make_exception_ptr(std::logic_error("broken fake")));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, awaitTask(std::move(login)));
        // The phase stays where the error struck, so it takes another call to move the coordinator
        // on.
        QCOMPARE(fixture.coordinator->phase(), Phase::authenticating);
        QCOMPARE(fixture.notified, QStringList{"authenticating"});
        QCOMPARE(fixture.centre.trace, QStringList{"login"});
    }
};

QTEST_GUILESS_MAIN(TestGarmentLoginInterruptions)
#include "tst_garment_login_interruptions.moc"
