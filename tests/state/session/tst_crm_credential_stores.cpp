/*
 * Checks the two CRM credential stores, one for the app session and one for the hub credential,
 * against an in-memory storage that logs its operations and can be told to fail. A typical test
 * seeds entries, awaits one store action, then compares its result, the remaining entries and
 * often the exact operation log, so both the outcome and the order of storage calls are pinned
 * down. Both stores share one storage and are kept apart by their key prefix. The data-driven
 * tests pair a table of stored or passed values with one body. The last test runs several actions
 * at once under a fake clock to check that they queue.
 */
#include "state/session/app_session_store.h"
#include "state/session/lumadeck_legacy_credential_store.h"

#include "crm_credential_fixtures.h"
#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

// Lets HubConfig be used as a test data column and fetched with QFETCH. The macro has to stand at
// global scope, which is why it comes before the anonymous namespace.
Q_DECLARE_METATYPE(HubConfig)
namespace {

// Both stores work on the same storage object, and the test keeps its own reference to it, so it
// can inspect entries and inject failures behind the stores' backs.
struct CrmStoresFixture {
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::unique_ptr<AppSessionStore> appSessions = AppSessionStore::forProvider(storage);
    std::unique_ptr<LumadeckLegacyCredentialStore> hub = LumadeckLegacyCredentialStore::forProvider(storage);

    // Adds to what the storage already holds instead of replacing it. A test that seeds twice
    // relies on the first part having left no entries that its second comparison would not expect.
    void seed(const StorageEntries& entries)
    {
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
            storage->setValue(entry.key(), entry.value());
        // Drops the log so that a later look at operations() shows just what the store itself did,
        // not the seeding.
        storage->clearOperations();
    }
};

// Builds the expected log lines in the order of `names`: "write" with the hub prefix and "token"
// gives "write:vandrel:legacy:crm:token".
QStringList prefixed(const QString& operation, const QString& prefix, const QStringList& names)
{
    QStringList operations;
    for (const QString& name : names)
        operations << operation + ':' + prefix + name;
    return operations;
}

// The order matters in both lists: the logs are compared as lists, and the stores are expected to
// remove, write and read their keys in exactly this sequence.
const QStringList kAppNames{"app_session", "identity_api_url", "me_json"};
const QStringList kHubNames{"hub_url", "client_id", "user_id", "token", "asr_token", "asr_base_url"};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the rows for the slot of
// the same name without that ending, so the two must be renamed together.
class TestCrmCredentialStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, so events still queued by
    // one are not left for the next.
    void cleanup() { drainEvents(); }

    void appSessionSaveReplacesTheThreeEntries();
    void appSessionSaveRefusesALegacyTeamResult();
    void appSessionLoadFailsSoftly();
    void refreshedIdentityIsSavedOnlyOverTheSameSession_data();
    void refreshedIdentityIsSavedOnlyOverTheSameSession();
    void appSessionClearTriesEveryEntry();

    void hubCredentialRoundTrip();
    void hubCredentialLoadFillsAsrValues_data();
    void hubCredentialLoadFillsAsrValues();
    void hubCredentialSaveRefusesMissingValues_data();
    void hubCredentialSaveRefusesMissingValues();
    void clearIfCurrentSparesANewerCredential_data();
    void clearIfCurrentSparesANewerCredential();
    void presenceChecks_data();
    void presenceChecks();

    void actionsOfOneStoreRunInCallOrder();
};

void TestCrmCredentialStores::appSessionSaveReplacesTheThreeEntries()
{
    CrmStoresFixture fixture;
    // The older session differs in both token and identity, so a leftover of either would show up
    // in the comparison after the save.
    fixture.seed(appSessionEntries(kAppPrefix, staffMeJson(), QStringLiteral("older")));
    const LoginResult result = v2Login(teamMeJson(), hubCredential());

    QVERIFY(awaitTask(fixture.appSessions->save(result)));
    // The login result also carries a hub credential, yet just the three session entries may
    // appear: the hub part is not this store's to keep.
    QCOMPARE(fixture.storage->entries(), appSessionEntries(kAppPrefix, teamMeJson()));
    // All removes come before the first write. A save that breaks off midway can then leave an
    // incomplete new session, but never old and new values side by side.
    QCOMPARE(fixture.storage->operations(),
             prefixed("remove", kAppPrefix, kAppNames) + prefixed("write", kAppPrefix, kAppNames));
    QCOMPARE(awaitTask(fixture.appSessions->load()),
             AppSessionLoadResult::valid(*StoredAppSession::fromLoginResult(result)));

    // The store of earlier releases keeps the same entries without prefix.
    auto old = AppSessionStore::unprefixed(fixture.storage);
    QVERIFY(awaitTask(old->save(result)));
    QCOMPARE(fixture.storage->entries(),
             appSessionEntries(kAppPrefix, teamMeJson()) + appSessionEntries(kOldPrefix, teamMeJson()));
}

void TestCrmCredentialStores::appSessionSaveRefusesALegacyTeamResult()
{
    CrmStoresFixture fixture;
    // A result without an app session is turned down before the storage is touched, as the empty
    // log shows.
    QVERIFY(!awaitTask(fixture.appSessions->save(LoginResult::legacyTeam(hubCredential()))));
    QVERIFY(fixture.storage->operations().isEmpty());

    // A failed write reports false, and the earlier session is gone rather than mixed with the new.
    fixture.seed(appSessionEntries(kAppPrefix, staffMeJson(), QStringLiteral("older")));
    fixture.storage->failNextWrites(1);
    QVERIFY(!awaitTask(fixture.appSessions->save(v2Login(teamMeJson()))));
    QVERIFY(fixture.storage->entries().isEmpty());
}

void TestCrmCredentialStores::appSessionLoadFailsSoftly()
{
    CrmStoresFixture fixture;
    QCOMPARE(awaitTask(fixture.appSessions->load()), AppSessionLoadResult::absent());
    fixture.seed(appSessionEntries(kAppPrefix, staffMeJson()));
    // One denied read is enough to make the load report invalid, which is distinct from absent.
    // The entries must survive it, since a storage that refuses access for now says nothing about
    // the session's validity.
    fixture.storage->failNextReads(1, SecureStorageException::Kind::denied);
    QCOMPARE(awaitTask(fixture.appSessions->load()), AppSessionLoadResult::invalid());
    QCOMPARE(fixture.storage->entries(), appSessionEntries(kAppPrefix, staffMeJson()));
}

void TestCrmCredentialStores::refreshedIdentityIsSavedOnlyOverTheSameSession_data()
{
    QTest::addColumn<StorageEntries>("stored");
    QTest::addColumn<bool>("saved");

    const Json me = staffMeJson();
    // The row that matches: the refreshed session built in the test body carries the same token,
    // address and principal. Each later row departs from it in one respect.
    const StorageEntries same = appSessionEntries(kAppPrefix, me);
    QTest::newRow("same session") << same << true;
    QTest::newRow("another session token")
        << appSessionEntries(kAppPrefix, me, QStringLiteral("app-sess-2")) << false;
    StorageEntries otherUrl = same;
    otherUrl[kAppPrefix + "identity_api_url"] = QStringLiteral("https://id2.example.com/api.do");
    QTest::newRow("another address") << otherUrl << false;
    Json otherPrincipal = me;
    // Both the subject and the staff id change, so the stored identity stays consistent in itself
    // and differs just in whom it names.
    otherPrincipal["principal"]["sub"] = "staff:13";
    otherPrincipal["principal"]["staff_id"] = 13;
    QTest::newRow("another principal") << appSessionEntries(kAppPrefix, otherPrincipal) << false;
    StorageEntries noIdentity = same;
    noIdentity.remove(kAppPrefix + "me_json");
    QTest::newRow("no stored identity") << noIdentity << false;
    StorageEntries brokenIdentity = same;
    // The subject matches the refreshed one, but the rest of the identity is missing. A matching
    // subject alone must not be enough to overwrite the entry.
    brokenIdentity[kAppPrefix + "me_json"] = QStringLiteral("{\"principal\":{\"sub\":\"staff:12\"}}");
    QTest::newRow("stored identity not strict") << brokenIdentity << false;
    QTest::newRow("nothing stored") << StorageEntries{} << false;
}

void TestCrmCredentialStores::refreshedIdentityIsSavedOnlyOverTheSameSession()
{
    QFETCH(StorageEntries, stored);
    QFETCH(bool, saved);
    CrmStoresFixture fixture;
    fixture.seed(stored);

    // The refresh renamed the user; the principal stays the same.
    Json renamed = staffMeJson();
    renamed["principal"]["name"] = "张三丰";
    const StoredAppSession refreshed = *StoredAppSession::fromLoginResult(v2Login(renamed));
    QCOMPARE(awaitTask(fixture.appSessions->saveRefreshed(refreshed)), saved);
    // A refused save must leave everything as it was, including incomplete or unreadable entries,
    // so the expectation starts from the stored state and changes one key at most.
    StorageEntries expected = stored;
    if (saved)
        expected[kAppPrefix + "me_json"] = jsonText(renamed);
    QCOMPARE(fixture.storage->entries(), expected);
    // The three entries are read for the comparison first, then me_json alone is written. There is
    // no remove step here, unlike in a full save, so the token and address are never missing in
    // between.
    if (saved)
        QCOMPARE(fixture.storage->operations(),
                 prefixed("read", kAppPrefix, kAppNames) + prefixed("write", kAppPrefix, {"me_json"}));
}

void TestCrmCredentialStores::appSessionClearTriesEveryEntry()
{
    CrmStoresFixture fixture;
    fixture.seed(appSessionEntries(kAppPrefix, staffMeJson()));
    // The first remove is the one for app_session. It fails, the other two keys are still removed,
    // and the result is false, so the caller can tell that something stayed behind. The second
    // clear finishes the job.
    fixture.storage->failNextRemoves(1);
    QVERIFY(!awaitTask(fixture.appSessions->clear()));
    QCOMPARE(fixture.storage->entries(), (StorageEntries{{kAppPrefix + "app_session", "app-sess-1"}}));
    QVERIFY(awaitTask(fixture.appSessions->clear()));
    QVERIFY(fixture.storage->entries().isEmpty());
    QCOMPARE(awaitTask(fixture.appSessions->load()), AppSessionLoadResult::absent());
}

void TestCrmCredentialStores::hubCredentialRoundTrip()
{
    CrmStoresFixture fixture;
    HubConfig hub = hubCredential();
    // An empty ASR token does not block the save, unlike the four required values, and it comes
    // back from the load as an empty text within a present credential.
    hub.asrToken.clear();
    QVERIFY(awaitTask(fixture.hub->save(hub)));
    // Empty ASR values are written as empty texts.
    QCOMPARE(fixture.storage->entries(), hubEntries(kHubPrefix, hub));
    QCOMPARE(fixture.storage->operations(),
             prefixed("remove", kHubPrefix, kHubNames) + prefixed("write", kHubPrefix, kHubNames));
    QCOMPARE(awaitTask(fixture.hub->load()), std::optional<HubConfig>(hub));
    QVERIFY(awaitTask(fixture.hub->clear()));
    QVERIFY(fixture.storage->entries().isEmpty());
    QCOMPARE(awaitTask(fixture.hub->load()), std::optional<HubConfig>());
}

void TestCrmCredentialStores::hubCredentialLoadFillsAsrValues_data()
{
    QTest::addColumn<StorageEntries>("stored");
    QTest::addColumn<std::optional<HubConfig>>("expected");

    const HubConfig hub = hubCredential();
    StorageEntries emptyBase = hubEntries(kHubPrefix, hub);
    emptyBase[kHubPrefix + "asr_base_url"] = QString();
    HubConfig derived = hub;
    derived.asrBaseUrl = QStringLiteral("https://hub.example.com:8443");
    QTest::newRow("empty ASR base derived") << emptyBase << std::optional<HubConfig>(derived);
    StorageEntries noAsr = hubEntries(kHubPrefix, hub);
    noAsr.remove(kHubPrefix + "asr_token");
    noAsr.remove(kHubPrefix + "asr_base_url");
    // With both ASR entries gone the base is still derived, while the token has nothing to be
    // derived from and stays empty.
    HubConfig bare = derived;
    bare.asrToken.clear();
    QTest::newRow("ASR entries absent") << noAsr << std::optional<HubConfig>(bare);
    // Without any one of these four the credential is unusable, and absent and empty count the
    // same. The load then gives nothing, even though the other five entries are intact.
    for (const QString& name : {QStringLiteral("hub_url"), QStringLiteral("client_id"),
                                QStringLiteral("user_id"), QStringLiteral("token")}) {
        StorageEntries missing = hubEntries(kHubPrefix, hub);
        missing.remove(kHubPrefix + name);
        QTest::addRow("%s absent", qPrintable(name)) << missing << std::optional<HubConfig>();
        StorageEntries empty = hubEntries(kHubPrefix, hub);
        empty[kHubPrefix + name] = QString();
        QTest::addRow("%s empty", qPrintable(name)) << empty << std::optional<HubConfig>();
    }
}

void TestCrmCredentialStores::hubCredentialLoadFillsAsrValues()
{
    QFETCH(StorageEntries, stored);
    QFETCH(std::optional<HubConfig>, expected);
    CrmStoresFixture fixture;
    fixture.seed(stored);
    QCOMPARE(awaitTask(fixture.hub->load()), expected);
    // Loading never repairs the storage: a derived ASR base is returned but not written back, and
    // an incomplete credential is not deleted.
    QCOMPARE(fixture.storage->entries(), stored);
}

void TestCrmCredentialStores::hubCredentialSaveRefusesMissingValues_data()
{
    QTest::addColumn<HubConfig>("hub");
    HubConfig hub = hubCredential();
    hub.hubUrl.clear();
    QTest::newRow("hub URL") << hub;
    hub = hubCredential();
    hub.clientId.clear();
    QTest::newRow("client id") << hub;
    hub = hubCredential();
    hub.userId.clear();
    QTest::newRow("user id") << hub;
    hub = hubCredential();
    hub.token.clear();
    QTest::newRow("token") << hub;
}

void TestCrmCredentialStores::hubCredentialSaveRefusesMissingValues()
{
    QFETCH(HubConfig, hub);
    CrmStoresFixture fixture;
    // The stored credential belongs to another user, u-1, so any part of the refused one that
    // slipped through would be visible.
    fixture.seed(hubEntries(kHubPrefix, hubCredential(QStringLiteral("u-1"))));
    QVERIFY(!awaitTask(fixture.hub->save(hub)));
    // The check has to come before the remove step. Otherwise a refused save would already have
    // destroyed the working credential.
    QVERIFY(fixture.storage->operations().isEmpty());
    QCOMPARE(fixture.storage->entries(), hubEntries(kHubPrefix, hubCredential(QStringLiteral("u-1"))));
}

void TestCrmCredentialStores::clearIfCurrentSparesANewerCredential_data()
{
    // `rejected` is the credential the caller wants gone, while the stored one is the default. Hub
    // URL, client id, user id and token must all match for the clear to go ahead.
    QTest::addColumn<HubConfig>("rejected");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("the stored credential") << hubCredential() << true;
    HubConfig otherAsr = hubCredential();
    otherAsr.asrToken = QStringLiteral("asr-2");
    QTest::newRow("ASR values are not compared") << otherAsr << true;
    QTest::newRow("another token") << hubCredential(QStringLiteral("u-7"), QStringLiteral("hub-token-2"))
                                   << false;
    QTest::newRow("another user") << hubCredential(QStringLiteral("u-8")) << false;
    HubConfig otherUrl = hubCredential();
    otherUrl.hubUrl = QStringLiteral("wss://hub2.example.com/ws");
    QTest::newRow("another hub") << otherUrl << false;
    HubConfig otherClient = hubCredential();
    otherClient.clientId = QStringLiteral("other-client");
    QTest::newRow("another client") << otherClient << false;
}

void TestCrmCredentialStores::clearIfCurrentSparesANewerCredential()
{
    QFETCH(HubConfig, rejected);
    QFETCH(bool, cleared);
    CrmStoresFixture fixture;
    fixture.seed(hubEntries(kHubPrefix, hubCredential()));
    QCOMPARE(awaitTask(fixture.hub->clearIfCurrent(rejected)), cleared);
    QCOMPARE(fixture.storage->entries(),
             cleared ? StorageEntries{} : hubEntries(kHubPrefix, hubCredential()));

    // A storage failure on the check gives false and deletes nothing.
    fixture.seed(hubEntries(kHubPrefix, hubCredential()));
    // The credential passed next does match, so the failed read is the sole reason for the clear
    // not to happen.
    fixture.storage->failNextReads(1);
    QVERIFY(!awaitTask(fixture.hub->clearIfCurrent(hubCredential())));
    QCOMPARE(fixture.storage->entries(), hubEntries(kHubPrefix, hubCredential()));
}

void TestCrmCredentialStores::presenceChecks_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("readFails");
    // The two answers are not opposites: a partly filled storage and a failed read both give false
    // for each. The rows with just the first, just the last and all but the last key catch a check
    // that stops looking too early.
    QTest::addColumn<bool>("hasAll");
    QTest::addColumn<bool>("absent");
    const QString x = QStringLiteral("x");
    QTest::newRow("none") << QStringList{} << x << false << false << true;
    QTest::newRow("all") << kHubNames << x << false << true << false;
    QTest::newRow("first only") << QStringList{"hub_url"} << x << false << false << false;
    QTest::newRow("last only") << QStringList{"asr_base_url"} << x << false << false << false;
    QTest::newRow("all but the last") << kHubNames.mid(0, 5) << x << false << false << false;
    QTest::newRow("empty texts count as present") << kHubNames << QString() << false << true << false;
    QTest::newRow("storage fails, none stored") << QStringList{} << x << true << false << false;
    QTest::newRow("storage fails, all stored") << kHubNames << x << true << false << false;
}

void TestCrmCredentialStores::presenceChecks()
{
    QFETCH(QStringList, present);
    QFETCH(QString, value);
    QFETCH(bool, readFails);
    QFETCH(bool, hasAll);
    QFETCH(bool, absent);
    CrmStoresFixture fixture;
    for (const QString& name : present)
        fixture.storage->setValue(kHubPrefix + name, value);
    // Unprefixed entries of earlier releases are not this store's.
    fixture.storage->setValue(QStringLiteral("token"), QStringLiteral("old"));
    // One failure for each of the two checks below. With none stored, the second would answer
    // true, as in the first row, if its own read succeeded.
    if (readFails)
        fixture.storage->failNextReads(2);
    QCOMPARE(awaitTask(fixture.hub->hasAllOwnedKeys()), hasAll);
    QCOMPARE(awaitTask(fixture.hub->isCompletelyAbsent()), absent);
}

// A clear called while a save is still writing waits for the save to end; the store may go away
// meanwhile and its actions still run.
void TestCrmCredentialStores::actionsOfOneStoreRunInCallOrder()
{
    // The storage delay runs on this clock, so it has to be in place before the first store
    // action, and time moves on just when the loop advances it.
    FakeClock clock;
    ScopedClock scoped(clock);
    auto storage = std::make_shared<InMemorySecureStorage>();
    storage->setDelay(5ms);
    auto store = LumadeckLegacyCredentialStore::forProvider(storage);

    // The three actions are started without awaiting any, so clear and load are requested while
    // the save is still held up by the delay.
    QCoro::Task<bool> save = store->save(hubCredential());
    QCoro::Task<bool> clear = store->clear();
    QCoro::Task<std::optional<HubConfig>> load = store->load();
    store.reset();
    // Moves time on one storage delay at a time and lets the woken actions run. The expected log
    // has 24 operations, four runs of six, and the limit of 100 steps keeps the loop from running
    // forever.
    for (int step = 0; step < 100 && !load.isReady(); ++step) {
        clock.advance(5ms);
        FakeClock::settle();
    }
    QVERIFY(awaitTask(std::move(save)));
    QVERIFY(awaitTask(std::move(clear)));
    // Nothing is found because the clear ran after the save and before the load. The log then
    // shows that no action's operations mixed with another's.
    QCOMPARE(awaitTask(std::move(load)), std::optional<HubConfig>());
    QCOMPARE(storage->operations(),
             prefixed("remove", kHubPrefix, kHubNames) + prefixed("write", kHubPrefix, kHubNames)
                 + prefixed("remove", kHubPrefix, kHubNames) + prefixed("read", kHubPrefix, kHubNames));
}

QTEST_GUILESS_MAIN(TestCrmCredentialStores)
#include "test_metatypes.h"
#include "tst_crm_credential_stores.moc"
