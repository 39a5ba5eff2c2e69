// The home page's identity steps against recording fakes of the rest of the page and real
// credential stores: how a start resolves and installs the stored identity, and where the page
// ends when a resolution fails or is overtaken.
#include "base/errors.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "home_identity_flow_fixture.h"
#include "test_metatypes.h"
#include "ui_thread_watchdog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// The developer's local hub configuration file, in a scratch home folder for the test's life.
class FlowLocalHome {
public:
    // The initialiser list reads the old HOME before the body replaces it, so the value put back
    // later is the real one. A test declares this object before its HomeIdentityFlowFixture, so
    // the scratch folder is in place while the fixture is built and HOME is restored only after
    // the fixture is gone.
    FlowLocalHome()
        : m_savedHome(qgetenv("HOME"))
    {
        qputenv("HOME", m_home.path().toUtf8());
    }
    // The destructor body runs before the members are destroyed, so HOME is already back when
    // QTemporaryDir removes the scratch folder.
    ~FlowLocalHome() { qputenv("HOME", m_savedHome); }
    FlowLocalHome(const FlowLocalHome&) = delete;
    FlowLocalHome& operator=(const FlowLocalHome&) = delete;

    // Creates the missing parent folders first, since the scratch home starts empty. A failure
    // ends the program through qFatal, because a QVERIFY in here would only return from this
    // helper and let the test go on without its file.
    void write(const QByteArray& bytes) const
    {
        const QString path = HubConfig::localFilePath(m_home.path());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // WriteOnly truncates, so a second write replaces the first. A short write counts as a
        // failure too, which keeps a cut-off file from passing for a configuration.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("the local hub file could not be written");
        file.close();
        // Leaves the token file readable and writable by its owner alone, whatever rights it was
        // created with.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Looks at the disk on each call, so a test can tell a file that is merely ignored from one
    // that was deleted.
    bool exists() const { return QFileInfo::exists(HubConfig::localFilePath(m_home.path())); }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
};

// A complete configuration that signs CRM in by itself when no session is stored. The failure rows
// reuse it to get past resolving and into installation.
const QByteArray kFlowLocalHubFile =
    R"({"hub_url":"wss://hub.example.test/ws","client_id":"c1","token":"t1","user_id":"u1"})";

} // namespace

class TestHomeIdentityFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so log state
    // does not carry over from one row to the next.
    void init() { Log::resetForTesting(); }

    // Resolution and installation.
    void firstStartShowsTheCrmLoginPage();
    void storedSessionsInstall_data();
    void storedSessionsInstall();
    void nothingStoredShowsTheLoginPage_data();
    void nothingStoredShowsTheLoginPage();
    void anOvertakenResolutionInstallsNothing();
    void aRefusedProviderTearsNothingDown_data();
    void aRefusedProviderTearsNothingDown();
    void theLocalHubFileSignsInUntilAnExplicitCrmSignOut();
    void aStoredSignInLeavesTheUiThreadFree();

    // Failures.
    void aFailedResolutionEndsOnTheLoginPage_data();
    void aFailedResolutionEndsOnTheLoginPage();
    void aFailedAssistantBindWaitsForARetry();
    void aSignInFailingAfterItsTransitionSettlesOnTheNewLoginPage_data();
    void aSignInFailingAfterItsTransitionSettlesOnTheNewLoginPage();
};

void TestHomeIdentityFlow::firstStartShowsTheCrmLoginPage()
{
    FlowLocalHome home;
    home.write(kFlowLocalHubFile);
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    // Storing the session above went through the same recording storage. Clearing the record here
    // makes the later comparison with an empty list speak for the cold start alone.
    rig.storage->clearOperations();
    awaitTask(rig.flow->primeDefaultProvider(BusinessProviderCode::crm));
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::crm));
    QVERIFY(flowSignedOut(rig));
    // Neither the stored session nor the developer's hub file is read.
    QCOMPARE(rig.storage->operations(), QStringList());
    // The whole list is compared, so an added step such as an assistant bind or a hub call fails
    // the test just as a changed order does.
    QCOMPARE(rig.steps, (QStringList{QStringLiteral("push.invalidate(1)"), QStringLiteral("reader.clear"),
                                     QStringLiteral("routes.pop")}));
    // Being signed out does not mean having no lease: the login page already holds one for the
    // provider it offers.
    QVERIFY(rig.guard.currentLease());
    QCOMPARE(rig.guard.currentLease()->providerCode(), BusinessProviderCode::crm);
}

void TestHomeIdentityFlow::storedSessionsInstall_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    QTest::addColumn<QStringList>("expectedSteps");
    // True where the identity service has confirmed the identity by the end of the resolve. The
    // same column also says whether a stored session is kept in the members, as both hold for CRM
    // alone.
    QTest::addColumn<bool>("confirmed");
    // The CRM identity shows at once; messaging and the hub wait for the identity service.
    QTest::newRow("crm") << BusinessProviderCode::crm << QStringList{QStringLiteral("praxen.teardown"),
                                                                     QStringLiteral("im.teardown(keep)"),
                                                                     QStringLiteral("hub.pause"),
                                                                     QStringLiteral("identity.me"),
                                                                     QStringLiteral("hub.resume(u-8)"),
                                                                     QStringLiteral("im.setup")}
                         << true;
    // Neither messaging nor the device hub for the other providers.
    QTest::newRow("pellum") << BusinessProviderCode::pellum << QStringList() << false;
    QTest::newRow("dovetta") << BusinessProviderCode::dovetta << QStringList() << false;
}

void TestHomeIdentityFlow::storedSessionsInstall()
{
    QFETCH(BusinessProviderCode, provider);
    QFETCH(QStringList, expectedSteps);
    QFETCH(bool, confirmed);
    HomeIdentityFlowFixture rig;
    // Sessions for all three providers are stored in every row, so reading the wrong store would
    // still sign in and only the provider code checks would reveal it.
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QVERIFY(rig.storeDovetta(homeFlowDovettaSession()));

    QCOMPARE(rig.resolve(provider), flowAuthenticated(provider));
    const HomeIdentityMembers& m = rig.identity;
    QVERIFY(m.identitySettled);
    QVERIFY(m.providerContext);
    QCOMPARE(m.providerContext->providerCode(), provider);
    QCOMPARE(m.credentialSource, std::optional(CredSource::store));
    // The namespace has to agree in three places: the page's members, the provider context and the
    // assistant that was bound. A difference would attach one identity's history to another.
    QCOMPARE(m.principalNamespace, m.providerContext->principalNamespace());
    QCOMPARE(rig.boundNamespace(), m.principalNamespace);
    QCOMPARE(m.confirmedMe.has_value(), confirmed);
    QCOMPARE(m.storedSession.has_value(), confirmed);
    // What happened after the transition and the assistant's bind.
    const qsizetype bind = rig.steps.indexOf(QRegularExpression(QStringLiteral("assistant\\.bind\\(.*\\)")));
    // An index of -1 would mean that no bind happened, and 0 that nothing ran ahead of it. The
    // transition must leave at least one step before the bind, hence greater than zero.
    QVERIFY(bind > 0);
    QCOMPARE(rig.steps.mid(bind + 1), expectedSteps);
    // The hub is left alone until the assistant is bound. For CRM its first step is hub.pause,
    // which the expected list places after the bind.
    QVERIFY(rig.steps.mid(0, bind).filter(QStringLiteral("hub.")).isEmpty());
}

void TestHomeIdentityFlow::nothingStoredShowsTheLoginPage_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    QTest::newRow("crm") << BusinessProviderCode::crm;
    QTest::newRow("pellum") << BusinessProviderCode::pellum;
    QTest::newRow("dovetta") << BusinessProviderCode::dovetta;
}

void TestHomeIdentityFlow::nothingStoredShowsTheLoginPage()
{
    QFETCH(BusinessProviderCode, provider);
    // Nothing is written into this home. Without it a hub file in the real home folder could sign
    // the CRM row in.
    FlowLocalHome home;
    HomeIdentityFlowFixture rig;
    rig.identity.identitySettled = true;
    QCOMPARE(rig.resolve(provider), flowUnauthenticated(provider));
    QVERIFY(flowSignedOut(rig));
    QCOMPARE(rig.identity.selectedProvider, std::optional(provider));
    // With no identity to install, neither the assistant, the hub nor messaging is touched, not
    // even to tear it down.
    QVERIFY(rig.steps.filter(QRegularExpression(QStringLiteral("^(assistant|hub|im)\\."))).isEmpty());
}

void TestHomeIdentityFlow::anOvertakenResolutionInstallsNothing()
{
    // The storage delay passes on this clock, so the test decides when a read may finish. The
    // clock is installed before the fixture and outlives it.
    FakeClock clock;
    ScopedClock clockScope(clock);
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    rig.storage->clearOperations();
    // Set only after both sessions are stored, so the set-up itself does not wait on a clock that
    // nobody advances yet.
    rig.storage->setDelay(50ms);

    // The CRM resolution is waiting for storage when the user picks Pellum.
    auto crm = HomeIdentityFlowFixture::start(rig.flow->resolveProviderSession(BusinessProviderCode::crm));
    // The first recorded storage operation proves that the CRM resolution got as far as its read.
    // Starting Pellum earlier could overtake it before it had anything to lose.
    QVERIFY(waitFor([&] { return !rig.storage->operations().isEmpty(); }));
    auto pellum =
        HomeIdentityFlowFixture::start(rig.flow->resolveProviderSession(BusinessProviderCode::pellum));
    // Each poll moves the clock by one storage delay. A resolution that reads several times
    // therefore needs several polls, and the loop ends when both tasks are done.
    QVERIFY(waitFor([&] {
        clock.advance(50ms);
        return crm->done && pellum->done;
    }));

    // The overtaken task still completes and answers for its own provider. It says unauthenticated
    // although a valid CRM session is stored, because it no longer holds the page.
    QCOMPARE(*crm->value, flowUnauthenticated(BusinessProviderCode::crm));
    QCOMPARE(*pellum->value, flowAuthenticated(BusinessProviderCode::pellum));
    QCOMPARE(rig.identity.providerContext->providerCode(), BusinessProviderCode::pellum);
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::pellum));
    // No CRM confirmation was started and the assistant was bound once, for Pellum. A second bind
    // would mean that the late CRM result was installed as well.
    QVERIFY(!rig.stepped(QStringLiteral("identity.me")));
    QCOMPARE(rig.steps.filter(QStringLiteral("assistant.bind")).size(), 1);
    QVERIFY(rig.identity.identitySettled);
}

void TestHomeIdentityFlow::aRefusedProviderTearsNothingDown_data()
{
    QTest::addColumn<bool>("configError");
    QTest::newRow("configuration error") << true;
    QTest::newRow("provider outside a fixed build") << false;
}

void TestHomeIdentityFlow::aRefusedProviderTearsNothingDown()
{
    QFETCH(bool, configError);
    // The build is fixed to Pellum, so a request for CRM must be refused in both rows. Pellum is
    // signed in first to give the refusal something it could damage.
    HomeIdentityFlowFixture rig(VandrelProviderBuildConfig::fixed(BusinessProviderCode::pellum));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QVERIFY(rig.resolve(BusinessProviderCode::pellum) == flowAuthenticated(BusinessProviderCode::pellum));
    rig.forgetSteps();
    // A copy of the lease, kept to ask the guard later whether it is still the current one. Any
    // new activation in between would make it stale.
    const ProviderRuntimeLease lease = *rig.guard.currentLease();
    // The two rows differ in what refuses: without a registry the flow throws StateError, with one
    // the registry's own exception names the provider as not available.
    if (configError) {
        rig.registry.reset();
        QVERIFY_THROWS_EXCEPTION(StateError, rig.resolve(BusinessProviderCode::crm));
    } else {
        QVERIFY_THROWS_EXCEPTION(BusinessProviderRegistryException, rig.resolve(BusinessProviderCode::crm));
    }
    // The refusal has to come before the transition begins. Once a new lease were active, the
    // working Pellum sign-in would be lost to a request that could not succeed.
    QVERIFY(rig.guard.isCurrent(lease));
    QCOMPARE(rig.steps, QStringList());
    QVERIFY(rig.identity.providerContext);
    QVERIFY(rig.boundNamespace());
    // The cold start of the default provider belongs to builds with a choice only.
    QVERIFY_THROWS_EXCEPTION(StateError,
                             awaitTask(rig.flow->primeDefaultProvider(BusinessProviderCode::crm)));
    QVERIFY(rig.guard.isCurrent(lease));
}

void TestHomeIdentityFlow::theLocalHubFileSignsInUntilAnExplicitCrmSignOut()
{
    FlowLocalHome home;
    home.write(kFlowLocalHubFile);
    HomeIdentityFlowFixture rig;
    // No session is stored, so the hub file is the source that signs in, and the credential source
    // below reads local instead of store.
    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowAuthenticated(BusinessProviderCode::crm));
    QCOMPARE(rig.identity.credentialSource, std::optional(CredSource::local));
    // Nothing for the identity service to confirm: the hub and messaging start at once.
    QVERIFY(rig.identity.confirmedMe);
    QVERIFY(rig.stepped(QStringLiteral("im.setup")));
    QVERIFY(!rig.steps.filter(QStringLiteral("hub.apply")).isEmpty());

    rig.forgetSteps();
    rig.logout();
    QCOMPARE(rig.steps.first(), QStringLiteral("dialog.signOut(local)"));
    QVERIFY(flowSignedOut(rig));
    // The sign-out deletes neither the file nor any stored entry. This flag in the members is what
    // keeps the file from being used again.
    QVERIFY(rig.identity.externalCredentialsSuppressed);
    QVERIFY(home.exists());
    QVERIFY(!flowRemovedAnything(*rig.storage));

    rig.forgetSteps();
    // The file is still on disk and would sign in as it did at the start of the test. The
    // unauthenticated answer shows that the suppression also holds for a later resolution.
    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    QVERIFY(flowSignedOut(rig));
    QVERIFY(rig.steps.filter(QStringLiteral("hub.apply")).isEmpty());
}

// The stored CRM sign-in of an identity whose last run left a long assistant history: reading
// and decoding it happen off the UI thread.
void TestHomeIdentityFlow::aStoredSignInLeavesTheUiThreadFree()
{
    VERIFY_UI_THREAD_STAYS_FREE([](UiThreadWindow& window) {
        HomeIdentityFlowFixture rig;
        QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
        // The same namespace the resolution derives from staff 8 of the stored result. The history
        // is stored under it, so the bind finds that history.
        const PrincipalCacheNamespace principal =
            PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:8"));
        QVERIFY(rig.storeLargeHistory(principal));

        // Opened only now, so that writing the large history is not measured. It closes after the
        // history is loaded, because closing right after the resolve could leave the decoding out.
        window.open();
        QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowAuthenticated(BusinessProviderCode::crm));
        QVERIFY(rig.assistantHistoryLoaded());
        window.close();
        QCOMPARE(rig.boundNamespace(), std::optional(principal));
        QCOMPARE(rig.assistant->controller()->currentConversationId(), QStringLiteral("c_bulk_000"));
    });
}

void TestHomeIdentityFlow::aFailedResolutionEndsOnTheLoginPage_data()
{
    QTest::addColumn<QByteArray>("localHubFile");
    QTest::addColumn<QString>("failingStep");
    QTest::addColumn<bool>("readsFail");
    // The failure the login page gets; empty: none (the stores read what they cannot read as
    // an unusable sign-in, which is no failure of the step).
    QTest::addColumn<QString>("shownFailure");
    // An empty array is valid JSON, so parsing succeeds and the failure comes from the check that
    // the top level is an object.
    QTest::newRow("resolver: malformed local hub file")
        << QByteArray("[]") << QString() << false << QStringLiteral("hub config is not an object");
    QTest::newRow("storage: reads fail") << QByteArray() << QString() << true << QString();
    QTest::newRow("hook: device hub start")
        << kFlowLocalHubFile << QStringLiteral("hub.apply") << false << QStringLiteral("scripted failure");
    QTest::newRow("hook: messaging set-up")
        << kFlowLocalHubFile << QStringLiteral("im.setup") << false << QStringLiteral("scripted failure");
}

void TestHomeIdentityFlow::aFailedResolutionEndsOnTheLoginPage()
{
    QFETCH(QByteArray, localHubFile);
    QFETCH(QString, failingStep);
    QFETCH(bool, readsFail);
    QFETCH(QString, shownFailure);
    FlowLocalHome home;
    // Empty bytes stand for no file at all, which is a different case from an empty file.
    if (!localHubFile.isEmpty())
        home.write(localHubFile);
    HomeIdentityFlowFixture rig;
    if (readsFail) {
        QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
        // Called after the session is stored, and with a count far above what one resolution
        // reads, so that no read in this row gets through.
        rig.storage->failNextReads(1000);
    }
    if (!failingStep.isEmpty())
        rig.failing << failingStep;

    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    // Not the loading view forever: the login page, with nothing of the half-installed identity.
    QVERIFY(flowSignedOut(rig));
    // The failed resolution keeps its lease. The reported error below is compared with this
    // lease's epoch, which ties the message to the login page now showing.
    QVERIFY(rig.guard.currentLease());
    QVERIFY(!rig.stepped(QStringLiteral("identity.me")));
    // The login page of the resolution's lease is told of the failure.
    if (shownFailure.isEmpty())
        QVERIFY(rig.loginErrors.isEmpty());
    else
        QCOMPARE(rig.loginErrors,
                 (QList<std::pair<qint64, QString>>{{rig.guard.currentLease()->epoch(), shownFailure}}));
}

void TestHomeIdentityFlow::aFailedAssistantBindWaitsForARetry()
{
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    // Counts the changes of the flag, so that a needless repeat of the signal shows up as well as
    // a missing one.
    QSignalSpy changes(rig.flow.get(), &HomeIdentityFlow::assistantBindingFailedChanged);
    rig.failing << QStringLiteral("assistant.bind");
    // A failed bind is no failed resolution: the answer is still authenticated, and the failure is
    // reported through the flag alone.
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    // The identity is installed, but no assistant runs for it: the page shows the error view
    // instead of an endless loading view.
    QVERIFY(rig.identity.providerContext);
    QVERIFY(waitFor([&rig]() { return rig.flow->assistantBindingFailed(); }));
    QVERIFY(!rig.assistant->controller());

    rig.failing.clear();
    // Binds again for the identity already installed, without resolving a second time. The checks
    // that follow do not wait, so flag and controller must both be right when the call returns.
    rig.flow->retryAssistantBinding();
    QVERIFY(!rig.flow->assistantBindingFailed());
    QVERIFY(rig.assistant->controller());
    QCOMPARE(rig.boundNamespace(), rig.identity.principalNamespace);
    QVERIFY(waitFor([&rig]() { return rig.assistant->controller() != nullptr; }));
    QVERIFY(!rig.flow->assistantBindingFailed());
    // One change to true when the bind failed and one back to false on the retry, which makes two.
    // The wait above gives a late third signal the chance to appear.
    QCOMPARE(changes.count(), 2);
}

void TestHomeIdentityFlow::aSignInFailingAfterItsTransitionSettlesOnTheNewLoginPage_data()
{
    QTest::addColumn<bool>("overtaken");
    QTest::newRow("lease still current") << false;
    QTest::newRow("overtaken by another provider") << true;
}

void TestHomeIdentityFlow::aSignInFailingAfterItsTransitionSettlesOnTheNewLoginPage()
{
    QFETCH(bool, overtaken);
    HomeIdentityFlowFixture rig;
    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    rig.forgetSteps();

    // The garment sign-in switched to Pellum and failed before anything was installed.
    const HomeProviderTransition transition = rig.flow->beginProviderTransition(BusinessProviderCode::pellum);
    awaitTask(waitHomeStep(transition.finished));
    QVERIFY(!rig.identity.identitySettled);
    // Resolving CRM activates a newer lease, so the one held in transition is stale when the
    // failure is reported.
    if (overtaken)
        QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    const int rebuildsBefore = rig.rebuilds;
    // The failure comes with the lease it belongs to. That lets the flow tell a failure of the
    // current sign-in, which must settle the page, from one that was overtaken and must change
    // nothing.
    rig.flow->failSignInAfterTransition(
        transition.lease, std::make_exception_ptr(BusinessAuthException(
                              BusinessAuthErrorKind::invalidInput, QStringLiteral("请选择账套后继续"), 400)));

    if (overtaken) {
        // The step that took over decides what shows.
        QVERIFY(rig.loginErrors.isEmpty());
        QCOMPARE(rig.rebuilds, rebuildsBefore);
        QCOMPARE(rig.guard.currentLease()->providerCode(), BusinessProviderCode::crm);
        return;
    }
    // Not the loading view for good: the Pellum login page, with the reason on it.
    QVERIFY(flowSignedOut(rig));
    QVERIFY(rig.rebuilds > rebuildsBefore);
    QCOMPARE(rig.loginErrors, (QList<std::pair<qint64, QString>>{
                                  {transition.lease.epoch(), QStringLiteral("请选择账套后继续")}}));
}

QTEST_MAIN(TestHomeIdentityFlow)
#include "tst_home_identity_flow.moc"
