// The home page's identity steps against recording fakes of the rest of the page and real
// credential stores: what each step asks of the page, in which order, what it leaves stored, and
// where the page ends when a step fails or is overtaken.
#include "base/errors.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "home_identity_flow_fixture.h"
#include "test_metatypes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

const QString kFlowReaderFalseLine = QStringLiteral("platform=macOS action=clear result=false");

// The developer's local hub configuration file, in a scratch home folder for the test's life.
class FlowLocalHome {
public:
    FlowLocalHome()
        : m_savedHome(qgetenv("HOME"))
    {
        qputenv("HOME", m_home.path().toUtf8());
    }
    ~FlowLocalHome() { qputenv("HOME", m_savedHome); }
    FlowLocalHome(const FlowLocalHome&) = delete;
    FlowLocalHome& operator=(const FlowLocalHome&) = delete;

    void write(const QByteArray& bytes) const
    {
        const QString path = HubConfig::localFilePath(m_home.path());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("the local hub file could not be written");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    bool exists() const { return QFileInfo::exists(HubConfig::localFilePath(m_home.path())); }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
};

const QByteArray kFlowLocalHubFile =
    R"({"hub_url":"wss://hub.example.test/ws","client_id":"c1","token":"t1","user_id":"u1"})";

int flowLogLines(const QString& tag, const QString& text)
{
    const QStringList lines = Log::pendingLinesForTesting();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.contains(tag) && line.contains(text); }));
}

bool flowLogMentions(const QString& text)
{
    const QStringList lines = Log::pendingLinesForTesting();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

ProviderSessionResolution flowAuthenticated(BusinessProviderCode code)
{
    return ProviderSessionAuthenticated{.providerCode = code};
}

ProviderSessionResolution flowUnauthenticated(BusinessProviderCode code)
{
    return ProviderSessionUnauthenticated{.providerCode = code};
}

bool flowRemovedAnything(const InMemorySecureStorage& storage)
{
    const QStringList operations = storage.operations();
    return std::any_of(operations.begin(), operations.end(), [](const QString& operation) {
        return operation.startsWith(QStringLiteral("remove:"));
    });
}

// The CRM identity of staff 8 restored from storage and confirmed by the identity service.
void signInCrmFromStore(HomeIdentityFlowFixture& rig)
{
    if (!rig.storeCrm(homeFlowCrmResult(8)))
        qFatal("the CRM session could not be stored");
    if (rig.resolve(BusinessProviderCode::crm) != flowAuthenticated(BusinessProviderCode::crm))
        qFatal("the stored CRM session did not install");
    rig.forgetSteps();
    rig.storage->clearOperations();
}

bool flowSignedOut(const HomeIdentityFlowFixture& rig)
{
    const HomeIdentityMembers& m = rig.identity;
    return m.identitySettled && !m.providerContext && !m.principalNamespace && !m.me && !m.confirmedMe
           && !m.storedSession && !m.credentialSource && !m.identityRefreshing && !rig.boundNamespace();
}

} // namespace

class TestHomeIdentityFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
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

    // Sign-out and provider switch.
    void crmSignOutTearsDownBeforeClearing();
    void pellumSignOutRemovesOnlyItsSession();
    void cancellingTheDialogChangesNothing();
    void theGarmentTabResetsItsSignInFirst();
    void aStaleSignOutStops();
    void aSwitchFromCrmPurgesLocalDataButKeepsCredentials();
    void aReaderThatDoesNotClearIsLogged_data();
    void aReaderThatDoesNotClearIsLogged();

    // Failures.
    void aFailedResolutionEndsOnTheLoginPage_data();
    void aFailedResolutionEndsOnTheLoginPage();
    void aThrowingTearDownHookDoesNotStopTheSwitch();
    void aSignOutThatCannotClearKeepsTheNextStartSignedOut_data();
    void aSignOutThatCannotClearKeepsTheNextStartSignedOut();
    void aLaterSignInLiftsTheSignOutMark();
    void aFailedAssistantBindWaitsForARetry();
};

void TestHomeIdentityFlow::firstStartShowsTheCrmLoginPage()
{
    FlowLocalHome home;
    home.write(kFlowLocalHubFile);
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    rig.storage->clearOperations();
    awaitTask(rig.flow->primeDefaultProvider(BusinessProviderCode::crm));
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::crm));
    QVERIFY(flowSignedOut(rig));
    // Neither the stored session nor the developer's hub file is read.
    QCOMPARE(rig.storage->operations(), QStringList());
    QCOMPARE(rig.steps, (QStringList{QStringLiteral("push.invalidate(1)"), QStringLiteral("reader.clear"),
                                     QStringLiteral("routes.pop")}));
    QVERIFY(rig.guard.currentLease());
    QCOMPARE(rig.guard.currentLease()->providerCode(), BusinessProviderCode::crm);
}

void TestHomeIdentityFlow::storedSessionsInstall_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    QTest::addColumn<QStringList>("expectedSteps");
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
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QVERIFY(rig.storeDovetta(homeFlowDovettaSession()));

    QCOMPARE(rig.resolve(provider), flowAuthenticated(provider));
    const HomeIdentityMembers& m = rig.identity;
    QVERIFY(m.identitySettled);
    QVERIFY(m.providerContext);
    QCOMPARE(m.providerContext->providerCode(), provider);
    QCOMPARE(m.credentialSource, std::optional(CredSource::store));
    QCOMPARE(m.principalNamespace, m.providerContext->principalNamespace());
    QCOMPARE(rig.boundNamespace(), m.principalNamespace);
    QCOMPARE(m.confirmedMe.has_value(), confirmed);
    QCOMPARE(m.storedSession.has_value(), confirmed);
    // What happened after the transition and the assistant's bind.
    const qsizetype bind = rig.steps.indexOf(QRegularExpression(QStringLiteral("assistant\\.bind\\(.*\\)")));
    QVERIFY(bind > 0);
    QCOMPARE(rig.steps.mid(bind + 1), expectedSteps);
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
    FlowLocalHome home;
    HomeIdentityFlowFixture rig;
    rig.identity.identitySettled = true;
    QCOMPARE(rig.resolve(provider), flowUnauthenticated(provider));
    QVERIFY(flowSignedOut(rig));
    QCOMPARE(rig.identity.selectedProvider, std::optional(provider));
    QVERIFY(rig.steps.filter(QRegularExpression(QStringLiteral("^(assistant|hub|im)\\."))).isEmpty());
}

void TestHomeIdentityFlow::anOvertakenResolutionInstallsNothing()
{
    FakeClock clock;
    ScopedClock clockScope(clock);
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    rig.storage->clearOperations();
    rig.storage->setDelay(50ms);

    // The CRM resolution is waiting for storage when the user picks Pellum.
    auto crm = HomeIdentityFlowFixture::start(rig.flow->resolveProviderSession(BusinessProviderCode::crm));
    QVERIFY(waitFor([&] { return !rig.storage->operations().isEmpty(); }));
    auto pellum =
        HomeIdentityFlowFixture::start(rig.flow->resolveProviderSession(BusinessProviderCode::pellum));
    QVERIFY(waitFor([&] {
        clock.advance(50ms);
        return crm->done && pellum->done;
    }));

    QCOMPARE(*crm->value, flowUnauthenticated(BusinessProviderCode::crm));
    QCOMPARE(*pellum->value, flowAuthenticated(BusinessProviderCode::pellum));
    QCOMPARE(rig.identity.providerContext->providerCode(), BusinessProviderCode::pellum);
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::pellum));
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
    HomeIdentityFlowFixture rig(VandrelProviderBuildConfig::fixed(BusinessProviderCode::pellum));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QVERIFY(rig.resolve(BusinessProviderCode::pellum) == flowAuthenticated(BusinessProviderCode::pellum));
    rig.forgetSteps();
    const ProviderRuntimeLease lease = *rig.guard.currentLease();
    if (configError) {
        rig.registry.reset();
        QVERIFY_THROWS_EXCEPTION(StateError, rig.resolve(BusinessProviderCode::crm));
    } else {
        QVERIFY_THROWS_EXCEPTION(BusinessProviderRegistryException, rig.resolve(BusinessProviderCode::crm));
    }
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
    QVERIFY(rig.identity.externalCredentialsSuppressed);
    QVERIFY(home.exists());
    QVERIFY(!flowRemovedAnything(*rig.storage));

    rig.forgetSteps();
    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    QVERIFY(flowSignedOut(rig));
    QVERIFY(rig.steps.filter(QStringLiteral("hub.apply")).isEmpty());
}

void TestHomeIdentityFlow::crmSignOutTearsDownBeforeClearing()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    QVERIFY(rig.storeLegacy(homeFlowHubConfig(QStringLiteral("u-8"))));
    rig.storage->clearOperations();
    const QString purge =
        QStringLiteral("hub.purge(") + rig.identity.principalNamespace->subject() + QLatin1Char(')');
    const qint64 epoch = rig.identity.identityEpoch;
    const auto messaging = rig.hold(QStringLiteral("im.teardown(keep)"));
    const auto hub = rig.hold(purge);

    auto signOut = HomeIdentityFlowFixture::start(rig.flow->logout());
    QVERIFY(waitFor([&] { return rig.stepped(QStringLiteral("routes.pop")); }));
    QCOMPARE(rig.steps,
             (QStringList{QStringLiteral("dialog.signOut(store)"),
                          QStringLiteral("push.invalidate(") + QString::number(epoch + 1) + QLatin1Char(')'),
                          QStringLiteral("reader.clear"), purge, QStringLiteral("praxen.teardown"),
                          QStringLiteral("im.teardown(keep)"), QStringLiteral("routes.pop")}));
    QVERIFY(!rig.identity.providerContext);
    QVERIFY(!rig.identity.identitySettled);
    QVERIFY(!rig.boundNamespace());
    // Nothing is removed while messaging still runs on the session.
    drainEvents();
    QVERIFY(!flowRemovedAnything(*rig.storage));

    messaging->open();
    QVERIFY(waitFor([&] { return flowRemovedAnything(*rig.storage); }));
    QVERIFY(!signOut->done);
    hub->open();
    QVERIFY(waitFor([&] { return signOut->done; }));
    QVERIFY(!signOut->error);
    QVERIFY(flowSignedOut(rig));
    QVERIFY(rig.identity.externalCredentialsSuppressed);
    QVERIFY(!rig.crmStored());
    QVERIFY(awaitTask(rig.scopeOf(BusinessProviderCode::crm)->crmLegacyStore().isCompletelyAbsent()));

    rig.forgetSteps();
    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    QVERIFY(!rig.stepped(QStringLiteral("identity.me")));
}

void TestHomeIdentityFlow::pellumSignOutRemovesOnlyItsSession()
{
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    rig.forgetSteps();
    const QString push = QStringLiteral("push.invalidate(%1)").arg(rig.identity.identityEpoch + 1);

    rig.logout();
    QCOMPARE(rig.steps, (QStringList{QStringLiteral("dialog.signOut(store)"), push,
                                     QStringLiteral("reader.clear"), QStringLiteral("routes.pop")}));
    QVERIFY(flowSignedOut(rig));
    QVERIFY(!rig.pellumStored());
    QVERIFY(rig.crmStored());
    // Only a CRM sign-out keeps the developer's credentials from signing in again.
    QVERIFY(!rig.identity.externalCredentialsSuppressed);
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::pellum));
}

void TestHomeIdentityFlow::cancellingTheDialogChangesNothing()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    rig.signOutConfirmed = false;
    const ProviderRuntimeLease lease = *rig.guard.currentLease();
    const qint64 epoch = rig.identity.identityEpoch;
    rig.logout();
    QCOMPARE(rig.steps, QStringList{QStringLiteral("dialog.signOut(store)")});
    QVERIFY(rig.guard.isCurrent(lease));
    QCOMPARE(rig.identity.identityEpoch, epoch);
    QVERIFY(rig.identity.providerContext);
    QVERIFY(rig.identity.confirmedMe);
    QVERIFY(rig.boundNamespace());
    QVERIFY(rig.crmStored());
    QVERIFY(!rig.identity.externalCredentialsSuppressed);
}

void TestHomeIdentityFlow::theGarmentTabResetsItsSignInFirst()
{
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    rig.forgetSteps();
    rig.loginTab = LoginBusinessTab::garment;
    const QString push = QStringLiteral("push.invalidate(%1)").arg(rig.identity.identityEpoch + 1);
    rig.logout();
    QCOMPARE(rig.steps.mid(0, 3),
             (QStringList{QStringLiteral("dialog.signOut(store)"), QStringLiteral("garment.reset"), push}));
    QVERIFY(flowSignedOut(rig));
}

void TestHomeIdentityFlow::aStaleSignOutStops()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    const auto messaging = rig.hold(QStringLiteral("im.teardown(keep)"));
    auto signOut = HomeIdentityFlowFixture::start(rig.flow->logout());
    QVERIFY(waitFor([&] { return rig.stepped(QStringLiteral("routes.pop")); }));

    // The user picks Pellum while the CRM sign-out waits for messaging.
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    messaging->open();
    QVERIFY(waitFor([&] { return signOut->done; }));
    QVERIFY(!signOut->error);
    // The stale sign-out neither cleared the credentials nor undid the newer identity.
    QVERIFY(rig.crmStored());
    QVERIFY(rig.identity.identitySettled);
    QCOMPARE(rig.identity.providerContext->providerCode(), BusinessProviderCode::pellum);
    QCOMPARE(rig.identity.credentialSource, std::optional(CredSource::store));
    QVERIFY(rig.boundNamespace());
}

void TestHomeIdentityFlow::aSwitchFromCrmPurgesLocalDataButKeepsCredentials()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    const QString oldNamespace = rig.identity.principalNamespace->subject();
    const qint64 epoch = rig.identity.identityEpoch;
    QVERIFY(rig.identity.serviceTokens);

    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowUnauthenticated(BusinessProviderCode::pellum));
    QCOMPARE(rig.steps,
             (QStringList{QStringLiteral("push.invalidate(") + QString::number(epoch + 1) + QLatin1Char(')'),
                          QStringLiteral("reader.clear"),
                          QStringLiteral("hub.purge(") + oldNamespace + QLatin1Char(')'),
                          QStringLiteral("praxen.teardown"), QStringLiteral("im.teardown(purge)"),
                          QStringLiteral("routes.pop")}));
    QVERIFY(flowSignedOut(rig));
    QVERIFY(!rig.identity.serviceTokens);
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::pellum));
    QVERIFY(!flowRemovedAnything(*rig.storage));
    QVERIFY(rig.crmStored());
    QVERIFY(!rig.identity.externalCredentialsSuppressed);
}

void TestHomeIdentityFlow::aReaderThatDoesNotClearIsLogged_data()
{
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<QString>("line");
    QTest::newRow("false") << std::optional<bool>(false) << kFlowReaderFalseLine;
    QTest::newRow("failure") << std::optional<bool>()
                             << QStringLiteral("platform=macOS action=clear exception=");
}

void TestHomeIdentityFlow::aReaderThatDoesNotClearIsLogged()
{
    QFETCH(std::optional<bool>, answer);
    QFETCH(QString, line);
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    Log::resetForTesting();
    rig.readerClears = answer;
    rig.logout();
    QCOMPARE(flowLogLines(QStringLiteral("desktop_large_text_reader"), line), 1);
    QVERIFY(flowSignedOut(rig));
    QVERIFY(!rig.crmStored());
}

void TestHomeIdentityFlow::aFailedResolutionEndsOnTheLoginPage_data()
{
    QTest::addColumn<QByteArray>("localHubFile");
    QTest::addColumn<QString>("failingStep");
    QTest::addColumn<bool>("readsFail");
    QTest::newRow("resolver: malformed local hub file") << QByteArray("[]") << QString() << false;
    QTest::newRow("storage: reads fail") << QByteArray() << QString() << true;
    QTest::newRow("hook: device hub start") << kFlowLocalHubFile << QStringLiteral("hub.apply") << false;
    QTest::newRow("hook: messaging set-up") << kFlowLocalHubFile << QStringLiteral("im.setup") << false;
}

void TestHomeIdentityFlow::aFailedResolutionEndsOnTheLoginPage()
{
    QFETCH(QByteArray, localHubFile);
    QFETCH(QString, failingStep);
    QFETCH(bool, readsFail);
    FlowLocalHome home;
    if (!localHubFile.isEmpty())
        home.write(localHubFile);
    HomeIdentityFlowFixture rig;
    if (readsFail) {
        QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
        rig.storage->failNextReads(1000);
    }
    if (!failingStep.isEmpty())
        rig.failing << failingStep;

    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    // Not the loading view forever: the login page, with nothing of the half-installed identity.
    QVERIFY(flowSignedOut(rig));
    QVERIFY(rig.guard.currentLease());
    QVERIFY(!rig.stepped(QStringLiteral("identity.me")));
}

void TestHomeIdentityFlow::aThrowingTearDownHookDoesNotStopTheSwitch()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    rig.failing << QStringLiteral("push.invalidate") << QStringLiteral("praxen.teardown")
                << QStringLiteral("routes.pop");
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    // Every later part of the tear-down still ran.
    QVERIFY(rig.stepped(QStringLiteral("im.teardown(purge)")));
    QVERIFY(!rig.steps.filter(QStringLiteral("hub.purge")).isEmpty());
    QVERIFY(!rig.identity.serviceTokens);
    QCOMPARE(rig.identity.providerContext->providerCode(), BusinessProviderCode::pellum);
    QVERIFY(rig.identity.identitySettled);
}

void TestHomeIdentityFlow::aSignOutThatCannotClearKeepsTheNextStartSignedOut_data()
{
    QTest::addColumn<bool>("storageRecovers");
    QTest::newRow("storage recovers") << true;
    QTest::newRow("storage still failing") << false;
}

void TestHomeIdentityFlow::aSignOutThatCannotClearKeepsTheNextStartSignedOut()
{
    QFETCH(bool, storageRecovers);
    const auto storage = std::make_shared<InMemorySecureStorage>();
    const QTemporaryDir dataFolder;
    {
        HomeIdentityFlowFixture rig(VandrelProviderBuildConfig::selectable(), storage, dataFolder.path());
        signInCrmFromStore(rig);
        Log::resetForTesting();
        storage->failNextRemoves(1000);
        rig.logout();

        QVERIFY(flowSignedOut(rig));
        QCOMPARE(flowLogLines(QStringLiteral("auth"),
                              QStringLiteral("provider=crm sign-out could not clear stored credentials")),
                 1);
        QVERIFY(!flowLogMentions(QStringLiteral("sess-8")));
        QCOMPARE(rig.notices.size(), 1);
        QCOMPARE(rig.notices.first().first, QStringLiteral("退出登录未能清除本机凭据，下次启动需重新登录"));
        QCOMPARE(rig.notices.first().second, 4000ms);
        QVERIFY(rig.crmStored());
    }

    // The next start: a new page over what the last one left in storage and the data folder.
    if (storageRecovers)
        storage->clearFailures();
    HomeIdentityFlowFixture next(VandrelProviderBuildConfig::selectable(), storage, dataFolder.path());
    QCOMPARE(next.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    QVERIFY(flowSignedOut(next));
    QVERIFY(!next.stepped(QStringLiteral("identity.me")));
    QCOMPARE(next.crmStored(), !storageRecovers);
    // Nor does the start after that sign in while the credentials are still there.
    QCOMPARE(next.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    QVERIFY(flowSignedOut(next));
}

void TestHomeIdentityFlow::aLaterSignInLiftsTheSignOutMark()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    rig.storage->failNextRemoves(1000);
    rig.logout();
    QVERIFY(rig.crmStored());
    rig.storage->clearFailures();
    // The sign-in completion stores a fresh session and lifts the mark.
    QVERIFY(rig.storeCrm(homeFlowCrmResult(9)));
    rig.flow->clearSignOutMarker(BusinessProviderCode::crm);
    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowAuthenticated(BusinessProviderCode::crm));
    QCOMPARE(rig.identity.me->principal.sub, QStringLiteral("staff:9"));
}

void TestHomeIdentityFlow::aFailedAssistantBindWaitsForARetry()
{
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QSignalSpy changes(rig.flow.get(), &HomeIdentityFlow::assistantBindingFailedChanged);
    rig.failing << QStringLiteral("assistant.bind");
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    // The identity is installed, but no assistant runs for it: the page shows the error view
    // instead of an endless loading view.
    QVERIFY(rig.identity.providerContext);
    QVERIFY(waitFor([&rig]() { return rig.flow->assistantBindingFailed(); }));
    QVERIFY(!rig.assistant->controller());

    rig.failing.clear();
    rig.flow->retryAssistantBinding();
    QVERIFY(!rig.flow->assistantBindingFailed());
    QVERIFY(rig.assistant->controller());
    QCOMPARE(rig.boundNamespace(), rig.identity.principalNamespace);
    QVERIFY(waitFor([&rig]() { return rig.assistant->controller() != nullptr; }));
    QVERIFY(!rig.flow->assistantBindingFailed());
    QCOMPARE(changes.count(), 2);
}

QTEST_MAIN(TestHomeIdentityFlow)
#include "tst_home_identity_flow.moc"
