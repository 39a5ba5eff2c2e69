/*
 * Exercises the in-memory secure storage: what it keeps, the failures it can be told to give, and
 * operations that take time. Most tests go through perform(), which starts one operation and
 * returns its Outcome at once. The tests with a delay call captureRead() and captureVoid()
 * themselves, hold the Outcomes as locals and advance a FakeClock until the operations complete.
 * Failures are set either as a count per kind of operation or for one key, and a test pins down
 * how the two combine.
 */
#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "secure_storage_outcome.h"

#include <QCoroTask>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

using Kind = SecureStorageException::Kind;

namespace {

using Outcome = SecureStorageOutcome;

// Runs one operation through the interface and reports how it ended.
Outcome perform(SecureStorage& storage, const QString& operation, const QString& key,
                const QString& value = QStringLiteral("v"))
{
    // The capture functions are given a pointer to this local, so the operation must have ended by
    // the return. That holds for a storage without a delay; the tests that set one do not use
    // perform().
    Outcome out;
    if (operation == u"read")
        captureRead(storage.read(key), &out);
    else if (operation == u"write")
        captureVoid(storage.write(key, value), &out);
    else
        captureVoid(storage.remove(key), &out);
    return out;
}

} // namespace

class TestInMemorySecureStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeReadRemove_data();
    void writeReadRemove();
    void countedFailures_data();
    void countedFailures();
    void failingKeyLeavesOtherKeysAlone();
    void delayedOperationsTakeEffectWhenTheyComplete();
    void storageDestroyedWhileOperationsWait();
};

void TestInMemorySecureStorage::writeReadRemove_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("token") << QStringLiteral("tok-123");
    // A null QString compares equal to an empty one, so what matters here is that the read gives a
    // present value, where a missing key gives nullopt.
    QTest::newRow("empty text is a value") << QString();
    QTest::newRow("json with unicode") << QStringLiteral("{\"name\":\"王小明\"}");
}

void TestInMemorySecureStorage::writeReadRemove()
{
    QFETCH(QString, value);
    InMemorySecureStorage storage;
    const QString key = QStringLiteral("vandrel:session:crm:app_session");

    QCOMPARE(perform(storage, "read", key).value, std::nullopt);
    Outcome written = perform(storage, "write", key, value);
    QVERIFY(written.done && !written.failure);

    Outcome read = perform(storage, "read", key);
    QVERIFY(read.done && !read.failure);
    QVERIFY(read.value.has_value());
    QCOMPARE(*read.value, value);
    QCOMPARE(storage.entries(), (QMap<QString, QString>{{key, value}}));

    QVERIFY(!perform(storage, "remove", key).failure);
    QVERIFY(!storage.contains(key));
    QCOMPARE(perform(storage, "read", key).value, std::nullopt);
    // Removing what is not there succeeds.
    QVERIFY(!perform(storage, "remove", key).failure);
}

void TestInMemorySecureStorage::countedFailures_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("kindValue");
    QTest::newRow("reads unavailable") << "read" << int(Kind::unavailable);
    QTest::newRow("writes denied") << "write" << int(Kind::denied);
    QTest::newRow("removes other") << "remove" << int(Kind::other);
}

void TestInMemorySecureStorage::countedFailures()
{
    QFETCH(QString, operation);
    QFETCH(int, kindValue);
    const Kind kind = Kind(kindValue);
    InMemorySecureStorage storage;
    // Put in directly rather than by a write, so it uses up none of the failures set below.
    storage.setValue("k", "old");
    if (operation == u"read")
        storage.failNextReads(2, kind);
    else if (operation == u"write")
        storage.failNextWrites(2, kind);
    else
        storage.failNextRemoves(2, kind);

    // Two rounds for the two failures asked for. In the write row both attempts to store "new"
    // leave "old" in place, and the third call, after the loop, gets through.
    for (int i = 0; i < 2; ++i) {
        const Outcome failed = perform(storage, operation, "k", "new");
        QVERIFY(failed.done);
        QCOMPARE(failed.failure, std::optional<Kind>(kind));
        // A failed operation changes nothing.
        QCOMPARE(storage.value("k"), std::optional<QString>("old"));
    }
    // The other operations were never affected.
    QCOMPARE(perform(storage, operation == u"read" ? "write" : "read", "other").failure, std::nullopt);

    const Outcome third = perform(storage, operation, "k", "new");
    QCOMPARE(third.failure, std::nullopt);
    if (operation == u"read")
        QCOMPARE(third.value, std::optional<QString>("old"));
    else if (operation == u"write")
        QCOMPARE(storage.value("k"), std::optional<QString>("new"));
    else
        QVERIFY(!storage.contains("k"));
}

void TestInMemorySecureStorage::failingKeyLeavesOtherKeysAlone()
{
    InMemorySecureStorage storage;
    storage.failKey("locked", Kind::denied);
    // Both kinds of failure now apply to a write of "locked". The key's own must win and leave the
    // count at 1; the first write of "free" then takes it to 0 and the second succeeds.
    storage.failNextWrites(1, Kind::other);

    QCOMPARE(perform(storage, "write", "locked").failure, std::optional<Kind>(Kind::denied));
    QCOMPARE(perform(storage, "read", "locked").failure, std::optional<Kind>(Kind::denied));
    QCOMPARE(perform(storage, "remove", "locked").failure, std::optional<Kind>(Kind::denied));
    // The failing key did not use up the counted write failure.
    QCOMPARE(perform(storage, "write", "free").failure, std::optional<Kind>(Kind::other));
    QCOMPARE(perform(storage, "write", "free").failure, std::nullopt);
    QVERIFY(!storage.contains("locked"));

    storage.clearFailures();
    QCOMPARE(perform(storage, "write", "locked").failure, std::nullopt);
    // Failed calls are recorded too: four of these six failed. An entry holds the operation and
    // the key, not the value.
    QCOMPARE(storage.operations(), (QStringList{"write:locked", "read:locked", "remove:locked", "write:free",
                                                "write:free", "write:locked"}));
}

void TestInMemorySecureStorage::delayedOperationsTakeEffectWhenTheyComplete()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    InMemorySecureStorage storage;
    storage.setDelay(300ms);
    storage.failNextRemoves(1, Kind::unavailable);

    Outcome write, read, remove;
    captureVoid(storage.write("k", "v"), &write);
    captureRead(storage.read("k"), &read);
    captureVoid(storage.remove("k"), &remove);
    // The calls are recorded when made, although none of them has taken effect yet.
    QCOMPARE(storage.operations(), (QStringList{"write:k", "read:k", "remove:k"}));
    QVERIFY(!write.done && !read.done && !remove.done);
    QVERIFY(!storage.contains("k"));

    // All three fall due at the same instant, so call order has to decide: write, then read, then
    // remove.
    clock.advance(300ms);
    QVERIFY(write.done && read.done && remove.done);
    // In call order: the read saw the write, the remove failed and left the value.
    QCOMPARE(read.value, std::optional<QString>("v"));
    QCOMPARE(remove.failure, std::optional<Kind>(Kind::unavailable));
    QCOMPARE(storage.value("k"), std::optional<QString>("v"));
}

void TestInMemorySecureStorage::storageDestroyedWhileOperationsWait()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    auto storage = std::make_unique<InMemorySecureStorage>();
    storage->setValue("k", "v");
    storage->setDelay(1s);
    Outcome read, write;
    captureRead(storage->read("k"), &read);
    captureVoid(storage->write("k", "w"), &write);
    // The two tasks are still suspended and resume after the storage object is gone, so they may
    // not reach their data through it.
    storage.reset();

    clock.advance(1s);
    QVERIFY(read.done && write.done);
    // The read was called before the write of "w", so it still finds "v".
    QCOMPARE(read.value, std::optional<QString>("v"));
    QCOMPARE(write.failure, std::nullopt);
}

QTEST_GUILESS_MAIN(TestInMemorySecureStorage)
#include "tst_in_memory_secure_storage.moc"
