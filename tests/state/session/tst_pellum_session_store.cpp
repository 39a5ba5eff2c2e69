/*
 * Checks a session store that keeps one record as text in a secure storage, here an in-memory one
 * with an operation log. Save writes the record and reads it back before it reports success, load
 * sorts the entry into valid, invalid or absent, and clear removes it. The tests make single
 * operations fail, or queue several actions under a fake clock, and judge by the task results, the
 * stored text and the order of the logged operations.
 */
#include "state/session/pellum_session_store.h"

#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("vandrel:session:pellum:session_json");

// Sessions made here differ only in id and bizUnitId, so an equal result shows which save was
// read.
PellumBusinessSession sessionOf(const QString& id, qint64 bizUnitId = 7)
{
    return PellumBusinessSession::create(id, QStringLiteral("42"), QStringLiteral("王五"), bizUnitId,
                                         QStringLiteral("T-1"),
                                         {QStringLiteral("https://pellum.example.com/pellum/"),
                                          QStringLiteral("http://pellum.example.com:8080/pellum/")},
                                         QStringLiteral("http://pellum.example.com:8080/pellum/"));
}

// The storage comes first because the store is built from it and members are initialised in this
// order.
struct StoreFixture {
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    PellumSessionStore store{storage};
};

} // namespace

class TestPellumSessionStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void aSavedSessionLoadsBack();
    void unusableEntriesLoadAsInvalid_data();
    void unusableEntriesLoadAsInvalid();
    void aFailedWriteIsReportedAndTheNextActionStillRuns();
    void aFailedReadBackFailsTheSave();
    void clearDeletesTheEntry();
    void actionsRunOneAtATimeInCallOrder();
};

void TestPellumSessionStore::aSavedSessionLoadsBack()
{
    StoreFixture fixture;
    QCOMPARE(awaitTask(fixture.store.load()),
             (PellumSessionLoadResult{.status = PellumSessionLoadStatus::absent, .session = std::nullopt}));

    const PellumBusinessSession session = sessionOf(QStringLiteral("sess-1"));
    QVERIFY(awaitTask(fixture.store.save(session)));
    QCOMPARE(fixture.storage->value(kKey), std::optional<QString>(pellumSessionRecordText(session)));
    // The first read is the load above; the write and the second read both belong to the save.
    QCOMPARE(fixture.storage->operations(), (QStringList{"read:" + kKey, "write:" + kKey, "read:" + kKey}));

    // A later save replaces it; a store of a new scope reads the same entry.
    const PellumBusinessSession later = sessionOf(QStringLiteral("sess-2"), 9);
    QVERIFY(awaitTask(fixture.store.save(later)));
    PellumSessionStore nextScope(fixture.storage);
    QCOMPARE(awaitTask(nextScope.load()),
             (PellumSessionLoadResult{.status = PellumSessionLoadStatus::valid, .session = later}));
    // With no action pending, loadUnlocked gives the same answer as load.
    QCOMPARE(awaitTask(nextScope.loadUnlocked()),
             (PellumSessionLoadResult{.status = PellumSessionLoadStatus::valid, .session = later}));
}

void TestPellumSessionStore::unusableEntriesLoadAsInvalid_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("readFails");
    // Made from a good record with a single change, so the added key, or the version below, is the
    // only reason to refuse it.
    Json ninth = pellumSessionRecordJson(sessionOf(QStringLiteral("s")));
    ninth["expiresAt"] = 0;
    Json version2 = pellumSessionRecordJson(sessionOf(QStringLiteral("s")));
    version2["version"] = 2;
    QTest::newRow("not JSON") << "{\"version\":1" << false;
    QTest::newRow("empty text") << "" << false;
    QTest::newRow("ninth key") << QString::fromStdString(ninth.dump()) << false;
    QTest::newRow("version 2") << QString::fromStdString(version2.dump()) << false;
    // The text is good here, so the failed read alone makes the result invalid.
    QTest::newRow("storage refuses the read")
        << pellumSessionRecordText(sessionOf(QStringLiteral("s"))) << true;
}

void TestPellumSessionStore::unusableEntriesLoadAsInvalid()
{
    QFETCH(QString, stored);
    QFETCH(bool, readFails);
    StoreFixture fixture;
    fixture.storage->setValue(kKey, stored);
    if (readFails)
        fixture.storage->failNextReads(1, SecureStorageException::Kind::denied);
    QCOMPARE(awaitTask(fixture.store.load()),
             (PellumSessionLoadResult{.status = PellumSessionLoadStatus::invalid, .session = std::nullopt}));
    // The entry is left for the next sign-in to replace.
    QCOMPARE(fixture.storage->value(kKey), std::optional<QString>(stored));
}

void TestPellumSessionStore::aFailedWriteIsReportedAndTheNextActionStillRuns()
{
    StoreFixture fixture;
    const PellumBusinessSession earlier = sessionOf(QStringLiteral("sess-1"));
    fixture.storage->setValue(kKey, pellumSessionRecordText(earlier));
    fixture.storage->failNextWrites(1);

    // Both tasks are started before either is awaited; the failure has to stay with the save and
    // not reach the load behind it.
    QCoro::Task<bool> save = fixture.store.save(sessionOf(QStringLiteral("sess-2")));
    QCoro::Task<PellumSessionLoadResult> load = fixture.store.load();
    QVERIFY(!awaitTask(std::move(save)));
    QCOMPARE(awaitTask(std::move(load)),
             (PellumSessionLoadResult{.status = PellumSessionLoadStatus::valid, .session = earlier}));
    // A failed write is not read back: the one read belongs to the load, which still finds sess-1.
    QCOMPARE(fixture.storage->operations(), (QStringList{"write:" + kKey, "read:" + kKey}));
}

void TestPellumSessionStore::aFailedReadBackFailsTheSave()
{
    StoreFixture fixture;
    // The next read is the save's own check, so the write goes through and the save still answers
    // false.
    fixture.storage->failNextReads(1);
    QVERIFY(!awaitTask(fixture.store.save(sessionOf(QStringLiteral("sess-1")))));
    QCOMPARE(fixture.storage->operations(), (QStringList{"write:" + kKey, "read:" + kKey}));
}

void TestPellumSessionStore::clearDeletesTheEntry()
{
    StoreFixture fixture;
    // Removing an entry that is not there counts as success.
    QVERIFY(awaitTask(fixture.store.clear()));

    fixture.storage->setValue(kKey, pellumSessionRecordText(sessionOf(QStringLiteral("sess-1"))));
    // Fails one remove only, so the same call succeeds when repeated below.
    fixture.storage->failNextRemoves(1, SecureStorageException::Kind::unavailable);
    QVERIFY(!awaitTask(fixture.store.clear()));
    QVERIFY(fixture.storage->contains(kKey));

    QVERIFY(awaitTask(fixture.store.clear()));
    QVERIFY(!fixture.storage->contains(kKey));
    QCOMPARE(awaitTask(fixture.store.load()).status, PellumSessionLoadStatus::absent);
}

// A save's write and read-back are one action: a clear called while the write is in flight
// waits for the read-back. The store may go away meanwhile; its actions still run.
void TestPellumSessionStore::actionsRunOneAtATimeInCallOrder()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    auto storage = std::make_shared<InMemorySecureStorage>();
    // With 10 ms of fake time per operation, the calls below are all made while the first write is
    // in flight.
    storage->setDelay(10ms);
    auto store = std::make_unique<PellumSessionStore>(storage);

    QCoro::Task<bool> save = store->save(sessionOf(QStringLiteral("sess-1")));
    QCoro::Task<bool> clear = store->clear();
    QCoro::Task<PellumSessionLoadResult> load = store->load();
    // Only the write has begun when the store goes; clear and load have yet to start.
    store.reset();
    // Four operations of 10 ms need about four steps. The limit of 20 keeps a stuck chain from
    // looping for ever, and the check after the loop then reports it. The load was called last, so
    // the loop can stop with it.
    for (int step = 0; step < 20 && !load.isReady(); ++step) {
        clock.advance(10ms);
        FakeClock::settle();
    }
    QVERIFY(save.isReady() && clear.isReady() && load.isReady());
    QVERIFY(awaitTask(std::move(save)));
    QVERIFY(awaitTask(std::move(clear)));
    QCOMPARE(awaitTask(std::move(load)).status, PellumSessionLoadStatus::absent);
    // Had the clear slipped into the save, the remove would stand before the first read.
    QCOMPARE(storage->operations(),
             (QStringList{"write:" + kKey, "read:" + kKey, "remove:" + kKey, "read:" + kKey}));
}

QTEST_GUILESS_MAIN(TestPellumSessionStore)
#include "tst_pellum_session_store.moc"
