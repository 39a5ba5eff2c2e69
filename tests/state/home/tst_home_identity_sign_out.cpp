// Signing out of the home page and switching providers against recording fakes of the rest of
// the page and real credential stores: what each step tears down, in which order, what it
// leaves stored, and what a sign-out that cannot clear leaves for the next start.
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

// Matched as a part of a line, since flowLogLines looks for it with contains; whatever the logger
// puts before or after it does not matter.
const QString kFlowReaderFalseLine = QStringLiteral("platform=linux action=clear result=false");

// Counts the pending log lines that hold both the tag and the text. A count rather than a yes or
// no lets a test demand that something was logged exactly once since the last reset.
int flowLogLines(const QString& tag, const QString& text)
{
    const QStringList lines = Log::pendingLinesForTesting();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.contains(tag) && line.contains(text); }));
}

// Looks under every tag, which suits the negative check that a text was logged nowhere.
bool flowLogMentions(const QString& text)
{
    const QStringList lines = Log::pendingLinesForTesting();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

// The CRM identity of staff 8 restored from storage and confirmed by the identity service.
void signInCrmFromStore(HomeIdentityFlowFixture& rig)
{
    // qFatal and not QVERIFY: a failed QVERIFY returns just from the function it stands in, so the
    // test would carry on with nobody signed in.
    if (!rig.storeCrm(homeFlowCrmResult(8)))
        qFatal("the CRM session could not be stored");
    if (rig.resolve(BusinessProviderCode::crm) != flowAuthenticated(BusinessProviderCode::crm))
        qFatal("the stored CRM session did not install");
    // Signing in records steps and storage operations of its own. Both records are emptied so that
    // a test can compare the whole list of steps with what the sign-out or switch did.
    rig.forgetSteps();
    rig.storage->clearOperations();
}

} // namespace

class TestHomeIdentitySignOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so the log lines one row
    // leaves pending are not counted in the next.
    void init() { Log::resetForTesting(); }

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
    void aThrowingTearDownHookDoesNotStopTheSwitch();
    void aSignOutThatCannotClearKeepsTheNextStartSignedOut_data();
    void aSignOutThatCannotClearKeepsTheNextStartSignedOut();
    void aLaterSignInLiftsTheSignOutMark();

    // A free UI thread.
    void aSignOutLeavesTheUiThreadFree_data();
    void aSignOutLeavesTheUiThreadFree();
    void aSwitchLeavesTheUiThreadFree();
};

// Two tear-down steps are held and released one at a time, which shows what the sign-out waits
// for: messaging before it removes credentials, and the hub purge before it finishes.
void TestHomeIdentitySignOut::crmSignOutTearsDownBeforeClearing()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    // A legacy session is stored beside the current one so that the check for a completely absent
    // legacy store has something to prove.
    QVERIFY(rig.storeLegacy(homeFlowHubConfig(QStringLiteral("u-8"))));
    // Storing the legacy session came after the helper had emptied the record, so it is emptied
    // again before removals are looked for.
    rig.storage->clearOperations();
    // Built while the identity is still there; the step carries the subject of the signed-in
    // principal, which the sign-out takes away.
    const QString purge =
        QStringLiteral("hub.purge(") + rig.identity.principalNamespace->subject() + QLatin1Char(')');
    // The sign-out raises the epoch by one before it reaches the push step, so from epoch 3 the
    // expected step would be push.invalidate(4).
    const qint64 epoch = rig.identity.identityEpoch;
    const auto messaging = rig.hold(QStringLiteral("im.teardown(keep)"));
    const auto hub = rig.hold(purge);

    // Started without waiting for its end, as it cannot end while the two steps are held.
    auto signOut = HomeIdentityFlowFixture::start(rig.flow->logout());
    QVERIFY(waitFor([&] { return rig.stepped(QStringLiteral("routes.pop")); }));
    // The held purge and messaging steps are in the list, and so are the steps after them: a step
    // is recorded when it begins, and the tear-down goes on to routes.pop without waiting for
    // either.
    QCOMPARE(rig.steps,
             (QStringList{QStringLiteral("dialog.signOut(store)"),
                          QStringLiteral("push.invalidate(") + QString::number(epoch + 1) + QLatin1Char(')'),
                          QStringLiteral("reader.clear"), purge, QStringLiteral("praxen.teardown"),
                          QStringLiteral("im.teardown(keep)"), QStringLiteral("routes.pop")}));
    // The page has already lost its identity here, although messaging and the hub are still busy
    // and the credentials are still stored.
    QVERIFY(!rig.identity.providerContext);
    QVERIFY(!rig.identity.identitySettled);
    QVERIFY(!rig.boundNamespace());
    // Nothing is removed while messaging still runs on the session.
    drainEvents();
    QVERIFY(!flowRemovedAnything(*rig.storage));

    messaging->open();
    // Messaging alone was released, so the removal of credentials does not depend on the hub
    // purge, which is still held.
    QVERIFY(waitFor([&] { return flowRemovedAnything(*rig.storage); }));
    // The sign-out as a whole does wait for the purge: it is done only after the hub is released
    // too.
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
    // The sign-in is turned down without a question to the identity service, as there is no stored
    // session left to confirm.
    QVERIFY(!rig.stepped(QStringLiteral("identity.me")));
}

// Both providers have a stored session here, so a sign-out that cleared too much would show in the
// CRM one.
void TestHomeIdentitySignOut::pellumSignOutRemovesOnlyItsSession()
{
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    rig.forgetSteps();
    // Built before the sign-out, while the epoch is still the old one.
    const QString push = QStringLiteral("push.invalidate(%1)").arg(rig.identity.identityEpoch + 1);

    rig.logout();
    // The hub purge, the praxen tear-down and the messaging tear-down are absent: leaving a Pellum
    // identity does not run them, while leaving a CRM one does.
    QCOMPARE(rig.steps, (QStringList{QStringLiteral("dialog.signOut(store)"), push,
                                     QStringLiteral("reader.clear"), QStringLiteral("routes.pop")}));
    QVERIFY(flowSignedOut(rig));
    QVERIFY(!rig.pellumStored());
    QVERIFY(rig.crmStored());
    // Only a CRM sign-out keeps the developer's credentials from signing in again.
    QVERIFY(!rig.identity.externalCredentialsSuppressed);
    // Signing out ends the session but not the choice of provider.
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::pellum));
}

void TestHomeIdentitySignOut::cancellingTheDialogChangesNothing()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    rig.signOutConfirmed = false;
    // A copy of the lease from before the dialog. That it is still current afterwards shows that
    // the runtime was not replaced, not even by an equal one.
    const ProviderRuntimeLease lease = *rig.guard.currentLease();
    const qint64 epoch = rig.identity.identityEpoch;
    rig.logout();
    // The dialog is the first step of a sign-out, and nothing may be torn down before it is
    // confirmed.
    QCOMPARE(rig.steps, QStringList{QStringLiteral("dialog.signOut(store)")});
    QVERIFY(rig.guard.isCurrent(lease));
    QCOMPARE(rig.identity.identityEpoch, epoch);
    QVERIFY(rig.identity.providerContext);
    QVERIFY(rig.identity.confirmedMe);
    QVERIFY(rig.boundNamespace());
    QVERIFY(rig.crmStored());
    QVERIFY(!rig.identity.externalCredentialsSuppressed);
}

void TestHomeIdentitySignOut::theGarmentTabResetsItsSignInFirst()
{
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    rig.forgetSteps();
    rig.loginTab = LoginBusinessTab::garment;
    const QString push = QStringLiteral("push.invalidate(%1)").arg(rig.identity.identityEpoch + 1);
    rig.logout();
    // Just the first three steps are compared, as they hold the order that matters here: the reset
    // comes after the confirmation and before the push registration is invalidated.
    QCOMPARE(rig.steps.mid(0, 3),
             (QStringList{QStringLiteral("dialog.signOut(store)"), QStringLiteral("garment.reset"), push}));
    QVERIFY(flowSignedOut(rig));
}

void TestHomeIdentitySignOut::aStaleSignOutStops()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    // Stored before the sign-out starts, so that the switch in the middle of it finds a session
    // and ends authenticated.
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    // Holding messaging stops the sign-out just before it clears credentials, the point at which a
    // newer identity must be noticed.
    const auto messaging = rig.hold(QStringLiteral("im.teardown(keep)"));
    auto signOut = HomeIdentityFlowFixture::start(rig.flow->logout());
    QVERIFY(waitFor([&] { return rig.stepped(QStringLiteral("routes.pop")); }));

    // The user picks Pellum while the CRM sign-out waits for messaging.
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    messaging->open();
    QVERIFY(waitFor([&] { return signOut->done; }));
    // Being overtaken is an ordinary end for a sign-out, not an error.
    QVERIFY(!signOut->error);
    // The stale sign-out neither cleared the credentials nor undid the newer identity.
    QVERIFY(rig.crmStored());
    QVERIFY(rig.identity.identitySettled);
    QCOMPARE(rig.identity.providerContext->providerCode(), BusinessProviderCode::pellum);
    QCOMPARE(rig.identity.credentialSource, std::optional(CredSource::store));
    QVERIFY(rig.boundNamespace());
}

// A switch differs from a sign-out in three ways seen here: no dialog is asked, messaging is torn
// down with purge instead of keep, and the stored CRM session stays.
void TestHomeIdentitySignOut::aSwitchFromCrmPurgesLocalDataButKeepsCredentials()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    const QString oldNamespace = rig.identity.principalNamespace->subject();
    const qint64 epoch = rig.identity.identityEpoch;
    // Checked first so that the later check for missing service tokens means they were dropped,
    // not that they were never there.
    QVERIFY(rig.identity.serviceTokens);

    // No Pellum session is stored, so the switch ends signed out; the old identity is torn down
    // all the same and Pellum stays selected.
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

// An empty answer makes the reader's clear fail with an exception. Its row matches the line up to
// "exception=", leaving the exception's own text open.
void TestHomeIdentitySignOut::aReaderThatDoesNotClearIsLogged_data()
{
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<QString>("line");
    QTest::newRow("false") << std::optional<bool>(false) << kFlowReaderFalseLine;
    QTest::newRow("failure") << std::optional<bool>()
                             << QStringLiteral("platform=linux action=clear exception=");
}

void TestHomeIdentitySignOut::aReaderThatDoesNotClearIsLogged()
{
    QFETCH(std::optional<bool>, answer);
    QFETCH(QString, line);
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    // Drops what the sign-in logged, so that the count of one concerns the sign-out.
    Log::resetForTesting();
    rig.readerClears = answer;
    rig.logout();
    QCOMPARE(flowLogLines(QStringLiteral("desktop_large_text_reader"), line), 1);
    QVERIFY(flowSignedOut(rig));
    QVERIFY(!rig.crmStored());
}

void TestHomeIdentitySignOut::aThrowingTearDownHookDoesNotStopTheSwitch()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    QVERIFY(rig.storePellum(homeFlowPellumSession()));
    // The first, a middle and the last hook of the tear-down throw, so the steps between them show
    // whether it carries on.
    rig.failing << QStringLiteral("push.invalidate") << QStringLiteral("praxen.teardown")
                << QStringLiteral("routes.pop");
    QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
    // Every later part of the tear-down still ran.
    QVERIFY(rig.stepped(QStringLiteral("im.teardown(purge)")));
    // Searched by a part of the name, as the recorded step also carries the subject in brackets.
    QVERIFY(!rig.steps.filter(QStringLiteral("hub.purge")).isEmpty());
    QVERIFY(!rig.identity.serviceTokens);
    QCOMPARE(rig.identity.providerContext->providerCode(), BusinessProviderCode::pellum);
    QVERIFY(rig.identity.identitySettled);
}

void TestHomeIdentitySignOut::aSignOutThatCannotClearKeepsTheNextStartSignedOut_data()
{
    QTest::addColumn<bool>("storageRecovers");
    QTest::newRow("storage recovers") << true;
    QTest::newRow("storage still failing") << false;
}

// Two pages follow each other over one storage and one data folder, as two runs of the program
// would. Both are made outside the inner block so that they outlive the first page.
void TestHomeIdentitySignOut::aSignOutThatCannotClearKeepsTheNextStartSignedOut()
{
    QFETCH(bool, storageRecovers);
    const auto storage = std::make_shared<InMemorySecureStorage>();
    const QTemporaryDir dataFolder;
    {
        HomeIdentityFlowFixture rig(VandrelProviderBuildConfig::selectable(), storage, dataFolder.path());
        signInCrmFromStore(rig);
        Log::resetForTesting();
        // The count has to outlast the sign-out and, in the row without recovery, both sign-in
        // attempts of the next page as well.
        storage->failNextRemoves(1000);
        rig.logout();

        // The page is signed out even though the credentials could not be removed; the failure
        // shows in the log and in a notice.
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
    // The next start tries the removal again: with a recovered storage the session is gone, with a
    // failing one it is still stored, and the start is signed out in both cases.
    QCOMPARE(next.crmStored(), !storageRecovers);
    // Nor does the start after that sign in while the credentials are still there.
    QCOMPARE(next.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    QVERIFY(flowSignedOut(next));
}

void TestHomeIdentitySignOut::aLaterSignInLiftsTheSignOutMark()
{
    HomeIdentityFlowFixture rig;
    signInCrmFromStore(rig);
    // Makes the sign-out leave both its mark and the old session of staff 8 behind.
    rig.storage->failNextRemoves(1000);
    rig.logout();
    QVERIFY(rig.crmStored());
    rig.storage->clearFailures();
    // The sign-in completion stores a fresh session and lifts the mark.
    QVERIFY(rig.storeCrm(homeFlowCrmResult(9)));
    // Called directly here, after the fresh session is stored. With the mark still set, the next
    // resolve would end signed out despite that session.
    rig.flow->clearSignOutMarker(BusinessProviderCode::crm);
    QCOMPARE(rig.resolve(BusinessProviderCode::crm), flowAuthenticated(BusinessProviderCode::crm));
    // Staff 9 and not 8: the fresh session signed in, not the one the failed sign-out had left.
    QCOMPARE(rig.identity.me->principal.sub, QStringLiteral("staff:9"));
}

void TestHomeIdentitySignOut::aSignOutLeavesTheUiThreadFree_data()
{
    QTest::addColumn<bool>("storageClears");
    QTest::newRow("credentials cleared") << true;
    // The sign-out writes its mark to disk.
    QTest::newRow("credentials not cleared") << false;
}

void TestHomeIdentitySignOut::aSignOutLeavesTheUiThreadFree()
{
    QFETCH(bool, storageClears);
    // The window is open around the sign-out alone, so that setting up the page and checking the
    // result do not count against the UI thread.
    VERIFY_UI_THREAD_STAYS_FREE([storageClears](UiThreadWindow& window) {
        const QTemporaryDir dataFolder;
        const auto storage = std::make_shared<InMemorySecureStorage>();
        {
            HomeIdentityFlowFixture rig(VandrelProviderBuildConfig::selectable(), storage, dataFolder.path());
            signInCrmFromStore(rig);
            if (!storageClears)
                storage->failNextRemoves(1000);
            window.open();
            rig.logout();
            window.close();
            QVERIFY(flowSignedOut(rig));
            QCOMPARE(rig.crmStored(), !storageClears);
        }
        // The next start finds the mark where the sign-out could not clear.
        storage->clearFailures();
        HomeIdentityFlowFixture next(VandrelProviderBuildConfig::selectable(), storage, dataFolder.path());
        // Both rows end signed out for different reasons: in one no session is left, in the other
        // the mark rules out the session that is.
        QCOMPARE(next.resolve(BusinessProviderCode::crm), flowUnauthenticated(BusinessProviderCode::crm));
    });
}

// From the CRM identity to the stored Pellum one, whose last run left a long assistant history.
void TestHomeIdentitySignOut::aSwitchLeavesTheUiThreadFree()
{
    VERIFY_UI_THREAD_STAYS_FREE([](UiThreadWindow& window) {
        HomeIdentityFlowFixture rig;
        signInCrmFromStore(rig);
        QVERIFY(rig.storePellum(homeFlowPellumSession()));
        const PrincipalCacheNamespace pellum = PrincipalCacheNamespace::forProvider(
            BusinessProviderCode::pellum, QStringLiteral("pellum-user:42"));
        // Written before the window opens; what is watched is the reading of the long history, not
        // its making.
        QVERIFY(rig.storeLargeHistory(pellum));

        window.open();
        QCOMPARE(rig.resolve(BusinessProviderCode::pellum), flowAuthenticated(BusinessProviderCode::pellum));
        // Inside the window on purpose, since the history may still be loading when the identity
        // has already been resolved.
        QVERIFY(rig.assistantHistoryLoaded());
        window.close();
        QCOMPARE(rig.boundNamespace(), std::optional(pellum));
        // The current conversation comes from the stored history, which shows that the history was
        // really taken over and not just skipped quickly.
        QCOMPARE(rig.assistant->controller()->currentConversationId(), QStringLiteral("c_bulk_000"));
        QVERIFY(rig.stepped(QStringLiteral("im.teardown(purge)")));
    });
}

QTEST_MAIN(TestHomeIdentitySignOut)
#include "tst_home_identity_sign_out.moc"
