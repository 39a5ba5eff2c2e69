// The home page's identity resume against a loopback identity service and real credential
// stores over in-memory secure storage; messaging, the Praxen feed and the device hub are
// recording stand-ins, so the test reads what the resume asked of each and in which order.
#include "base/errors.h"
#include "fake_http_server.h"
#include "home_identity_flow_fixture.h"
#include "in_memory_secure_storage.h"
#include "records/identity/business_sign_in.h"
#include "state/home/home_identity_resume.h"
#include "state/session/app_session_store.h"
#include "state/session/lumadeck_legacy_credential_store.h"
#include "state/session/provider_credential_scope.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using ResumeReply = FakeHttpServer::Reply;

namespace {

// Used both for the address in the stored session and for the server's reply, so the two cannot
// drift apart.
const QString kResumeIdentityPath = QStringLiteral("/quorlin/api.do");

// Builds a credential whose client id follows from the user, for example mobile-u-8 for u-8. The
// user id is what the tests vary to make it the signed-in user's or someone else's.
HubConfig resumeLegacyConfig(const QString& userId)
{
    return HubConfig{.hubUrl = QStringLiteral("wss://hub.example.test/ws"),
                     .clientId = QStringLiteral("mobile-") + userId,
                     .token = QStringLiteral("legacy-token"),
                     .userId = userId};
}

// A home page signed in with a stored CRM session whose identity service is the loopback server.
struct ResumeHomeRig {
    // Declared ahead of session, whose initialiser asks this server for its address. Members are
    // initialised in declaration order, so moving it below would use a server not yet built.
    FakeHttpServer identityService;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    ProviderRuntimeLeaseGuard guard;
    HomeIdentityMembers identity;
    StoredAppSession session{.appSession = QStringLiteral("sess-1"),
                             .identityApiUrl = identityService.url(kResumeIdentityPath).toString(),
                             .me = Me::fromJsonStrict(homeFlowMeJson(8, true))};
    QStringList trace;
    bool hubResumable = true;
    bool hubStartFails = false;
    bool diskFull = false;
    QStringList notices;
    // Runs inside the messaging teardown, before its line is recorded. It lets a test change the
    // page in the middle of a resume.
    std::function<void()> onMessagingDown;
    // Declared last and so destroyed first, while the guard, the members and the trace that its
    // callbacks point to still exist.
    std::unique_ptr<HomeIdentityResume> resume;

    ResumeHomeRig()
    {
        // The lease comes first because its credential scope holds the store the session is saved
        // in. The resume later works against that same scope.
        const ProviderRuntimeLease lease = guard.activate(
            ProviderCredentialScope::create(BusinessProviderCode::crm, storage), BusinessProviderCode::crm);
        // Built from the same session the members get, so the stored session and the one on the
        // page agree at the start. One test breaks this agreement on purpose.
        const LoginResult result =
            LoginResult::v2(session.appSession, session.identityApiUrl, session.me.toJson());
        if (!awaitTask(lease.credentialScope()->crmAppSessionStore().save(result)))
            qFatal("the app session could not be stored");
        // Must equal the epoch given to install at the end of this constructor. A test that raises
        // it makes the running resume outdated.
        identity.identityEpoch = 1;
        identity.storedSession = session;
        identity.me = session.me;
        identity.providerContext = ProviderRuntimeContext::fromOutcome(CrmBusinessLoginOutcome(result));
        identity.principalNamespace = identity.providerContext->principalNamespace();
        identity.credentialSource = CredSource::store;

        HomeIdentityResumeSources sources;
        sources.leaseGuard = &guard;
        sources.identity = &identity;
        // This page has no assistant, so the resume must get by with a null coordinator.
        sources.assistantBinding = []() -> AssistantBindingCoordinator* { return nullptr; };
        sources.teardownPraxenChatFeed = [this]() { trace << QStringLiteral("praxen down"); };
        sources.teardownMessaging = [this]() {
            if (onMessagingDown)
                onMessagingDown();
            return record(QStringLiteral("messaging down"));
        };
        sources.setupMessaging = [this]() { return record(QStringLiteral("messaging up")); };
        sources.suspendHub = [this]() { trace << QStringLiteral("hub paused"); };
        // The hub user goes into the trace, or a dash when no configuration is passed. The answer
        // decides the next step: false makes the resume start the hub anew through
        // applyHubIdentity.
        sources.resumeHub = [this](const Me&, const std::optional<HubConfig>& config,
                                   const PrincipalCacheNamespace&) {
            trace << QStringLiteral("hub resumed ") + (config ? config->userId : QStringLiteral("-"));
            return hubResumable;
        };
        sources.applyHubIdentity = [this](Me, std::optional<HubConfig> config, PrincipalCacheNamespace) {
            if (hubStartFails)
                return failHubStart();
            return record(QStringLiteral("hub started ") + (config ? config->userId : QStringLiteral("-")));
        };
        sources.showNotice = [this](const QString& text, std::chrono::milliseconds) { notices << text; };
        sources.diskFull = [this]() { return diskFull; };
        sources.popSignedInRoutes = [this]() { trace << QStringLiteral("routes popped"); };
        // Only the forbidden reason gets a line of its own, which is how the refusal rows tell a
        // 403 from other sign-outs.
        sources.clearIdentity = [this](ProviderRuntimeLease, AssistantIdentityLossReason reason) {
            return record(reason == AssistantIdentityLossReason::quorlinForbidden
                              ? QStringLiteral("signed out forbidden")
                              : QStringLiteral("signed out"));
        };
        sources.mounted = []() { return true; };
        sources.rebuild = []() {};
        resume = std::make_unique<HomeIdentityResume>(std::move(sources));
        resume->install(session, 1, *guard.currentLease());
    }

    // A QCoro task starts running when it is called, so the line is in the trace before the caller
    // awaits. The text is taken by value because a coroutine frame may outlive a reference to its
    // argument.
    QCoro::Task<> record(QString line)
    {
        trace << line;
        co_return;
    }
    QCoro::Task<> failHubStart()
    {
        trace << QStringLiteral("hub failed");
        throw StateError(QStringLiteral("cannot create offline cache folder"));
        // Never reached, but needed: without a co_ keyword the function would not be a coroutine,
        // and the exception would leave the call itself instead of being rethrown where the task
        // is awaited.
        co_return;
    }
    // Looks up the current lease on each call, so after a provider switch it would return the
    // store of the new scope.
    LumadeckLegacyCredentialStore& legacy()
    {
        return guard.currentLease()->credentialScope()->crmLegacyStore();
    }
    // Set as a fallback, so each POST to the path gets this reply and a test can run the resume
    // twice with one answer.
    void answer(const ResumeReply& reply) { identityService.setFallback("POST", kResumeIdentityPath, reply); }
    void run() { awaitTask(resume->resume()); }
};

// The envelope of a successful answer: code 0 with the identity under data. The flag says whether
// that identity has the device hub capability.
ResumeReply resumeIdentityReply(int staffId, bool lumadeck)
{
    return ResumeReply::json(200, Json{{"code", 0}, {"data", homeFlowMeJson(staffId, lumadeck)}});
}

} // namespace

class TestHomeIdentityResume : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameSubjectResumesThePausedHub();
    void aHubThatCannotResumeStartsAnew();
    void anotherUsersLegacyCredentialIsDeleted();
    void withoutTheCapabilityTheLegacyStoreIsCleared();
    void refusalsSignOut_data();
    void refusalsSignOut();
    void noNetworkLeavesItUnconfirmed();
    void aProviderSwitchDropsTheOutcome();
    void aStorageThatCannotWriteStillConfirms_data();
    void aStorageThatCannotWriteStillConfirms();
    void anotherStoredSessionLeavesItUnconfirmed();
    void aHubThatCannotStartLeavesMessagingUp();
};

void TestHomeIdentityResume::sameSubjectResumesThePausedHub()
{
    ResumeHomeRig rig;
    // Staff 8 is hub user u-8, so this legacy credential belongs to the person signed in and has
    // to survive the refresh.
    QVERIFY(awaitTask(rig.legacy().save(resumeLegacyConfig(QStringLiteral("u-8")))));
    rig.answer(resumeIdentityReply(8, true));
    rig.run();
    // The paused link resumes as it is, so nothing reconnects; the legacy credential of the same
    // user stays.
    QCOMPARE(rig.trace, (QStringList{QStringLiteral("praxen down"), QStringLiteral("messaging down"),
                                     QStringLiteral("hub paused"), QStringLiteral("hub resumed u-8"),
                                     QStringLiteral("messaging up")}));
    QCOMPARE(rig.identity.confirmedMe, rig.session.me);
    QVERIFY(!rig.identity.identityRefreshing);
    QVERIFY(rig.identity.serviceTokens);
    QVERIFY(awaitTask(rig.legacy().load()).has_value());
}

void TestHomeIdentityResume::aHubThatCannotResumeStartsAnew()
{
    ResumeHomeRig rig;
    rig.hubResumable = false;
    rig.answer(resumeIdentityReply(8, true));
    rig.run();
    // Skips the three teardown lines that open each complete run. The routes are popped between
    // the refused resume and the new start, and messaging still comes last.
    QCOMPARE(rig.trace.mid(3),
             (QStringList{QStringLiteral("hub resumed u-8"), QStringLiteral("routes popped"),
                          QStringLiteral("hub started u-8"), QStringLiteral("messaging up")}));
}

void TestHomeIdentityResume::anotherUsersLegacyCredentialIsDeleted()
{
    ResumeHomeRig rig;
    // The identity service answers for u-8, so a credential for u-99 belongs to somebody else and
    // must go although it is well formed.
    QVERIFY(awaitTask(rig.legacy().save(resumeLegacyConfig(QStringLiteral("u-99")))));
    rig.answer(resumeIdentityReply(8, true));
    rig.run();
    QVERIFY(!awaitTask(rig.legacy().load()).has_value());
    // The hub starts from the identity's own configuration, not the other user's token.
    QVERIFY(rig.trace.contains(QStringLiteral("hub resumed u-8")));
    QCOMPARE(rig.trace.last(), QStringLiteral("messaging up"));
    QVERIFY(rig.identity.confirmedMe);
}

void TestHomeIdentityResume::withoutTheCapabilityTheLegacyStoreIsCleared()
{
    ResumeHomeRig rig;
    QVERIFY(awaitTask(rig.legacy().save(resumeLegacyConfig(QStringLiteral("u-8")))));
    // The same user, now without the capability. Even a matching credential is cleared, and the
    // hub is resumed with no configuration, which the trace shows as a dash.
    rig.answer(resumeIdentityReply(8, false));
    rig.run();
    QVERIFY(awaitTask(rig.legacy().isCompletelyAbsent()));
    QVERIFY(rig.trace.contains(QStringLiteral("hub resumed -")));
}

void TestHomeIdentityResume::refusalsSignOut_data()
{
    QTest::addColumn<ResumeReply>("reply");
    QTest::addColumn<QString>("signOut");
    QTest::newRow("forbidden") << ResumeReply::empty(403) << QStringLiteral("signed out forbidden");
    QTest::newRow("unauthorized") << ResumeReply::empty(401) << QStringLiteral("signed out");
    // The request succeeds here, yet it names staff 9 while the page shows staff 8. Accepting it
    // would exchange the person under an open page, so it ends in a plain sign-out.
    QTest::newRow("another subject") << resumeIdentityReply(9, true) << QStringLiteral("signed out");
}

void TestHomeIdentityResume::refusalsSignOut()
{
    QFETCH(ResumeReply, reply);
    QFETCH(QString, signOut);
    ResumeHomeRig rig;
    rig.answer(reply);
    rig.run();
    // Each refusal arrives after the teardown, so the three opening lines are the same and the
    // sign-out is the last step. Neither the hub nor messaging comes back up.
    QCOMPARE(rig.trace, (QStringList{QStringLiteral("praxen down"), QStringLiteral("messaging down"),
                                     QStringLiteral("hub paused"), signOut}));
    QVERIFY(!rig.identity.confirmedMe);
}

void TestHomeIdentityResume::noNetworkLeavesItUnconfirmed()
{
    ResumeHomeRig rig;
    // The connection drops without any HTTP status, so there is no verdict on the session, unlike
    // the 401 and 403 rows.
    rig.answer(ResumeReply::reset());
    rig.run();
    // Messaging stays down and the hub paused; nothing retries and nobody is signed out.
    QCOMPARE(rig.trace, (QStringList{QStringLiteral("praxen down"), QStringLiteral("messaging down"),
                                     QStringLiteral("hub paused")}));
    QVERIFY(!rig.identity.confirmedMe);
    // The flag stays set because the question is still open, while the coordinator check below
    // shows that no refresh is running in the background.
    QVERIFY(rig.identity.identityRefreshing);
    QCOMPARE(rig.identity.me, rig.session.me);
    QVERIFY(!rig.resume->coordinator()->isRunning());
}

void TestHomeIdentityResume::aProviderSwitchDropsTheOutcome()
{
    ResumeHomeRig rig;
    rig.answer(resumeIdentityReply(8, true));
    // The user switches provider while the refresh is on its way.
    rig.onMessagingDown = [&rig]() {
        rig.guard.activate(ProviderCredentialScope::create(BusinessProviderCode::crm, rig.storage),
                           BusinessProviderCode::crm);
        ++rig.identity.identityEpoch;
    };
    rig.run();
    // The trace ends before the hub is paused: the resume checks that it is still current after
    // awaiting the messaging teardown, and leaves the hub to whoever took over.
    QCOMPARE(rig.trace, (QStringList{QStringLiteral("praxen down"), QStringLiteral("messaging down")}));
    QVERIFY(!rig.identity.confirmedMe);
    QVERIFY(!rig.identity.serviceTokens);
}

// A keyring on a full disk cannot write the refreshed identity. The stored session is still this
// one, so the identity is confirmed all the same and messaging comes up; a full disk is told once.
void TestHomeIdentityResume::aStorageThatCannotWriteStillConfirms_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("the disk is full") << true << QStringList{HomeIdentityResume::kDiskFullNotice};
    QTest::newRow("the keyring refused otherwise") << false << QStringList{};
}

void TestHomeIdentityResume::aStorageThatCannotWriteStillConfirms()
{
    QFETCH(bool, diskFull);
    QFETCH(QStringList, notices);
    ResumeHomeRig rig;
    rig.diskFull = diskFull;
    rig.answer(resumeIdentityReply(8, true));
    // Set after the constructor has saved the session, so the stored copy remains the one on the
    // page. The count is large enough to cover both runs.
    rig.storage->failNextWrites(1000);
    rig.run();
    QCOMPARE(rig.trace, (QStringList{QStringLiteral("praxen down"), QStringLiteral("messaging down"),
                                     QStringLiteral("hub paused"), QStringLiteral("hub resumed u-8"),
                                     QStringLiteral("messaging up")}));
    QCOMPARE(rig.identity.confirmedMe, rig.session.me);
    QVERIFY(!rig.identity.identityRefreshing);
    QCOMPARE(rig.notices, notices);

    // The next refresh of the run fails to write again; the user was told already.
    rig.run();
    QCOMPARE(rig.trace.last(), QStringLiteral("messaging up"));
    QCOMPARE(rig.notices, notices);
}

// Another session stored meanwhile (a sign-in elsewhere in the program): the refresh is not this
// session's to confirm.
void TestHomeIdentityResume::anotherStoredSessionLeavesItUnconfirmed()
{
    ResumeHomeRig rig;
    rig.answer(resumeIdentityReply(8, true));
    // Address and identity are the same as on the page and only the session value differs, sess-2
    // against sess-1. Comparing just the person would miss the change.
    const LoginResult other =
        LoginResult::v2(QStringLiteral("sess-2"), rig.session.identityApiUrl, rig.session.me.toJson());
    QVERIFY(awaitTask(rig.guard.currentLease()->credentialScope()->crmAppSessionStore().save(other)));
    rig.run();
    // The service answered with success for the right staff member, yet nothing resumes and nobody
    // is signed out, since the stored session now belongs to another sign-in.
    QCOMPARE(rig.trace, (QStringList{QStringLiteral("praxen down"), QStringLiteral("messaging down"),
                                     QStringLiteral("hub paused")}));
    QVERIFY(!rig.identity.confirmedMe);
    QVERIFY(rig.notices.isEmpty());
}

// The device hub cannot start (its cache folder cannot be made on a full disk): the identity is
// confirmed and messaging comes up without it.
void TestHomeIdentityResume::aHubThatCannotStartLeavesMessagingUp()
{
    ResumeHomeRig rig;
    // A hub that could resume would never reach applyHubIdentity, so the resume has to be refused
    // first for the scripted start failure to happen.
    rig.hubResumable = false;
    rig.hubStartFails = true;
    rig.answer(resumeIdentityReply(8, true));
    rig.run();
    // The exception from the hub start is contained in the resume: messaging up still follows the
    // failure, and run returns normally instead of rethrowing it.
    QCOMPARE(rig.trace.mid(3),
             (QStringList{QStringLiteral("hub resumed u-8"), QStringLiteral("routes popped"),
                          QStringLiteral("hub failed"), QStringLiteral("messaging up")}));
    QCOMPARE(rig.identity.confirmedMe, rig.session.me);
}

QTEST_MAIN(TestHomeIdentityResume)
#include "tst_home_identity_resume.moc"
