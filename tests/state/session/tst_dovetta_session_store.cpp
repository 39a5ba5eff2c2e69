/*
 * Checks how a session store for one fixed key behaves over an in-memory secure storage that logs
 * its operations and can be told to fail or to answer late. Each test gets a new storage from
 * init, hands it to one or more stores, and then compares task results, the stored text or the
 * operation log. Tests about order start several actions without awaiting them, through started,
 * and move time on by hand with a fake clock.
 */
#include "state/session/dovetta_session_store.h"

#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QTest>

#include <memory>
#include <optional>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

using Kind = SecureStorageException::Kind;

namespace {

// Spelled out here and compared with storageKey(), so a changed key, which would leave entries
// already saved unreachable, fails a test.
const QString kDovettaKey = QStringLiteral("vandrel:session:dovetta:session_json");

// Goes through create, which trims the account: " shop-7 " becomes "shop-7" in kSampleRecord and
// in a loaded session. Callers vary the session id only; the other values have to agree with
// kSampleRecord.
DovettaBusinessSession sampleSession(const QString& sessionId = QStringLiteral("sess-1"))
{
    return DovettaBusinessSession::create(
        QStringLiteral(" shop-7 "), QStringLiteral("https://diary.example.com"),
        QStringLiteral("https://erp.example.com:8443/pellum/"), sessionId, QStringLiteral("sim-1"));
}

// The exact text that save writes for sampleSession(), compared as a whole string, so key order
// and spacing count as well as the values. The invalid entries are made from it by text
// replacement, which relies on each searched text occurring once; the closing brace, for example,
// stands only at the end.
const QString kSampleRecord = QString::fromUtf8(
    R"({"version":1,"apiBaseUrl":"https://diary.example.com","erpBaseUrl":"https://erp.example.com:8443/pellum/",)"
    R"("account":"shop-7","sessionId":"sess-1","simSessionId":"sim-1"})");

// Both parameters are taken by value so that they live in the coroutine frame: a reference could
// dangle once started has returned while the awaited task is still suspended.
template <typename T> QCoro::Task<> collectInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
{
    *into = co_await std::move(task);
}

// Starts `task` and gives the place its result will land in.
template <typename T> std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task)
{
    auto into = std::make_shared<std::optional<T>>();
    // Dropping the returned task does not stop it. A QCoro task starts at once and its coroutine
    // runs on without the handle, filling the optional later; until then the optional is empty,
    // which is how a test tells a pending action from a finished one.
    collectInto(std::move(task), into);
    return into;
}

} // namespace

class TestDovettaSessionStore : public QObject {
    Q_OBJECT
private:
    // Shared with the stores of a test, so entries outlive a store and can still be inspected.
    std::shared_ptr<InMemorySecureStorage> m_storage;

private Q_SLOTS:
    void init() { m_storage = std::make_shared<InMemorySecureStorage>(); }
    void cleanup()
    {
        // The fake clocks are locals of the test functions and have ended by now, so the pointer
        // is cleared before drainEvents lets leftover work run.
        Clock::setInstance(nullptr);
        m_storage.reset();
        drainEvents();
    }

    void nothingStoredLoadsAbsent();
    void savedSessionLoadsBackInAnotherScope();
    void entriesThatAreNotASessionLoadInvalid_data();
    void entriesThatAreNotASessionLoadInvalid();
    void storageFailuresNeverEscapeAndDoNotBlockTheChain_data();
    void storageFailuresNeverEscapeAndDoNotBlockTheChain();
    void aSessionThatDoesNotReadBackIsNotSaved();
    void clearRemovesTheEntry();
    void actionsRunOneAtATimeInCallOrder();
    void actionsQueuedByADroppedStoreStillRun();
};

void TestDovettaSessionStore::nothingStoredLoadsAbsent()
{
    DovettaSessionStore store(m_storage);
    QCOMPARE(awaitTask(store.load()), DovettaSessionLoadResult::absent());
    // One read and nothing else: loading an absent entry neither writes nor removes.
    QCOMPARE(m_storage->operations(), QStringList{QStringLiteral("read:") + kDovettaKey});
    QCOMPARE(DovettaSessionStore::storageKey(), kDovettaKey);
}

void TestDovettaSessionStore::savedSessionLoadsBackInAnotherScope()
{
    {
        DovettaSessionStore store(m_storage);
        QVERIFY(awaitTask(store.save(sampleSession())));
        // The write is checked by reading it back inside the same action.
        QCOMPARE(m_storage->operations(), (QStringList{QStringLiteral("write:") + kDovettaKey,
                                                       QStringLiteral("read:") + kDovettaKey}));
    }
    // The first store is gone here, so what the next one loads can only have come from the
    // storage.
    QCOMPARE(m_storage->value(kDovettaKey), std::optional<QString>(kSampleRecord));

    DovettaSessionStore nextScope(m_storage);
    const DovettaSessionLoadResult loaded = awaitTask(nextScope.load());
    QCOMPARE(loaded, DovettaSessionLoadResult::valid(sampleSession()));
    QCOMPARE(loaded.session->account, QStringLiteral("shop-7"));
}

void TestDovettaSessionStore::entriesThatAreNotASessionLoadInvalid_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty text") << QString();
    QTest::newRow("not JSON") << QStringLiteral("{\"version\":1,");
    // Six keys make a record; a seventh gets it refused although the other six are in order.
    QTest::newRow("seventh key") << QString(kSampleRecord).replace("}", ",\"token\":\"t\"}");
    QTest::newRow("without simSessionId")
        << QString(kSampleRecord).remove(QStringLiteral(",\"simSessionId\":\"sim-1\""));
    // Changes erpBaseUrl alone, as apiBaseUrl does not contain the searched text.
    QTest::newRow("erp with another scheme") << QString(kSampleRecord).replace("https://erp", "file://erp");
    QTest::newRow("version 0") << QString(kSampleRecord).replace("\"version\":1", "\"version\":0");
}

void TestDovettaSessionStore::entriesThatAreNotASessionLoadInvalid()
{
    QFETCH(QString, stored);
    m_storage->setValue(kDovettaKey, stored);
    DovettaSessionStore store(m_storage);
    QCOMPARE(awaitTask(store.load()), DovettaSessionLoadResult::invalid());
    // Loading never repairs or removes what it could not read.
    QCOMPARE(m_storage->value(kDovettaKey), std::optional<QString>(stored));
}

void TestDovettaSessionStore::storageFailuresNeverEscapeAndDoNotBlockTheChain_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("failing"); // which storage operation fails
    QTest::newRow("save, write fails") << "save"
                                       << "write";
    QTest::newRow("save, read-back fails") << "save"
                                           << "read";
    QTest::newRow("clear, remove fails") << "clear"
                                         << "remove";
    QTest::newRow("load, read fails") << "load"
                                      << "read";
    // Unlike the single failures above, failKey keeps refusing this key, so the load queued behind
    // fails as well and both come back invalid.
    QTest::newRow("load, storage locked") << "load"
                                          << "denied";
}

void TestDovettaSessionStore::storageFailuresNeverEscapeAndDoNotBlockTheChain()
{
    QFETCH(QString, operation);
    QFETCH(QString, failing);
    // A good entry is there first, so a later valid result shows which text survived: sess-1 is
    // the old entry, sess-2 the replacement.
    m_storage->setValue(kDovettaKey, kSampleRecord);
    if (failing == u"write")
        m_storage->failNextWrites(1, Kind::denied);
    else if (failing == u"read")
        m_storage->failNextReads(1, Kind::other);
    else if (failing == u"remove")
        m_storage->failNextRemoves(1, Kind::unavailable);
    else
        m_storage->failKey(kDovettaKey, Kind::denied);

    DovettaSessionStore store(m_storage);
    const DovettaBusinessSession replacement = sampleSession(QStringLiteral("sess-2"));
    // Only one of the two is set, according to the operation; the null one decides below which
    // results are compared.
    std::shared_ptr<std::optional<bool>> done;
    std::shared_ptr<std::optional<DovettaSessionLoadResult>> loaded;
    if (operation == u"save")
        done = started(store.save(replacement));
    else if (operation == u"clear")
        done = started(store.clear());
    else
        loaded = started(store.load());
    // Queued behind the failing action before it ends.
    auto after = started(store.load());
    // Waiting for the last action is enough, because actions run in call order: the first result
    // is in place when this one is. A failure that blocked the chain would show up here as a wait
    // that runs out.
    QVERIFY(waitFor([&after] { return after->has_value(); }));

    if (loaded) {
        QCOMPARE(**loaded, DovettaSessionLoadResult::invalid());
        // A single failed read is used up by the first load, so the second sees the untouched
        // entry.
        QCOMPARE(**after, failing == u"denied" ? DovettaSessionLoadResult::invalid()
                                               : DovettaSessionLoadResult::valid(sampleSession()));
        return;
    }
    QCOMPARE(**done, false);
    // A failed write leaves the old entry; a write whose read-back failed stays written.
    const DovettaBusinessSession expected = failing == u"read" ? replacement : sampleSession();
    QCOMPARE(**after, DovettaSessionLoadResult::valid(expected));
}

void TestDovettaSessionStore::aSessionThatDoesNotReadBackIsNotSaved()
{
    // A session put together without its checks (a blank account) is written but refused on
    // the read-back, so the caller learns that nothing usable is stored.
    DovettaBusinessSession unchecked = sampleSession();
    unchecked.account = QStringLiteral(" ");
    DovettaSessionStore store(m_storage);
    QCOMPARE(awaitTask(store.save(unchecked)), false);
    // A failed save does not undo its write, so the entry is invalid rather than absent.
    QCOMPARE(awaitTask(store.load()), DovettaSessionLoadResult::invalid());
}

void TestDovettaSessionStore::clearRemovesTheEntry()
{
    m_storage->setValue(kDovettaKey, kSampleRecord);
    // A neighbouring entry that has to survive: clear may remove its own key only.
    m_storage->setValue(QStringLiteral("vandrel:session:pellum:session_json"), QStringLiteral("{}"));
    DovettaSessionStore store(m_storage);
    QVERIFY(awaitTask(store.clear()));
    QVERIFY(!m_storage->contains(kDovettaKey));
    QVERIFY(m_storage->contains(QStringLiteral("vandrel:session:pellum:session_json")));
    QCOMPARE(awaitTask(store.load()), DovettaSessionLoadResult::absent());
    // Clearing what is not there succeeds.
    QVERIFY(awaitTask(store.clear()));
}

void TestDovettaSessionStore::actionsRunOneAtATimeInCallOrder()
{
    FakeClock clock;
    Clock::setInstance(&clock);
    // Each storage operation now takes one second of fake time and is logged when it starts, not
    // when it ends.
    m_storage->setDelay(1s);
    DovettaSessionStore store(m_storage);

    // Four actions make five storage operations: the write runs from 0 to 1 s, its read-back to 2
    // s, the first load to 3 s, the remove to 4 s and the last load to 5 s.
    auto saved = started(store.save(sampleSession()));
    auto firstLoad = started(store.load());
    auto cleared = started(store.clear());
    auto lastLoad = started(store.load());
    drainEvents();
    QCOMPARE(m_storage->operations(), QStringList{QStringLiteral("write:") + kDovettaKey});

    // The save's write and read-back come before anything queued behind it.
    clock.advance(1s);
    drainEvents();
    QCOMPARE(m_storage->operations(),
             (QStringList{QStringLiteral("write:") + kDovettaKey, QStringLiteral("read:") + kDovettaKey}));
    QVERIFY(!saved->has_value());

    // An operation starts its second only after the one before it has ended and its events have
    // run, so the clock moves in single seconds with a drain after each.
    for (int step = 0; step < 4; ++step) {
        clock.advance(1s);
        drainEvents();
    }
    QCOMPARE(m_storage->operations(),
             (QStringList{QStringLiteral("write:") + kDovettaKey, QStringLiteral("read:") + kDovettaKey,
                          QStringLiteral("read:") + kDovettaKey, QStringLiteral("remove:") + kDovettaKey,
                          QStringLiteral("read:") + kDovettaKey}));
    QCOMPARE(*saved, std::optional<bool>(true));
    QCOMPARE(*firstLoad,
             std::optional<DovettaSessionLoadResult>(DovettaSessionLoadResult::valid(sampleSession())));
    QCOMPARE(*cleared, std::optional<bool>(true));
    QCOMPARE(*lastLoad, std::optional<DovettaSessionLoadResult>(DovettaSessionLoadResult::absent()));
}

void TestDovettaSessionStore::actionsQueuedByADroppedStoreStillRun()
{
    FakeClock clock;
    Clock::setInstance(&clock);
    m_storage->setDelay(1s);
    std::shared_ptr<std::optional<bool>> saved;
    std::shared_ptr<std::optional<bool>> cleared;
    {
        DovettaSessionStore store(m_storage);
        // Clear is called before save, so the final entry proves the order too: run the other way
        // round, the storage would end up without it.
        cleared = started(store.clear());
        saved = started(store.save(sampleSession()));
    }
    // The store is gone while the remove is still waiting and the save has not begun. Remove,
    // write and read-back need one second each, hence three steps.
    for (int step = 0; step < 3; ++step) {
        clock.advance(1s);
        drainEvents();
    }
    QCOMPARE(*cleared, std::optional<bool>(true));
    QCOMPARE(*saved, std::optional<bool>(true));
    QCOMPARE(m_storage->value(kDovettaKey), std::optional<QString>(kSampleRecord));
}

QTEST_GUILESS_MAIN(TestDovettaSessionStore)
#include "tst_dovetta_session_store.moc"
