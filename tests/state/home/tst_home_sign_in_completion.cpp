// The end of a CRM sign-in on the home page: a login outcome becomes the installed identity.
// The flow runs over real credential stores on in-memory secure storage and a real provider
// registry; every other part of the page is a recording fake.
#include "base/log/log.h"
#include "fake_clock.h"
#include "home_identity_flow_fixture.h"
#include "home_sign_in_completion_fixture.h"
#include "ui_thread_watchdog.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

const QString kSignInCleanupNote = QStringLiteral("; provider record cleanup also failed");

PrincipalCacheNamespace signInNamespaceOf(const BusinessLoginOutcome& outcome)
{
    return ProviderRuntimeContext::fromOutcome(outcome).principalNamespace();
}

} // namespace

Q_DECLARE_METATYPE(vandrel::SecureStorageException::Kind)

class TestHomeSignInCompletion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Log::resetForTesting(); }

    void crmSignInInstallsTheIdentity_data();
    void crmSignInInstallsTheIdentity();
    void onlyTheIdentitysHubCredentialIsStored_data();
    void onlyTheIdentitysHubCredentialIsStored();
    void signingInAgainTearsDownByNamespace_data();
    void signingInAgainTearsDownByNamespace();
    void staleOutcomesAreDroppedSilently_data();
    void staleOutcomesAreDroppedSilently();
    void aSignInOvertakenWhileStorageWaitsWritesNothing();
    void aFailingStepEndsOnTheLoginPage();
    void onlyAStoredSignInLiftsTheSignOutMark_data();
    void onlyAStoredSignInLiftsTheSignOutMark();
    void aSignInLeavesTheUiThreadFree();
    void aSignInNotKeptIsToldOncePerRun();
};

void TestHomeSignInCompletion::crmSignInInstallsTheIdentity_data()
{
    using Kind = SecureStorageException::Kind;
    QTest::addColumn<bool>("writesFail");
    QTest::addColumn<bool>("removesFail");
    QTest::addColumn<Kind>("failure");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("memoryLines");
    QTest::addColumn<bool>("cleanupFailed");
    // What the user is told of a sign-in that the next start will not find.
    QTest::addColumn<QString>("notice");

    QTest::newRow("stored") << false << false << Kind::other << QStringLiteral("store") << 0 << false
                            << QString();
    QTest::newRow("storage refuses the session") << true << false << Kind::other << QStringLiteral("memory")
                                                 << 1 << false << HomeIdentityFlow::kSignInNotKeptNotice;
    QTest::newRow("storage refuses even the clean-up")
        << true << true << Kind::other << QStringLiteral("memory") << 1 << true
        << HomeIdentityFlow::kSignInNotKeptNotice;
    QTest::newRow("no Secret Service") << true << true << Kind::unavailable << QStringLiteral("memory") << 1
                                       << true << HomeIdentityFlow::kNoSecretServiceNotice;
}

void TestHomeSignInCompletion::crmSignInInstallsTheIdentity()
{
    QFETCH(bool, writesFail);
    QFETCH(bool, removesFail);
    QFETCH(SecureStorageException::Kind, failure);
    QFETCH(QString, source);
    QFETCH(int, memoryLines);
    QFETCH(bool, cleanupFailed);
    QFETCH(QString, notice);

    HomeIdentityFlowFixture fixture;
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::crm);
    // A hub credential an earlier sign-in left behind.
    QVERIFY(fixture.storeLegacy(homeFlowHubConfig(QStringLiteral("u-5"))));
    if (writesFail)
        fixture.storage->failNextWrites(1000, failure);
    if (removesFail)
        fixture.storage->failNextRemoves(1000, failure);
    const LoginResult result = homeFlowCrmResult(8);
    const CrmBusinessLoginOutcome outcome(result);
    const qint64 epoch = fixture.identity.identityEpoch + 1;

    awaitTask(fixture.flow->onLoginSuccess(outcome, lease));

    const HomeIdentityMembers& identity = fixture.identity;
    QVERIFY(identity.identitySettled);
    QVERIFY(identity.credentialSource);
    QCOMPARE(credSourceName(*identity.credentialSource), source);
    QVERIFY(identity.providerContext);
    QCOMPARE(identity.providerContext->stableSubject(), QStringLiteral("staff:8"));
    QCOMPARE(identity.principalNamespace, signInNamespaceOf(outcome));
    QCOMPARE(identity.me, result.me);
    QCOMPARE(identity.confirmedMe, result.me);
    QCOMPARE(identity.storedSession, StoredAppSession::fromLoginResult(result));
    QVERIFY(identity.serviceTokens);
    QVERIFY(!identity.identityRefreshing);
    // The resume is held for the session, not run: a fresh sign-in needs no confirmation.
    QVERIFY(fixture.resume->coordinator());
    QVERIFY(!fixture.steps.contains(QStringLiteral("identity.me")));
    QCOMPARE(fixture.boundNamespace(), signInNamespaceOf(outcome));

    // Nothing of an old identity to clear: the reader is not touched, the hub is only suspended.
    // A sign-in kept in memory only is told as soon as the storage refused it.
    QStringList expectedSteps{QStringLiteral("choice.save(crm)"),
                              QStringLiteral("push.invalidate(%1)").arg(epoch),
                              fixture.steps.value(2),
                              QStringLiteral("hub.suspend"),
                              QStringLiteral("praxen.teardown"),
                              QStringLiteral("im.teardown(keep)"),
                              QStringLiteral("routes.pop"),
                              QStringLiteral("cursors.forget"),
                              QStringLiteral("hub.apply(u-8)"),
                              QStringLiteral("im.setup")};
    if (!notice.isEmpty())
        expectedSteps.insert(expectedSteps.indexOf(QStringLiteral("cursors.forget")),
                             QStringLiteral("notice"));
    QCOMPARE(fixture.steps, expectedSteps);
    QVERIFY(fixture.steps.value(2).startsWith(QStringLiteral("assistant.bind(")));
    QCOMPARE(fixture.notices.size(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty())
        QCOMPARE(fixture.notices.first().first, notice);

    fixture.storage->clearFailures();
    // Only a stored sign-in keeps the new app session for the next start.
    const StoredLoginLoad stored = awaitTask(fixture.scopeOf(BusinessProviderCode::crm)->loadStoredLogin());
    QCOMPARE(stored.loginResult && stored.loginResult->appSession == result.appSession,
             source == QStringLiteral("store"));
    // Only storage that refuses to remove anything keeps the earlier credential.
    const std::optional<HubConfig> leftOver =
        awaitTask(fixture.scopeOf(BusinessProviderCode::crm)->crmLegacyStore().load());
    QCOMPARE(leftOver.has_value(), cleanupFailed);

    const QStringList lines = signInLogLines(QStringLiteral("W [auth]"));
    QCOMPARE(lines.size(), memoryLines);
    if (memoryLines) {
        const QString expected =
            kSignInMemoryLine.arg(QStringLiteral("crm")) + (cleanupFailed ? kSignInCleanupNote : QString());
        QVERIFY2(lines.first().endsWith(expected), qPrintable(lines.first()));
    }
    // No secret of the session reaches the log.
    QVERIFY(signInLogLines(*result.appSession).isEmpty());
}

void TestHomeSignInCompletion::onlyTheIdentitysHubCredentialIsStored_data()
{
    QTest::addColumn<QString>("hubUser");
    QTest::addColumn<bool>("legacyWritten");
    QTest::newRow("another user's hub credential") << QStringLiteral("u-99") << false;
    QTest::newRow("the identity's own") << QStringLiteral("u-8") << true;
}

void TestHomeSignInCompletion::onlyTheIdentitysHubCredentialIsStored()
{
    QFETCH(QString, hubUser);
    QFETCH(bool, legacyWritten);

    HomeIdentityFlowFixture fixture;
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::crm);
    const HubConfig hub = homeFlowHubConfig(hubUser);
    const LoginResult result = LoginResult::v2(QStringLiteral("sess-8"),
                                               QStringLiteral("https://identity.example.test/quorlin/api.do"),
                                               homeFlowMeJson(8), hub);
    QCOMPARE(result.hubConfig, std::optional<HubConfig>(hub));

    awaitTask(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(result), lease));

    QCOMPARE(credSourceName(fixture.identity.credentialSource.value_or(CredSource::local)),
             QStringLiteral("store"));
    // Read before anything loads the stored sign-in, which would tidy a foreign credential away.
    const std::optional<HubConfig> legacy =
        awaitTask(fixture.scopeOf(BusinessProviderCode::crm)->crmLegacyStore().load());
    QCOMPARE(legacy.has_value(), legacyWritten);
    if (legacy) {
        QCOMPARE(legacy->userId, hub.userId);
        QCOMPARE(legacy->token, hub.token);
    }
    QVERIFY(fixture.crmStored());
    // Either way the hub runs as the identity's own user, never as another's.
    QVERIFY(fixture.steps.contains(QStringLiteral("hub.apply(u-8)")));
}

void TestHomeSignInCompletion::signingInAgainTearsDownByNamespace_data()
{
    QTest::addColumn<int>("secondStaff");
    QTest::newRow("the same identity") << 8;
    QTest::newRow("another identity") << 9;
}

void TestHomeSignInCompletion::signingInAgainTearsDownByNamespace()
{
    QFETCH(int, secondStaff);

    HomeIdentityFlowFixture fixture;
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::crm);
    const CrmBusinessLoginOutcome first(homeFlowCrmResult(8));
    awaitTask(fixture.flow->onLoginSuccess(first, lease));
    QVERIFY(fixture.identity.providerContext);
    fixture.forgetSteps();

    const CrmBusinessLoginOutcome second(homeFlowCrmResult(secondStaff));
    awaitTask(fixture.flow->onLoginSuccess(second, lease));

    const QString hubUser = QStringLiteral("hub.apply(u-%1)").arg(secondStaff);
    QStringList expected;
    if (secondStaff == 8) {
        // The same namespace: the reader keeps its text, the hub is suspended, not purged, and
        // the local messaging data stays.
        expected = {QStringLiteral("hub.suspend"),       QStringLiteral("praxen.teardown"),
                    QStringLiteral("im.teardown(keep)"), QStringLiteral("routes.pop"),
                    QStringLiteral("cursors.forget"),    hubUser,
                    QStringLiteral("im.setup")};
    } else {
        expected = {QStringLiteral("reader.clear"),
                    QStringLiteral("hub.purge(") + signInNamespaceOf(first).subject() + QLatin1Char(')'),
                    QStringLiteral("praxen.teardown"),
                    QStringLiteral("im.teardown(purge)"),
                    QStringLiteral("routes.pop"),
                    QStringLiteral("cursors.forget"),
                    hubUser,
                    QStringLiteral("im.setup")};
    }
    QStringList seen = fixture.steps;
    seen.removeIf([](const QString& step) {
        return step.startsWith(QStringLiteral("choice.save"))
               || step.startsWith(QStringLiteral("push.invalidate"))
               || step.startsWith(QStringLiteral("assistant."));
    });
    QCOMPARE(seen, expected);
    QCOMPARE(fixture.identity.principalNamespace, signInNamespaceOf(second));
    QVERIFY(fixture.identity.identitySettled);
    QVERIFY(fixture.crmStored());
}

void TestHomeSignInCompletion::staleOutcomesAreDroppedSilently_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("lease renewed before") << QStringLiteral("renewed");
    QTest::newRow("another provider's outcome") << QStringLiteral("foreign");
    QTest::newRow("switched while messaging goes down") << QStringLiteral("im.teardown(keep)");
    QTest::newRow("switched while the hub suspends") << QStringLiteral("hub.suspend");
    QTest::newRow("page gone while the hub suspends") << QStringLiteral("unmounted");
}

void TestHomeSignInCompletion::staleOutcomesAreDroppedSilently()
{
    QFETCH(QString, how);

    HomeIdentityFlowFixture fixture;
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::crm);
    fixture.storage->clearOperations();
    BusinessLoginOutcome outcome = CrmBusinessLoginOutcome(homeFlowCrmResult(8));
    std::shared_ptr<SerialChainGate> gate;
    if (how == QStringLiteral("renewed"))
        fixture.guard.renewCurrent(lease);
    else if (how == QStringLiteral("foreign"))
        outcome = PellumBusinessLoginOutcome(homeFlowPellumSession());
    else
        gate = fixture.hold(how == QStringLiteral("unmounted") ? QStringLiteral("hub.suspend") : how);

    const std::shared_ptr<SignInRun> run = startSignIn(fixture.flow->onLoginSuccess(outcome, lease));
    if (gate) {
        QVERIFY(waitFor([&] {
            return fixture.steps.contains(how == QStringLiteral("unmounted") ? QStringLiteral("hub.suspend")
                                                                             : how);
        }));
        QVERIFY(!run->done);
        if (how == QStringLiteral("unmounted"))
            fixture.pageMounted = false;
        else
            fixture.guard.activate(fixture.scopeOf(BusinessProviderCode::pellum),
                                   BusinessProviderCode::pellum);
        gate->open();
    }
    QVERIFY(waitFor([&] { return run->done; }));

    // No failure reaches the login page, and the stale sign-in wrote nothing.
    QVERIFY(!run->authFailure);
    QVERIFY(!run->otherFailure);
    signInExpectNothingInstalled(fixture.identity);
    QVERIFY(fixture.storage->operations().isEmpty());
    QVERIFY(!fixture.steps.contains(QStringLiteral("hub.apply(u-8)")));
    QVERIFY(!fixture.steps.contains(QStringLiteral("im.setup")));
    QVERIFY(signInLogLines(QStringLiteral("W [auth]")).isEmpty());
    if (!gate)
        QVERIFY(fixture.steps.isEmpty());
}

void TestHomeSignInCompletion::aSignInOvertakenWhileStorageWaitsWritesNothing()
{
    FakeClock clock;
    const ScopedClock clockScope{clock};
    HomeIdentityFlowFixture fixture;
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::crm);
    fixture.storage->setDelay(std::chrono::milliseconds(50));
    const std::shared_ptr<SignInRun> run =
        startSignIn(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(homeFlowCrmResult(8)), lease));
    QVERIFY(waitFor([&] { return !fixture.storage->operations().isEmpty(); }));

    // The user picks another provider while the first storage call is on its way.
    fixture.guard.activate(fixture.scopeOf(BusinessProviderCode::pellum), BusinessProviderCode::pellum);
    // Some steps run on the thread pool, so the rounds also wait for real time to pass.
    QVERIFY(waitFor([&] {
        clock.advance(std::chrono::milliseconds(50));
        drainEvents();
        return run->done;
    }));
    QVERIFY(!run->authFailure && !run->otherFailure);
    signInExpectNothingInstalled(fixture.identity);
    // It stopped at its first check: the app session was never written.
    QCOMPARE(fixture.storage->operations().filter(QStringLiteral("write:")), QStringList());
    QVERIFY(signInLogLines(QStringLiteral("W [auth]")).isEmpty());
}

void TestHomeSignInCompletion::aFailingStepEndsOnTheLoginPage()
{
    HomeIdentityFlowFixture fixture;
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::crm);
    fixture.failing.insert(QStringLiteral("im.teardown(keep)"));

    const std::shared_ptr<SignInRun> run =
        startSignIn(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(homeFlowCrmResult(8)), lease));
    QVERIFY(waitFor([&] { return run->done; }));

    // The failure reaches the login page, and the page is no longer waiting for a settlement.
    QVERIFY(run->otherFailure);
    QVERIFY(fixture.identity.identitySettled);
    signInExpectNothingInstalled(fixture.identity);
    QVERIFY(!fixture.crmStored());

    // The next attempt on the same page signs in.
    fixture.failing.clear();
    awaitTask(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(homeFlowCrmResult(8)), lease));
    QVERIFY(fixture.identity.providerContext);
    QVERIFY(fixture.identity.identitySettled);
}

void TestHomeSignInCompletion::onlyAStoredSignInLiftsTheSignOutMark_data()
{
    QTest::addColumn<bool>("storageTakesTheSession");
    QTest::newRow("stored sign-in") << true;
    QTest::newRow("memory-only sign-in") << false;
}

void TestHomeSignInCompletion::onlyAStoredSignInLiftsTheSignOutMark()
{
    QFETCH(bool, storageTakesTheSession);

    HomeIdentityFlowFixture fixture;
    awaitTask(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(homeFlowCrmResult(8)),
                                           signInLoginPageLease(fixture, BusinessProviderCode::crm)));
    // A sign-out whose clean-up the storage refused leaves the mark behind.
    fixture.storage->failNextRemoves(1000);
    fixture.logout();
    fixture.storage->clearFailures();
    QVERIFY(fixture.crmStored());
    QVERIFY(fixture.guard.currentLease());

    if (!storageTakesTheSession) {
        // Nothing new is written, and the signed-out identity stays in storage.
        fixture.storage->failNextWrites(1000);
        fixture.storage->failNextRemoves(1000);
    }
    awaitTask(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(homeFlowCrmResult(9)),
                                           *fixture.guard.currentLease()));
    QVERIFY(fixture.identity.providerContext);
    fixture.storage->clearFailures();

    // The next resolution signs the stored identity in only after a stored sign-in; after a
    // session that lived in memory, the identity signed out earlier is not signed back in.
    const ProviderSessionResolution next = fixture.resolve(BusinessProviderCode::crm);
    QCOMPARE(std::holds_alternative<ProviderSessionAuthenticated>(next), storageTakesTheSession);
    if (storageTakesTheSession)
        QCOMPARE(fixture.identity.me->principal.sub, QStringLiteral("staff:9"));
    else
        signInExpectNothingInstalled(fixture.identity);
}

// A fresh CRM sign-in of an identity with a long assistant history on disk: the provider choice
// is written and the history read off the UI thread.
void TestHomeSignInCompletion::aSignInLeavesTheUiThreadFree()
{
    VERIFY_UI_THREAD_STAYS_FREE([](UiThreadWindow& window) {
        HomeIdentityFlowFixture fixture;
        fixture.saveProviderChoicesToFile();
        const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::crm);
        const CrmBusinessLoginOutcome outcome(homeFlowCrmResult(8));
        QVERIFY(fixture.storeLargeHistory(signInNamespaceOf(outcome)));

        window.open();
        awaitTask(fixture.flow->onLoginSuccess(outcome, lease));
        QVERIFY(fixture.assistantHistoryLoaded());
        QVERIFY(waitFor([&fixture] { return fixture.providerChoices->load() == BusinessProviderCode::crm; }));
        window.close();
        QCOMPARE(fixture.boundNamespace(), signInNamespaceOf(outcome));
        QCOMPARE(fixture.identity.credentialSource, std::optional(CredSource::store));
    });
}

// Every sign-in of a run on a desktop without a Secret Service is kept in memory only; the user
// hears it once, not at every sign-in.
void TestHomeSignInCompletion::aSignInNotKeptIsToldOncePerRun()
{
    HomeIdentityFlowFixture fixture;
    fixture.storage->failNextWrites(1000, SecureStorageException::Kind::unavailable);
    fixture.storage->failNextRemoves(1000, SecureStorageException::Kind::unavailable);
    awaitTask(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(homeFlowCrmResult(8)),
                                           signInLoginPageLease(fixture, BusinessProviderCode::crm)));
    QCOMPARE(fixture.identity.credentialSource, std::optional(CredSource::memory));
    fixture.logout();
    QVERIFY(fixture.guard.currentLease());
    awaitTask(fixture.flow->onLoginSuccess(CrmBusinessLoginOutcome(homeFlowCrmResult(9)),
                                           *fixture.guard.currentLease()));
    QCOMPARE(fixture.identity.me->principal.sub, QStringLiteral("staff:9"));
    QCOMPARE(fixture.identity.credentialSource, std::optional(CredSource::memory));
    QStringList told;
    for (const auto& [text, duration] : fixture.notices) {
        if (text == HomeIdentityFlow::kNoSecretServiceNotice
            || text == HomeIdentityFlow::kSignInNotKeptNotice)
            told.append(text);
    }
    QCOMPARE(told, QStringList{HomeIdentityFlow::kNoSecretServiceNotice});
}

QTEST_MAIN(TestHomeSignInCompletion)
#include "tst_home_sign_in_completion.moc"
