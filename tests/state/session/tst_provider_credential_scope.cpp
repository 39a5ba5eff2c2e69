/*
 * Checks that a ProviderCredentialScope reaches only the credentials of the provider it was
 * created for. The tests build scopes over an in-memory storage, seeded where entries matter, and
 * judge them by the exception thrown, the entries left and the log of storage operations. The
 * fixtures near the top give the entries of each provider, so the clear tests can work out what
 * must remain. The later tests cover a deletion that fails, and the order in which a load and a
 * clear run when both are under way at once.
 */
#include "state/session/provider_credential_scope.h"

#include "base/errors.h"

#include "crm_credential_fixtures.h"
#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QTest>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// The keys are written out in full instead of being asked from the stores, so a key changed there
// shows up as a failing test. The mock keys do not carry the provider's name: pellum's sits under
// wholesale and dovetta's under shop_diary.
const QString kPellumSessionKey = QStringLiteral("vandrel:session:pellum:session_json");
const QString kDovettaSessionKey = QStringLiteral("vandrel:session:dovetta:session_json");
const QString kPellumMockKey = QStringLiteral("vandrel:session:wholesale:mock_session_json");
const QString kDovettaMockKey = QStringLiteral("vandrel:session:shop_diary:mock_session_json");

// What each provider keeps, all stored at once so that a clear shows what it leaves alone.
StorageEntries crmEntries()
{
    return appSessionEntries(kAppPrefix, teamMeJson()) + hubEntries(kHubPrefix, hubCredential())
           + appSessionEntries(kOldPrefix, teamMeJson()) + hubEntries(kOldPrefix, hubCredential());
}
StorageEntries pellumEntries() { return {{kPellumSessionKey, "{}"}, {kPellumMockKey, "{}"}}; }
StorageEntries dovettaEntries() { return {{kDovettaSessionKey, "{}"}, {kDovettaMockKey, "{}"}}; }
// Entries no provider's scope owns.
StorageEntries unrelatedEntries()
{
    // The first key contains crm as a segment and still belongs to no scope, so a clear that
    // matched on the provider's name would be caught here.
    return {{"vandrel:praxen-hub:crm:installation_instance_id", "vandrel-1"}, {"im.push.instance.v1", "i-1"}};
}

StorageEntries entriesOf(BusinessProviderCode code)
{
    switch (code) {
    case BusinessProviderCode::crm:
        return crmEntries();
    case BusinessProviderCode::pellum:
        return pellumEntries();
    case BusinessProviderCode::dovetta:
        return dovettaEntries();
    }
    return {};
}

std::shared_ptr<InMemorySecureStorage> storageWithEveryProvider()
{
    auto storage = std::make_shared<InMemorySecureStorage>();
    const StorageEntries all = crmEntries() + pellumEntries() + dovettaEntries() + unrelatedEntries();
    for (auto entry = all.cbegin(); entry != all.cend(); ++entry)
        storage->setValue(entry.key(), entry.value());
    storage->clearOperations();
    return storage;
}

QString refusalOf(const std::function<void()>& access)
{
    // Only StateError counts as a refusal; another exception passes through and fails the test.
    // The marker for a normal call matches none of the refusal texts in the table, so one QCOMPARE
    // covers both outcomes.
    try {
        access();
    } catch (const StateError& error) {
        return error.message();
    }
    return QStringLiteral("<allowed>");
}

} // namespace

class TestProviderCredentialScope : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void accessorsRefuseOtherProvidersStores_data();
    void accessorsRefuseOtherProvidersStores();
    void storedLoginIsOnlyForCrm_data();
    void storedLoginIsOnlyForCrm();
    void clearTouchesOnlyTheScopesProvider_data();
    void clearTouchesOnlyTheScopesProvider();
    void clearGoesOnAfterAFailedStore_data();
    void clearGoesOnAfterAFailedStore();
    void loadAndClearOfOneScopeDoNotInterleave_data();
    void loadAndClearOfOneScopeDoNotInterleave();
    void everyScopeHasItsOwnStores();
};

void TestProviderCredentialScope::accessorsRefuseOtherProvidersStores_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    QTest::addColumn<QString>("accessor");
    QTest::addColumn<QString>("expected");

    const QString allowed = QStringLiteral("<allowed>");
    const QString crmRefusal = QStringLiteral("CRM credentials are unavailable in this provider scope");
    const QString pellumRefusal = QStringLiteral("PELLUM credentials are unavailable in this scope");
    const QString dovettaRefusal = QStringLiteral("Dovetta credentials are unavailable in this scope");
    const QString mockRefusal = QStringLiteral("Mock credentials are unavailable in the CRM provider scope");
    // One line per provider, one column per kind of store. The crm column stands for four
    // accessors and the others for one each, which makes 7 rows per provider and 21 in all.
    const struct {
        BusinessProviderCode provider;
        const char* name;
        QString crm, pellum, dovetta, mock;
    } rows[] = {
        {BusinessProviderCode::crm, "crm", allowed, pellumRefusal, dovettaRefusal, mockRefusal},
        {BusinessProviderCode::pellum, "pellum", crmRefusal, allowed, dovettaRefusal, allowed},
        {BusinessProviderCode::dovetta, "dovetta", crmRefusal, pellumRefusal, allowed, allowed},
    };
    for (const auto& row : rows) {
        for (const char* crmAccessor :
             {"crmAppSessionStore", "crmLegacyStore", "unprefixedAppSessionStore", "unprefixedLegacyStore"})
            QTest::addRow("%s %s", row.name, crmAccessor)
                << row.provider << QString::fromLatin1(crmAccessor) << row.crm;
        QTest::addRow("%s pellumSessionStore", row.name)
            << row.provider << "pellumSessionStore" << row.pellum;
        QTest::addRow("%s dovettaSessionStore", row.name)
            << row.provider << "dovettaSessionStore" << row.dovetta;
        QTest::addRow("%s mockSessionStore", row.name) << row.provider << "mockSessionStore" << row.mock;
    }
}

void TestProviderCredentialScope::accessorsRefuseOtherProvidersStores()
{
    QFETCH(BusinessProviderCode, provider);
    QFETCH(QString, accessor);
    QFETCH(QString, expected);
    const auto scope = ProviderCredentialScope::create(provider, std::make_shared<InMemorySecureStorage>());
    QCOMPARE(scope->providerCode(), provider);
    QCOMPARE(scope->supportsMockCredentials(), provider != BusinessProviderCode::crm);

    // The lambdas drop the returned store, since only the throw matters. at() throws for a name
    // that is not in this map, so an accessor misspelt in the data table fails its row instead of
    // passing unnoticed.
    const std::map<QString, std::function<void()>> accessors{
        {"crmAppSessionStore", [&] { scope->crmAppSessionStore(); }},
        {"crmLegacyStore", [&] { scope->crmLegacyStore(); }},
        {"unprefixedAppSessionStore", [&] { scope->unprefixedAppSessionStore(); }},
        {"unprefixedLegacyStore", [&] { scope->unprefixedLegacyStore(); }},
        {"pellumSessionStore", [&] { scope->pellumSessionStore(); }},
        {"dovettaSessionStore", [&] { scope->dovettaSessionStore(); }},
        {"mockSessionStore", [&] { scope->mockSessionStore(); }},
    };
    QCOMPARE(refusalOf(accessors.at(accessor)), expected);
}

void TestProviderCredentialScope::storedLoginIsOnlyForCrm_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    QTest::newRow("pellum") << BusinessProviderCode::pellum;
    QTest::newRow("dovetta") << BusinessProviderCode::dovetta;
}

// Refused at once: nothing is read, and the refusal does not hold up the scope's clear.
void TestProviderCredentialScope::storedLoginIsOnlyForCrm()
{
    QFETCH(BusinessProviderCode, provider);
    const auto storage = storageWithEveryProvider();
    const auto scope = ProviderCredentialScope::create(provider, storage);
    // The call stands outside the try block because the refusal is carried by the returned task
    // and comes out when the task is awaited. Being ready already shows that it waited neither for
    // storage nor for other work of the scope.
    QCoro::Task<StoredLoginLoad> load = scope->loadStoredLogin();
    QVERIFY(load.isReady());
    try {
        awaitTask(std::move(load));
        QFAIL("a stored CRM sign-in was loaded outside a CRM scope");
    } catch (const StateError& error) {
        QCOMPARE(error.message(), QStringLiteral("CRM credentials are unavailable in this provider scope"));
    }
    // This has to be checked before the clear below, which fills the log with its own operations.
    QVERIFY(storage->operations().isEmpty());
    QVERIFY(awaitTask(scope->clearCurrentProvider()));
}

void TestProviderCredentialScope::clearTouchesOnlyTheScopesProvider_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    // A provider added to kAllBusinessProviders gets a row by itself, but it also needs its
    // entries in entriesOf(); without them the log check at the end rejects the first key the
    // clear touches.
    for (const BusinessProviderCode code : kAllBusinessProviders)
        QTest::newRow(qPrintable(wireCode(code))) << code;
}

void TestProviderCredentialScope::clearTouchesOnlyTheScopesProvider()
{
    QFETCH(BusinessProviderCode, provider);
    const auto storage = storageWithEveryProvider();
    const auto scope = ProviderCredentialScope::create(provider, storage);
    QVERIFY(awaitTask(scope->clearCurrentProvider()));

    StorageEntries expected = unrelatedEntries();
    for (const BusinessProviderCode other : kAllBusinessProviders) {
        if (other != provider)
            expected.insert(entriesOf(other));
    }
    QCOMPARE(storage->entries(), expected);
    // Not even a read of another provider's keys.
    const StorageEntries own = entriesOf(provider);
    // A logged operation is its kind, a colon and the key, and the key has colons of its own, so
    // the cut is at the first one: remove:vandrel:session:pellum:session_json gives index 6, and
    // mid(7) is the whole key.
    for (const QString& operation : storage->operations())
        QVERIFY2(own.contains(operation.mid(operation.indexOf(u':') + 1)), qPrintable(operation));
}

void TestProviderCredentialScope::clearGoesOnAfterAFailedStore_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    QTest::addColumn<QString>("failingKey");
    // For crm the failure is put at the first and at the last store, where stopping early or
    // overlooking the last result would show. For pellum and dovetta each of the two entries fails
    // in turn.
    QTest::newRow("crm, first store") << BusinessProviderCode::crm << kAppPrefix + "app_session";
    QTest::newRow("crm, last store") << BusinessProviderCode::crm << QStringLiteral("asr_base_url");
    QTest::newRow("pellum, mock entry") << BusinessProviderCode::pellum << kPellumMockKey;
    QTest::newRow("pellum, session") << BusinessProviderCode::pellum << kPellumSessionKey;
    QTest::newRow("dovetta, mock entry") << BusinessProviderCode::dovetta << kDovettaMockKey;
    QTest::newRow("dovetta, session") << BusinessProviderCode::dovetta << kDovettaSessionKey;
}

// One store's failure makes the result false, yet every other entry of the provider is deleted.
void TestProviderCredentialScope::clearGoesOnAfterAFailedStore()
{
    QFETCH(BusinessProviderCode, provider);
    QFETCH(QString, failingKey);
    // Only the provider's own entries are stored here, so after the clear the failing key has to
    // be the single one left.
    auto storage = std::make_shared<InMemorySecureStorage>();
    const StorageEntries own = entriesOf(provider);
    for (auto entry = own.cbegin(); entry != own.cend(); ++entry)
        storage->setValue(entry.key(), entry.value());
    storage->failKey(failingKey, SecureStorageException::Kind::denied);

    const auto scope = ProviderCredentialScope::create(provider, storage);
    QVERIFY(!awaitTask(scope->clearCurrentProvider()));
    // The key that could not be deleted keeps its old value: if pellum's session fails, the mock
    // entry is gone and the session remains with {}. The parentheses keep the macro from splitting
    // the braces at their comma.
    QCOMPARE(storage->entries(), (StorageEntries{{failingKey, own.value(failingKey)}}));
}

void TestProviderCredentialScope::loadAndClearOfOneScopeDoNotInterleave_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::newRow("clear, then load") << true;
    QTest::newRow("load, then clear") << false;
}

// The scope's chain runs a load and a clear one after the other in call order, even while the
// storage holds each operation in flight, and even when the scope itself is already gone.
void TestProviderCredentialScope::loadAndClearOfOneScopeDoNotInterleave()
{
    QFETCH(bool, clearFirst);
    FakeClock clock;
    ScopedClock scoped(clock);
    auto storage = std::make_shared<InMemorySecureStorage>();
    const StorageEntries stored = crmEntries();
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry)
        storage->setValue(entry.key(), entry.value());
    storage->setDelay(3ms);

    auto scope = ProviderCredentialScope::create(BusinessProviderCode::crm, storage);
    // The optional lets the clear start on either side of the load. Neither is awaited in between,
    // so the second call is made while the first is still held up by the storage delay.
    std::optional<QCoro::Task<bool>> clear;
    if (clearFirst)
        clear.emplace(scope->clearCurrentProvider());
    QCoro::Task<StoredLoginLoad> load = scope->loadStoredLogin();
    if (!clearFirst)
        clear.emplace(scope->clearCurrentProvider());
    // The test gives up its handle on the scope while both tasks are pending; whatever they still
    // use has to stay alive without it.
    scope.reset();
    // Each round moves the fake time by one storage delay and lets the resumed code run, so that
    // it can start its next operation. The limit of 200 rounds, or 600 ms of fake time, ends the
    // loop if the chain gets stuck.
    for (int step = 0; step < 200 && !(load.isReady() && clear->isReady()); ++step) {
        clock.advance(3ms);
        FakeClock::settle();
    }
    QVERIFY(awaitTask(std::move(*clear)));
    const StoredLoginLoad expected =
        clearFirst ? StoredLoginLoad{StoredIdentityState::absent, std::nullopt}
                   : StoredLoginLoad{StoredIdentityState::valid, v2Login(teamMeJson(), hubCredential())};
    QCOMPARE(awaitTask(std::move(load)), expected);
    QVERIFY(storage->entries().isEmpty());

    // Every operation of the first action comes before any of the second.
    const QStringList operations = storage->operations();
    // The clear is known by its remove operations and the load by its reads. With remove, remove,
    // read the boundary is 2 and no remove may follow; remove, read, remove stops at 1 and fails
    // on index 2.
    const QString firstKind = clearFirst ? QStringLiteral("remove:") : QStringLiteral("read:");
    qsizetype boundary = 0;
    while (boundary < operations.size() && operations.at(boundary).startsWith(firstKind))
        ++boundary;
    // Without this an empty log would pass the loop below unchecked. It also asks that the first
    // logged operation belongs to the first action, so seeding with setValue() must not appear in
    // the log.
    QVERIFY(boundary > 0);
    for (qsizetype index = boundary; index < operations.size(); ++index)
        QVERIFY2(!operations.at(index).startsWith(firstKind), qPrintable(operations.join(u' ')));
}

void TestProviderCredentialScope::everyScopeHasItsOwnStores()
{
    const auto storage = std::make_shared<InMemorySecureStorage>();
    const auto first = ProviderCredentialScope::create(BusinessProviderCode::crm, storage);
    const auto second = ProviderCredentialScope::create(BusinessProviderCode::crm, storage);
    // Addresses are compared because two scopes over the same storage must not share store
    // objects, even for the same provider.
    QVERIFY(&first->crmAppSessionStore() != &second->crmAppSessionStore());
    QVERIFY(&first->crmLegacyStore() != &second->crmLegacyStore());
    QCOMPARE(first->crmAppSessionStore().keyPrefix(), QStringLiteral("vandrel:session:crm:"));
    QCOMPARE(first->crmLegacyStore().keyPrefix(), QStringLiteral("vandrel:legacy:crm:"));
    QCOMPARE(first->unprefixedAppSessionStore().keyPrefix(), QString());
    QCOMPARE(first->unprefixedLegacyStore().keyPrefix(), QString());

    const auto pellum = ProviderCredentialScope::create(BusinessProviderCode::pellum, storage);
    // pellum and dovetta scopes answer through the same accessor, so the scope has to give the
    // store both the right key and the right provider code.
    QCOMPARE(pellum->mockSessionStore().storageKey(), kPellumMockKey);
    QCOMPARE(pellum->mockSessionStore().providerCode(), BusinessProviderCode::pellum);
}

QTEST_GUILESS_MAIN(TestProviderCredentialScope)
#include "test_metatypes.h"
#include "tst_provider_credential_scope.moc"
