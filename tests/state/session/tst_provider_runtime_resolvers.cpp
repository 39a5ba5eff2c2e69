/*
 * Checks how the crm, pellum and dovetta resolvers turn what is stored under a lease into an
 * authenticated, unauthenticated or stale result. The tests seed an in-memory storage, activate a
 * scope over it in a guard, and run a resolver with that lease and a callback that says whether
 * the lease is still current. The describe() overloads reduce each result to a short text that the
 * data tables can hold. The last tests use a fake clock so that a lease can be superseded while
 * its load is in flight.
 */
#include "state/session/provider_runtime_resolvers.h"

#include "base/errors.h"
#include "records/identity/stored_login.h"
#include "state/session/provider_credential_scope.h"

#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

const QString kResolverPellumUrl = QStringLiteral("https://pellum.example.com/pellum/");
// These have to equal the prefixes of the CRM scope's stores, since seedCrm() writes to the
// storage directly and not through the stores.
const QString kSessionPrefix = QStringLiteral("vandrel:session:crm:");
const QString kLegacyPrefix = QStringLiteral("vandrel:legacy:crm:");

Me staffMe()
{
    return Me::fromJsonStrict(
        Json{{"principal", {{"sub", "staff:8"}, {"principal_type", "staff"}, {"staff_id", 8}}},
             {"roles", Json::array({"staff"})},
             {"capabilities", {{"im", true}, {"lumadeck", false}}}});
}

PellumBusinessSession pellumSession(const QString& userId)
{
    // The user id is also worked into the session id, so sessions for 1 and 2 differ and resolve
    // to pellum-user:1 and pellum-user:2.
    return PellumBusinessSession::create(QStringLiteral("sess-") + userId, userId, QStringLiteral("王五"), 3,
                                         std::nullopt, {kResolverPellumUrl}, kResolverPellumUrl);
}

DovettaBusinessSession dovettaSession()
{
    return DovettaBusinessSession::create(
        QStringLiteral("shop-7"), QStringLiteral("https://diary.example.com"),
        QStringLiteral("https://erp.example.com"), QStringLiteral("sess-1"), QStringLiteral("sim-1"));
}

// Secure storage holding what the named case left behind.
void seedCrm(InMemorySecureStorage& storage, const QString& stored)
{
    // v2 gets all three session entries, while partial stops after app_session, which leaves an
    // identity that is there but incomplete. legacy writes only the hub credential, and a name
    // such as none matches no branch and leaves the storage empty.
    if (stored == QLatin1String("v2") || stored == QLatin1String("partial"))
        storage.setValue(kSessionPrefix + QStringLiteral("app_session"), QStringLiteral("sess-1"));
    if (stored == QLatin1String("v2")) {
        storage.setValue(kSessionPrefix + QStringLiteral("identity_api_url"),
                         QStringLiteral("https://id.example.com/quorlin/api.do"));
        storage.setValue(kSessionPrefix + QStringLiteral("me_json"), storedMeJsonText(staffMe()));
    }
    if (stored == QLatin1String("legacy")) {
        storage.setValue(kLegacyPrefix + QStringLiteral("hub_url"),
                         QStringLiteral("wss://hub.example.com/ws"));
        storage.setValue(kLegacyPrefix + QStringLiteral("client_id"), QStringLiteral("cid"));
        storage.setValue(kLegacyPrefix + QStringLiteral("user_id"), QStringLiteral("lu-7"));
        storage.setValue(kLegacyPrefix + QStringLiteral("token"), QStringLiteral("t-7"));
    }
}

QString describe(const CrmProviderRuntimeResolution& resolution)
{
    // get_if gives null for the alternatives not held, so the checks can follow one another. What
    // is neither authenticated nor unauthenticated ends as stale, so another alternative added to
    // the variant would need its own branch here.
    if (const auto* signedIn = std::get_if<CrmProviderRuntimeAuthenticated>(&resolution))
        return QStringLiteral("authenticated %1 %2 %3")
            .arg(credSourceName(signedIn->source),
                 signedIn->loginResult.isV2() ? QStringLiteral("v2") : QStringLiteral("legacy"),
                 signedIn->loginResult.me.principal.sub);
    if (const auto* signedOut = std::get_if<CrmProviderRuntimeUnauthenticated>(&resolution))
        return signedOut->storedIdentityInvalid ? QStringLiteral("unauthenticated invalid")
                                                : QStringLiteral("unauthenticated");
    return QStringLiteral("stale");
}

QString describe(const PellumProviderRuntimeResolution& resolution)
{
    if (const auto* signedIn = std::get_if<PellumProviderRuntimeAuthenticated>(&resolution))
        return QStringLiteral("authenticated ") + signedIn->outcome.stableSubject();
    if (const auto* signedOut = std::get_if<PellumProviderRuntimeUnauthenticated>(&resolution))
        return signedOut->storedSessionInvalid ? QStringLiteral("unauthenticated invalid")
                                               : QStringLiteral("unauthenticated");
    return QStringLiteral("stale");
}

QString describe(const DovettaProviderRuntimeResolution& resolution)
{
    if (const auto* signedIn = std::get_if<DovettaProviderRuntimeAuthenticated>(&resolution))
        return QStringLiteral("authenticated ") + signedIn->outcome.stableSubject();
    if (const auto* signedOut = std::get_if<DovettaProviderRuntimeUnauthenticated>(&resolution))
        return signedOut->storedSessionInvalid ? QStringLiteral("unauthenticated invalid")
                                               : QStringLiteral("unauthenticated");
    return QStringLiteral("stale");
}

// The resolution of the named resolver, described; a resolver that fails gives its error.
QString resolveNamed(const QString& resolver, LeaseCurrencyTest isCurrent, const ProviderRuntimeLease& lease)
{
    // ArgumentError is caught whether the resolver throws when called or when its task is awaited,
    // since both happen inside the try. Other exceptions pass through and fail the test. A name
    // other than crm or pellum goes to the dovetta resolver.
    try {
        // The true lets the CRM resolver fall back to the local hub file; the test that varies
        // this flag calls the resolver directly.
        if (resolver == QLatin1String("crm"))
            return describe(awaitTask(resolveCrmProviderRuntime(true, std::move(isCurrent), lease)));
        if (resolver == QLatin1String("pellum"))
            return describe(awaitTask(resolvePellumProviderRuntime(std::move(isCurrent), lease)));
        return describe(awaitTask(resolveDovettaProviderRuntime(std::move(isCurrent), lease)));
    } catch (const ArgumentError& error) {
        return error.toString();
    }
}

} // namespace

class TestProviderRuntimeResolvers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void crmRestoresStoredOrLocalCredentials_data();
    void crmRestoresStoredOrLocalCredentials();
    void sessionResolversFollowTheLoadStatus_data();
    void sessionResolversFollowTheLoadStatus();
    void resolversRefuseAnotherProvidersLease_data();
    void resolversRefuseAnotherProvidersLease();
    void aStaleLeaseReadsNothing_data();
    void aStaleLeaseReadsNothing();
    void aLeaseSupersededDuringTheLoadIsStale();
    void theEarlierOfTwoActivationsIsDropped_data();
    void theEarlierOfTwoActivationsIsDropped();

private:
    void writeLocalHubFile(bool present);

    QTemporaryDir m_home;
};

void TestProviderRuntimeResolvers::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The local hub configuration is read from $HOME; this test's home is its own.
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

void TestProviderRuntimeResolvers::cleanup()
{
    // m_home is shared by all tests, so a hub file left by one row could be picked up as a
    // fallback in a later one.
    writeLocalHubFile(false);
    drainEvents();
}

void TestProviderRuntimeResolvers::writeLocalHubFile(bool present)
{
    const QString path = HubConfig::localFilePath(m_home.path());
    // Removing first gives the same result whatever was there before; a missing file only makes
    // remove() return false, which is ignored.
    QFile::remove(path);
    if (!present)
        return;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"hub_url":"wss://hub.example.com/ws","client_id":"cid","token":"t-local","user_id":"lu-local"})");
    // Closing flushes the text before a resolver reads the file. As it holds a token, the rights
    // are then cut down to read and write for the owner, 0600 on Unix.
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestProviderRuntimeResolvers::crmRestoresStoredOrLocalCredentials_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("localFile");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QString>("expected");
    // The local file is present in this row and the next two, yet the stored credential decides.
    // The source word in the text, store or local, tells which of the two was used.
    QTest::newRow("stored app session") << "v2" << true << true << "authenticated store v2 staff:8";
    QTest::newRow("stored hub credential only")
        << "legacy" << true << true << "authenticated store legacy lu-7";
    // A broken entry has to be reported and not papered over: falling back to the file would sign
    // in lu-local while the stored identity is damaged.
    QTest::newRow("broken stored identity beats the local file")
        << "partial" << true << true << "unauthenticated invalid";
    QTest::newRow("nothing stored, local file")
        << "none" << true << true << "authenticated local legacy lu-local";
    // It differs from the row before only in the fallback flag, so the flag alone keeps the file
    // from being used.
    QTest::newRow("after a sign-out the local file is not used")
        << "none" << true << false << "unauthenticated";
    QTest::newRow("nothing at all") << "none" << false << true << "unauthenticated";
}

void TestProviderRuntimeResolvers::crmRestoresStoredOrLocalCredentials()
{
    QFETCH(QString, stored);
    QFETCH(bool, localFile);
    QFETCH(bool, fallback);
    QFETCH(QString, expected);
    writeLocalHubFile(localFile);
    auto storage = std::make_shared<InMemorySecureStorage>();
    seedCrm(*storage, stored);
    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease lease = guard.activate(
        ProviderCredentialScope::create(BusinessProviderCode::crm, storage), BusinessProviderCode::crm);
    // The callback holds the guard by reference and its own copy of the lease. It asks the guard
    // each time, so it turns false as soon as another lease takes over.
    const CrmProviderRuntimeResolution resolution = awaitTask(resolveCrmProviderRuntime(
        fallback, [&guard, lease] { return guard.isCurrent(lease); }, lease));
    QCOMPARE(describe(resolution), expected);
    if (const auto* signedIn = std::get_if<CrmProviderRuntimeAuthenticated>(&resolution)) {
        // What was restored becomes the active identity under the same lease.
        const std::optional<ProviderRuntimeContext> context =
            guard.acceptOutcome(lease, CrmBusinessLoginOutcome(signedIn->loginResult));
        QVERIFY(context);
        // The subject carries :legacy-hub: exactly when the login is not v2, which keeps
        // identities from the old hub credential apart from app session ones.
        QCOMPARE(context->principalNamespace().subject().contains(QLatin1String(":legacy-hub:")),
                 !signedIn->loginResult.isV2());
    }
}

void TestProviderRuntimeResolvers::sessionResolversFollowTheLoadStatus_data()
{
    QTest::addColumn<QString>("resolver");
    QTest::addColumn<QString>("stored"); // "", "valid" or "garbage"
    QTest::addColumn<QString>("expected");
    QTest::newRow("pellum stored") << "pellum"
                                   << "valid"
                                   << "authenticated pellum-user:42";
    QTest::newRow("pellum unreadable") << "pellum"
                                       << "garbage"
                                       << "unauthenticated invalid";
    QTest::newRow("pellum nothing") << "pellum"
                                    << ""
                                    << "unauthenticated";
    QTest::newRow("dovetta stored") << "dovetta"
                                    << "valid"
                                    << "authenticated erp-account:https://erp.example.com:shop-7";
    QTest::newRow("dovetta unreadable") << "dovetta"
                                        << "garbage"
                                        << "unauthenticated invalid";
    QTest::newRow("dovetta nothing") << "dovetta"
                                     << ""
                                     << "unauthenticated";
}

void TestProviderRuntimeResolvers::sessionResolversFollowTheLoadStatus()
{
    QFETCH(QString, resolver);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    auto storage = std::make_shared<InMemorySecureStorage>();
    const bool pellum = resolver == QLatin1String("pellum");
    const QString key = pellum ? PellumSessionStore::kStorageKey : DovettaSessionStore::storageKey();
    if (stored == QLatin1String("valid"))
        storage->setValue(key, pellum ? pellumSessionRecordText(pellumSession(QStringLiteral("42")))
                                      : dovettaSessionRecordText(dovettaSession()));
    else if (stored == QLatin1String("garbage"))
        storage->setValue(key, QStringLiteral("{\"version\":1}"));
    // The other provider's entry is there too and must not be what is restored.
    storage->setValue(pellum ? DovettaSessionStore::storageKey() : PellumSessionStore::kStorageKey,
                      QStringLiteral("{}"));
    // The resolver name doubles as the provider's wire code here, so the lease belongs to the
    // resolver's own provider and the provider check does not interfere.
    const BusinessProviderCode code = *businessProviderFromWire(resolver);
    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease lease = guard.activate(ProviderCredentialScope::create(code, storage), code);
    QCOMPARE(resolveNamed(
                 resolver, [&guard, lease] { return guard.isCurrent(lease); }, lease),
             expected);
}

void TestProviderRuntimeResolvers::resolversRefuseAnotherProvidersLease_data()
{
    QTest::addColumn<QString>("resolver");
    QTest::addColumn<QString>("lease");
    QTest::addColumn<QString>("expected");
    QTest::newRow("crm with pellum") << "crm"
                                     << "pellum"
                                     << "Invalid argument (lease.providerCode): must be CRM";
    QTest::newRow("crm with dovetta") << "crm"
                                      << "dovetta"
                                      << "Invalid argument (lease.providerCode): must be CRM";
    QTest::newRow("pellum with crm") << "pellum"
                                     << "crm"
                                     << "Invalid argument (lease.providerCode): must be pellum";
    QTest::newRow("pellum with dovetta") << "pellum"
                                         << "dovetta"
                                         << "Invalid argument (lease.providerCode): must be pellum";
    QTest::newRow("dovetta with crm") << "dovetta"
                                      << "crm"
                                      << "Invalid argument (lease.providerCode): must be dovetta";
    QTest::newRow("dovetta with pellum") << "dovetta"
                                         << "pellum"
                                         << "Invalid argument (lease.providerCode): must be dovetta";
}

void TestProviderRuntimeResolvers::resolversRefuseAnotherProvidersLease()
{
    QFETCH(QString, resolver);
    QFETCH(QString, lease);
    QFETCH(QString, expected);
    auto storage = std::make_shared<InMemorySecureStorage>();
    const BusinessProviderCode code = *businessProviderFromWire(lease);
    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease active = guard.activate(ProviderCredentialScope::create(code, storage), code);
    // The callback says current at all times, so the refusal can come only from the provider
    // check. The empty log then shows that this check runs before any read.
    QCOMPARE(resolveNamed(
                 resolver, [] { return true; }, active),
             expected);
    QVERIFY(storage->operations().isEmpty());
}

void TestProviderRuntimeResolvers::aStaleLeaseReadsNothing_data()
{
    QTest::addColumn<QString>("resolver");
    QTest::newRow("crm") << "crm";
    QTest::newRow("pellum") << "pellum";
    QTest::newRow("dovetta") << "dovetta";
}

void TestProviderRuntimeResolvers::aStaleLeaseReadsNothing()
{
    QFETCH(QString, resolver);
    auto storage = std::make_shared<InMemorySecureStorage>();
    seedCrm(*storage, QStringLiteral("v2"));
    const BusinessProviderCode code = *businessProviderFromWire(resolver);
    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease stale = guard.activate(ProviderCredentialScope::create(code, storage), code);
    // A second activation for the same provider raises the epoch from 1 to 2, and the first lease
    // is stale before the resolver starts.
    guard.activate(ProviderCredentialScope::create(code, storage), code);
    QCOMPARE(resolveNamed(
                 resolver, [&guard, stale] { return guard.isCurrent(stale); }, stale),
             QStringLiteral("stale"));
    // The result alone would not show whether the storage was read and the answer thrown away; the
    // empty log proves that the lease is checked first.
    QVERIFY(storage->operations().isEmpty());
}

void TestProviderRuntimeResolvers::aLeaseSupersededDuringTheLoadIsStale()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    // The storage and the local file both hold usable credentials, so stale can only come from the
    // lease and not from a lack of something to restore.
    writeLocalHubFile(true);
    auto storage = std::make_shared<InMemorySecureStorage>();
    seedCrm(*storage, QStringLiteral("v2"));
    storage->setDelay(10ms);
    ProviderRuntimeLeaseGuard guard;
    const auto scope = ProviderCredentialScope::create(BusinessProviderCode::crm, storage);
    const ProviderRuntimeLease lease = guard.activate(scope, BusinessProviderCode::crm);
    QCoro::Task<CrmProviderRuntimeResolution> resolving = resolveCrmProviderRuntime(
        true, [&guard, lease] { return guard.isCurrent(lease); }, lease);
    // The task has to be waiting on the storage at this point; otherwise the renewal below would
    // come after the load and the test would prove nothing.
    QVERIFY(!resolving.isReady());
    // Sign-out renews the lease while the stored login is still being read.
    guard.renewCurrent(lease);
    clock.advance(1s);
    QVERIFY(waitFor([&resolving] { return resolving.isReady(); }));
    QCOMPARE(describe(awaitTask(std::move(resolving))), QStringLiteral("stale"));
    // The log is not empty, unlike in aStaleLeaseReadsNothing(): the first check passed with epoch
    // 1, and the lease has to be asked about again after the load.
    QVERIFY(!storage->operations().isEmpty());
}

void TestProviderRuntimeResolvers::theEarlierOfTwoActivationsIsDropped_data()
{
    QTest::addColumn<bool>("callerChecksLease");
    QTest::newRow("the resolver sees the lease go stale") << true;
    QTest::newRow("the guard refuses what a careless caller hands in") << false;
}

void TestProviderRuntimeResolvers::theEarlierOfTwoActivationsIsDropped()
{
    QFETCH(bool, callerChecksLease);
    FakeClock clock;
    ScopedClock scoped(clock);
    // Two activations of one provider whose loads overlap; the first one's storage answers last.
    auto slowStorage = std::make_shared<InMemorySecureStorage>();
    // User 1 takes 200 ms and user 2 takes 100 ms, so the activation made last finishes first.
    slowStorage->setValue(PellumSessionStore::kStorageKey,
                          pellumSessionRecordText(pellumSession(QStringLiteral("1"))));
    slowStorage->setDelay(200ms);
    auto fastStorage = std::make_shared<InMemorySecureStorage>();
    fastStorage->setValue(PellumSessionStore::kStorageKey,
                          pellumSessionRecordText(pellumSession(QStringLiteral("2"))));
    fastStorage->setDelay(100ms);

    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease first =
        guard.activate(ProviderCredentialScope::create(BusinessProviderCode::pellum, slowStorage),
                       BusinessProviderCode::pellum);
    // The variable has the type LeaseCurrencyTest and not auto, because the two lambdas assigned
    // to it have different types.
    LeaseCurrencyTest firstIsCurrent = [&guard, first] { return guard.isCurrent(first); };
    if (!callerChecksLease)
        firstIsCurrent = [] { return true; };
    // The first run must start before the second activation, while its lease is still current.
    // Started later, the run with the checking callback would give stale without loading anything.
    QCoro::Task<PellumProviderRuntimeResolution> firstRun =
        resolvePellumProviderRuntime(firstIsCurrent, first);

    const ProviderRuntimeLease second =
        guard.activate(ProviderCredentialScope::create(BusinessProviderCode::pellum, fastStorage),
                       BusinessProviderCode::pellum);
    QCoro::Task<PellumProviderRuntimeResolution> secondRun =
        resolvePellumProviderRuntime([&guard, second] { return guard.isCurrent(second); }, second);

    // At 100 ms the fast storage has answered and the slow one, due at 200 ms, has not. The check
    // on firstRun makes sure that the older result really arrives after the newer one is
    // installed.
    clock.advance(100ms);
    QVERIFY(waitFor([&secondRun] { return secondRun.isReady(); }));
    QVERIFY(!firstRun.isReady());
    const PellumProviderRuntimeResolution newer = awaitTask(std::move(secondRun));
    QCOMPARE(describe(newer), QStringLiteral("authenticated pellum-user:2"));
    const std::optional<ProviderRuntimeContext> installed =
        guard.acceptOutcome(second, std::get<PellumProviderRuntimeAuthenticated>(newer).outcome);
    QVERIFY(installed);

    clock.advance(100ms);
    QVERIFY(waitFor([&firstRun] { return firstRun.isReady(); }));
    const PellumProviderRuntimeResolution older = awaitTask(std::move(firstRun));
    if (callerChecksLease) {
        QCOMPARE(describe(older), QStringLiteral("stale"));
    } else {
        // The resolver was told its lease is current, but the guard still will not install it.
        QCOMPARE(describe(older), QStringLiteral("authenticated pellum-user:1"));
        // first has epoch 1 and the guard stands at 2, so acceptOutcome() drops the result even
        // though it is a valid pellum login.
        QVERIFY(!guard.acceptOutcome(first, std::get<PellumProviderRuntimeAuthenticated>(older).outcome));
    }
    // Whichever side dropped it, the late result must leave the second lease and its context as
    // they were.
    QVERIFY(guard.isCurrent(second));
    QCOMPARE(installed->stableSubject(), QStringLiteral("pellum-user:2"));
}

QTEST_GUILESS_MAIN(TestProviderRuntimeResolvers)
#include "tst_provider_runtime_resolvers.moc"
