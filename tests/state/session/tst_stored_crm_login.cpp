/*
 * Tests how a stored CRM sign-in is put together again from secure storage, which holds an app
 * session with its identity and, separately, a hub credential. Three tests go through
 * ProviderCredentialScope over an in-memory storage and compare both the loaded result and the
 * complete storage afterwards, because a load may also move or delete entries. The last test calls
 * the free function loadStoredLogin() with callbacks in place of the stores and counts the calls.
 * A load ends as valid, absent or invalid; an absent one can still carry a login, made from the
 * hub credential alone.
 */
#include "state/session/provider_credential_scope.h"
#include "state/session/stored_login_load.h"

#include "crm_credential_fixtures.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include "fake_clock.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(StoredLoginLoad)
Q_DECLARE_METATYPE(AppSessionLoadResult)
namespace {

// An invalid load carries no login at all, whatever else was stored.
StoredLoginLoad invalidLoad() { return StoredLoginLoad{StoredIdentityState::invalid, std::nullopt}; }
// Absent refers to the app session. With a hub credential the state stays absent, but the load
// carries a legacy team login built from it; without one it carries nothing.
StoredLoginLoad absentLoad(const std::optional<HubConfig>& hub = std::nullopt)
{
    if (!hub)
        return StoredLoginLoad{StoredIdentityState::absent, std::nullopt};
    return StoredLoginLoad{StoredIdentityState::absent, LoginResult::legacyTeam(*hub)};
}
// Leaving out hub means that the session is expected to load without a hub credential, even if
// storage holds one.
StoredLoginLoad validLoad(const Json& me, const std::optional<HubConfig>& hub = std::nullopt)
{
    return StoredLoginLoad{StoredIdentityState::valid, v2Login(me, hub)};
}

// Stands in for deleting the hub credential and reports success. The counter is reached through a
// pointer, so it has to outlive the task.
QCoro::Task<bool> countedClear(int* calls)
{
    ++*calls;
    co_return true;
}

// The result is taken by value: the coroutine keeps its own copy, which does not depend on the
// caller's.
QCoro::Task<AppSessionLoadResult> givenAppSession(AppSessionLoadResult result) { co_return result; }

// Counts how often the hub credential is asked for and hands back the given one, or none.
QCoro::Task<std::optional<HubConfig>> countedLegacy(int* calls, std::optional<HubConfig> hub)
{
    ++*calls;
    co_return hub;
}

} // namespace

class TestStoredCrmLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void loadsAndMovesStoredEntries_data();
    void loadsAndMovesStoredEntries();
    void aSignInSurvivesARestart();
    void aFailedMoveKeepsTheOldEntriesForTheNextLoad_data();
    void aFailedMoveKeepsTheOldEntriesForTheNextLoad();
    void assemblyAsksOnlyForWhatItNeeds_data();
    void assemblyAsksOnlyForWhatItNeeds();
};

// Each row: what secure storage holds before the load, what the load gives, and what storage
// holds after it.
void TestStoredCrmLogin::loadsAndMovesStoredEntries_data()
{
    QTest::addColumn<StorageEntries>("stored");
    QTest::addColumn<StoredLoginLoad>("expected");
    QTest::addColumn<StorageEntries>("after");

    const Json staff = staffMeJson();
    const Json team = teamMeJson();
    // Names ending in Now use the provider prefixes and those ending in Old the prefix of earlier
    // releases. A row that moves entries therefore starts from kOldPrefix and ends with the
    // matching Now set.
    const StorageEntries staffNow = appSessionEntries(kAppPrefix, staff);
    const StorageEntries teamNow = appSessionEntries(kAppPrefix, team);
    const StorageEntries hubNow = hubEntries(kHubPrefix, hubCredential());
    const StorageEntries hubOld = hubEntries(kOldPrefix, hubCredential());

    QTest::newRow("nothing stored") << StorageEntries{} << absentLoad() << StorageEntries{};
    QTest::newRow("staff session") << staffNow << validLoad(staff) << staffNow;
    // The expected login is the same as for the unpadded session text, so the spaces are dropped
    // in the result only; the stored entry keeps them.
    QTest::newRow("stored session is kept trimmed")
        << appSessionEntries(kAppPrefix, staff, QStringLiteral("  app-sess-1 ")) << validLoad(staff)
        << appSessionEntries(kAppPrefix, staff, QStringLiteral("  app-sess-1 "));

    // Some but not all of the app session's entries: nothing is trusted, hub credential or not.
    const StorageEntries onlySession{{kAppPrefix + "app_session", "app-sess-1"}};
    QTest::newRow("only the session key, with a hub credential")
        << onlySession + hubNow << invalidLoad() << onlySession + hubNow;
    // All the keys are there, but the session text is empty. That counts as invalid, not as
    // absent.
    const StorageEntries emptySession = appSessionEntries(kAppPrefix, staff, QString());
    QTest::newRow("empty session text") << emptySession << invalidLoad() << emptySession;
    // Each broken variant starts as a copy of the full staff entries and changes one value, so
    // that value alone explains the refusal.
    StorageEntries notJson = staffNow;
    notJson[kAppPrefix + "me_json"] = QStringLiteral("{\"principal\":");
    QTest::newRow("identity is not JSON") << notJson << invalidLoad() << notJson;
    StorageEntries arrayIdentity = staffNow;
    arrayIdentity[kAppPrefix + "me_json"] = QStringLiteral("[]");
    QTest::newRow("identity is an array") << arrayIdentity << invalidLoad() << arrayIdentity;
    // Well-formed JSON can still be refused: here the im capability is switched off for a staff
    // identity.
    Json noMessaging = staff;
    noMessaging["capabilities"]["im"] = false;
    const StorageEntries refused = appSessionEntries(kAppPrefix, noMessaging);
    QTest::newRow("identity breaks a strict rule") << refused << invalidLoad() << refused;
    StorageEntries queryUrl = staffNow;
    queryUrl[kAppPrefix + "identity_api_url"] = kIdentityUrl + "?x=1";
    QTest::newRow("address with a query") << queryUrl << invalidLoad() << queryUrl;

    // Entries of earlier releases move to the provider keys when only they hold the session.
    QTest::newRow("old session moves")
        << appSessionEntries(kOldPrefix, staff) << validLoad(staff) << staffNow;
    const StorageEntries oldPartial{{"app_session", "app-sess-1"}, {"me_json", jsonText(staff)}};
    QTest::newRow("old session incomplete") << oldPartial << invalidLoad() << oldPartial;
    // The old entries belong to a different identity and hold another session text, so taking
    // anything from them would change the result. They also stay in storage.
    const StorageEntries otherOld = appSessionEntries(kOldPrefix, team, QStringLiteral("older"));
    QTest::newRow("current session wins over an old one")
        << staffNow + otherOld << validLoad(staff) << staffNow + otherOld;

    // Without an app session a hub credential alone signs a team member in.
    QTest::newRow("hub credential alone") << hubNow << absentLoad(hubCredential()) << hubNow;
    QTest::newRow("old hub credential moves") << hubOld << absentLoad(hubCredential()) << hubNow;
    // One key under the hub prefix is enough to count as a stored credential. The load is then
    // invalid, and a complete old credential is neither used nor moved, as the row after this one
    // shows.
    const StorageEntries onlyToken{{kHubPrefix + "token", "hub-token-1"}};
    QTest::newRow("only the hub token key") << onlyToken << invalidLoad() << onlyToken;
    QTest::newRow("hub token key blocks an old credential")
        << onlyToken + hubOld << invalidLoad() << onlyToken + hubOld;
    const StorageEntries oldHubPartial{{"hub_url", "wss://hub.example.com:8443/ws"}};
    QTest::newRow("old hub credential incomplete") << oldHubPartial << invalidLoad() << oldHubPartial;
    const StorageEntries emptyToken = hubEntries(kHubPrefix, hubCredential(QStringLiteral("u-7"), QString()));
    QTest::newRow("empty hub token") << emptyToken << invalidLoad() << emptyToken;

    // A valid session takes the hub credential only with the hub capability and only its own.
    QTest::newRow("team session with its hub credential")
        << teamNow + hubNow << validLoad(team, hubCredential()) << teamNow + hubNow;
    QTest::newRow("team session and old entries move together")
        << appSessionEntries(kOldPrefix, team) + hubOld << validLoad(team, hubCredential())
        << teamNow + hubNow;
    // The team fixture's user is u-7, so a credential for u-8 is not its own: the session loads
    // without a hub and the foreign entries disappear.
    const StorageEntries foreignHub = hubEntries(kHubPrefix, hubCredential(QStringLiteral("u-8")));
    QTest::newRow("hub credential of another user is deleted")
        << teamNow + foreignHub << validLoad(team) << teamNow;
    // The hub entries are not deleted here, although the login does not use them.
    QTest::newRow("staff session leaves a hub credential alone")
        << staffNow + hubNow << validLoad(staff) << staffNow + hubNow;
    // The same lone token makes the load invalid when there is no app session. Beside a valid team
    // session it only means a login without a hub, and the entry stays.
    QTest::newRow("broken hub entries do not stop a team session")
        << teamNow + onlyToken << validLoad(team) << teamNow + onlyToken;
    QTest::newRow("team session without hub credential") << teamNow << validLoad(team) << teamNow;
}

void TestStoredCrmLogin::loadsAndMovesStoredEntries()
{
    QFETCH(StorageEntries, stored);
    QFETCH(StoredLoginLoad, expected);
    QFETCH(StorageEntries, after);
    auto storage = std::make_shared<InMemorySecureStorage>();
    // Entries are put straight into the storage, so the load is the first code under test to touch
    // them.
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry)
        storage->setValue(entry.key(), entry.value());

    const auto scope = ProviderCredentialScope::create(BusinessProviderCode::crm, storage);
    const StoredLoginLoad load = awaitTask(scope->loadStoredLogin());
    // The states are compared first, as text, so that a mismatch is reported by name before the
    // whole value is compared.
    QCOMPARE(toString(load.state), toString(expected.state));
    QCOMPARE(load, expected);
    // Comparing the complete map catches entries left behind as well as entries added.
    QCOMPARE(storage->entries(), after);
}

// What one scope saved after a sign-in, a new scope over the same storage (the next run)
// restores.
void TestStoredCrmLogin::aSignInSurvivesARestart()
{
    auto storage = std::make_shared<InMemorySecureStorage>();
    const LoginResult signedIn = v2Login(teamMeJson(), hubCredential());
    {
        const auto scope = ProviderCredentialScope::create(BusinessProviderCode::crm, storage);
        QVERIFY(awaitTask(scope->crmAppSessionStore().save(signedIn)));
        QVERIFY(awaitTask(scope->crmLegacyStore().save(*signedIn.hubConfig)));
    }
    QCOMPARE(storage->entries(),
             appSessionEntries(kAppPrefix, teamMeJson()) + hubEntries(kHubPrefix, hubCredential()));

    const auto nextRun = ProviderCredentialScope::create(BusinessProviderCode::crm, storage);
    // signedIn includes its hub credential, so this comparison also shows that the two saved parts
    // are joined again.
    QCOMPARE(awaitTask(nextRun->loadStoredLogin()), (StoredLoginLoad{StoredIdentityState::valid, signedIn}));
}

void TestStoredCrmLogin::aFailedMoveKeepsTheOldEntriesForTheNextLoad_data()
{
    QTest::addColumn<StorageEntries>("stored");
    QTest::addColumn<QString>("firstCopiedKey");
    QTest::addColumn<StoredLoginLoad>("expected");
    QTest::addColumn<StorageEntries>("moved");

    const Json team = teamMeJson();
    const StorageEntries hubNow = hubEntries(kHubPrefix, hubCredential());
    // The hub credential already sits under the provider keys, so only the app session has to move
    // in this row.
    QTest::newRow("old app session") << appSessionEntries(kOldPrefix, team) + hubNow
                                     << kAppPrefix + "app_session" << validLoad(team, hubCredential())
                                     << appSessionEntries(kAppPrefix, team) + hubNow;
    QTest::newRow("old hub credential") << hubEntries(kOldPrefix, hubCredential()) << kHubPrefix + "hub_url"
                                        << absentLoad(hubCredential()) << hubNow;
}

// The copy's second write fails, leaving one entry under the provider keys: it is deleted, the
// sign-in is refused this time, and the old entries are still there for the next load to move.
void TestStoredCrmLogin::aFailedMoveKeepsTheOldEntriesForTheNextLoad()
{
    QFETCH(StorageEntries, stored);
    QFETCH(QString, firstCopiedKey);
    QFETCH(StoredLoginLoad, expected);
    QFETCH(StorageEntries, moved);
    // With the fake clock installed and a delay of 1 ms per storage operation, the load advances
    // only as the loop below moves the clock. That lets the test step in between two writes.
    FakeClock clock;
    ScopedClock scoped(clock);
    auto storage = std::make_shared<InMemorySecureStorage>();
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry)
        storage->setValue(entry.key(), entry.value());
    storage->setDelay(1ms);

    // The pointer from create() is a temporary that is gone after this statement, so the load has
    // to run on without the caller holding the scope.
    QCoro::Task<StoredLoginLoad> load =
        ProviderCredentialScope::create(BusinessProviderCode::crm, storage)->loadStoredLogin();
    bool injected = false;
    bool halfWritten = false;
    // The limit of 200 steps keeps a load that never finishes from trapping the loop.
    for (int step = 0; step < 200 && !load.isReady(); ++step) {
        // The failure is armed once the first copied key appears in the operation log, so that it
        // hits the write after it. Arming it earlier would make the first write fail and leave no
        // half-finished copy to undo.
        if (!injected && storage->operations().contains(QStringLiteral("write:") + firstCopiedKey)) {
            storage->failNextWrites(1);
            injected = true;
        }
        clock.advance(1ms);
        FakeClock::settle();
        // The flag stays set once it is true, because the entry is deleted again before the load
        // ends.
        halfWritten = halfWritten || storage->contains(firstCopiedKey);
    }
    // Without these two checks the test could pass although no write had failed or no first entry
    // had ever been written.
    QVERIFY(injected);
    QVERIFY(halfWritten);
    QCOMPARE(awaitTask(std::move(load)), invalidLoad());
    QCOMPARE(storage->entries(), stored);

    // The fake clock is still installed, so the delay goes back to zero and the second load needs
    // no clock steps.
    storage->setDelay(0ms);
    QCOMPARE(
        awaitTask(ProviderCredentialScope::create(BusinessProviderCode::crm, storage)->loadStoredLogin()),
        expected);
    QCOMPARE(storage->entries(), moved);
}

// The assembly on its own: it asks for the hub credential only when it can use it, and deletes
// it only when it belongs to another user.
void TestStoredCrmLogin::assemblyAsksOnlyForWhatItNeeds_data()
{
    QTest::addColumn<AppSessionLoadResult>("appSession");
    QTest::addColumn<std::optional<HubConfig>>("hub");
    QTest::addColumn<StoredLoginLoad>("expected");
    QTest::addColumn<int>("legacyCalls");
    QTest::addColumn<int>("clearCalls");

    // Turns an identity into a valid app session result by way of a login without a hub. The
    // dereference relies on fromLoginResult() accepting the fixture identities.
    const auto stored = [](const Json& me) {
        const LoginResult result = v2Login(me);
        return AppSessionLoadResult::valid(*StoredAppSession::fromLoginResult(result));
    };
    const std::optional<HubConfig> hub = hubCredential();
    // An invalid app session settles the outcome: the hub credential is not asked for, although
    // one is on offer.
    QTest::newRow("invalid") << AppSessionLoadResult::invalid() << hub << invalidLoad() << 0 << 0;
    QTest::newRow("absent, no hub") << AppSessionLoadResult::absent() << std::optional<HubConfig>()
                                    << absentLoad() << 1 << 0;
    QTest::newRow("absent, hub") << AppSessionLoadResult::absent() << hub << absentLoad(hub) << 1 << 0;
    // A staff identity has no use for a hub credential, so that is not asked for either.
    QTest::newRow("staff") << stored(staffMeJson()) << hub << validLoad(staffMeJson()) << 0 << 0;
    QTest::newRow("team, own hub") << stored(teamMeJson()) << hub << validLoad(teamMeJson(), hub) << 1 << 0;
    // The credential belongs to u-7 and the session to u-9: it is fetched once, left out of the
    // login and cleared once.
    QTest::newRow("team, other user's hub")
        << stored(teamMeJson("u-9")) << hub << validLoad(teamMeJson("u-9")) << 1 << 1;
    // User ids are compared as they stand: a leading space makes u-7 a different user, and the
    // credential is cleared.
    QTest::newRow("team, user id differs only by padding")
        << stored(teamMeJson(" u-7")) << hub << validLoad(teamMeJson(" u-7")) << 1 << 1;
}

void TestStoredCrmLogin::assemblyAsksOnlyForWhatItNeeds()
{
    QFETCH(AppSessionLoadResult, appSession);
    QFETCH(std::optional<HubConfig>, hub);
    QFETCH(StoredLoginLoad, expected);
    QFETCH(int, legacyCalls);
    QFETCH(int, clearCalls);
    int legacy = 0;
    int clears = 0;
    // The counters are captured by reference and outlive the awaited task, while the app session
    // and the hub credential are copied into their callbacks. The order is clear, app session, hub
    // credential.
    const StoredLoginLoad load = awaitTask(loadStoredLogin(
        [&clears] { return countedClear(&clears); }, [appSession] { return givenAppSession(appSession); },
        [&legacy, hub] { return countedLegacy(&legacy, hub); }));
    QCOMPARE(load, expected);
    // The counts matter besides the result: an unneeded hub request or a wrong clear could still
    // yield the expected login.
    QCOMPARE(legacy, legacyCalls);
    QCOMPARE(clears, clearCalls);
}

QTEST_GUILESS_MAIN(TestStoredCrmLogin)
#include "test_metatypes.h"
#include "tst_stored_crm_login.moc"
