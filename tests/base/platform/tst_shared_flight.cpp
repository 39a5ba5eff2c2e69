/*
 * Drives SharedFlight through its run() calls: callers that arrive while work is under way share
 * its one execution, and each receives the same value or exception. A test hands run() a lambda
 * that starts a coroutine, which counts its start and in most cases sleeps for a second on
 * Clock::instance(). The awaiting helpers copy what comes out into a FlightOutcome or a string,
 * which the test inspects after advancing a FakeClock. The scoped clock must therefore be in place
 * before the first run(). The helpers hold raw pointers, so outcomes and counters have to live
 * until the flight has ended.
 */
#include "base/platform/shared_flight.h"
#include "fake_clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// An ended flight has `done` set and, for int work, either a value or an error text. `done` is
// separate because a void flight that succeeds leaves both others empty, just as a pending one
// does.
struct FlightOutcome {
    bool done = false;
    std::optional<int> value;
    QString error;
};

// QCoro tasks start at once, so a caller may drop the returned task: the body runs to its first
// suspension and goes on when the flight ends. The task is taken by value to keep it alive in the
// coroutine's frame meanwhile.
QCoro::Task<> awaitInto(QCoro::Task<int> task, FlightOutcome* out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    // Set last and on both paths, so that `done` implies the value or error is already written.
    out->done = true;
}

QCoro::Task<> awaitVoidInto(QCoro::Task<> task, FlightOutcome* out)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// The work of a flight: counts its starts, takes a second, then answers or fails.
QCoro::Task<int> slowWork(int* starts, int value, bool fail)
{
    ++*starts;
    // Time moves only when the test advances the clock, so the flight stays pending for as long as
    // the test needs.
    co_await Clock::instance().sleep(1s);
    if (fail)
        throw std::runtime_error("work failed " + std::to_string(value));
    co_return value;
}

// Ends inside the call that starts it, so run() is handed a task that is already finished.
QCoro::Task<int> immediateWork(int* starts, int value)
{
    ++*starts;
    co_return value;
}

QCoro::Task<> slowVoidWork(int* starts, bool fail)
{
    ++*starts;
    co_await Clock::instance().sleep(1s);
    if (fail)
        throw std::runtime_error("void work failed");
}

QCoro::Task<QString> slowText(int* starts)
{
    ++*starts;
    co_await Clock::instance().sleep(1s);
    co_return QStringLiteral("room-service token");
}

QCoro::Task<> awaitTextInto(QCoro::Task<QString> task, QString* out) { *out = co_await std::move(task); }

// An owner whose flight outlives it: the work reads only what it was given and checks the
// owner before touching it.
class Owner : public QObject {
public:
    // Only the starter lambda uses `this`; the coroutine it starts receives a guarded pointer and
    // a copy of the base.
    QCoro::Task<int> load()
    {
        return m_flight.run([this] { return fetch(this, m_base); });
    }
    int m_base = 40;
    int m_seen = 0;

private:
    // Static, with parameters taken by value: they live in the coroutine's frame, so the base is
    // readable after the owner is gone. The QPointer turns null when the owner is destroyed during
    // the sleep.
    static QCoro::Task<int> fetch(QPointer<Owner> owner, int base)
    {
        co_await Clock::instance().sleep(1s);
        if (owner)
            ++owner->m_seen;
        co_return base + 2;
    }
    // Destroyed together with the owner, even while work and waiters are still suspended.
    SharedFlight<int> m_flight;
};

// A waiter that, once resumed, asks the same flight again.
QCoro::Task<> awaitThenRunAgain(SharedFlight<int>* flight, int* starts, FlightOutcome* first,
                                FlightOutcome* second)
{
    first->value = co_await flight->run([starts] { return slowWork(starts, 1, false); });
    first->done = true;
    // The first flight has ended: this must start a new one, not join the finished one.
    second->value = co_await flight->run([starts] { return slowWork(starts, 2, false); });
    second->done = true;
}

} // namespace

class TestSharedFlight : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitersShareOneFlight_data();
    void waitersShareOneFlight();
    void everyWaiterGetsTheWholeValue();
    void endedFlightIsNotJoined();
    void waiterMayRunAgainWhenResumed();
    void workThatNeverSuspends();
    void throwingStarterFailsOnlyThatFlight();
    void voidFlight_data();
    void voidFlight();
    void ownerDestroyedMidFlight();
};

void TestSharedFlight::waitersShareOneFlight_data()
{
    QTest::addColumn<int>("waiters");
    QTest::addColumn<bool>("fail");
    QTest::newRow("one waiter, value") << 1 << false;
    QTest::newRow("three waiters, value") << 3 << false;
    QTest::newRow("three waiters, failure") << 3 << true;
}

void TestSharedFlight::waitersShareOneFlight()
{
    QFETCH(int, waiters);
    QFETCH(bool, fail);
    FakeClock clock;
    ScopedClock scoped(clock);
    SharedFlight<int> flight;
    int starts = 0;
    // Sized before the loop, since the waiters keep pointers to the elements and a reallocation
    // would leave them dangling.
    std::vector<FlightOutcome> outcomes(waiters);

    for (int i = 0; i < waiters; ++i) {
        // Each waiter offers different work; only the first one's may run.
        awaitInto(flight.run([&starts, i, fail] { return slowWork(&starts, 7 + i, fail); }), &outcomes[i]);
        // Staggers the waiters within the work's one second. With three, they join at 0, 100 and
        // 200 ms and the clock stands at 300 ms, so nothing has ended yet; the later advance
        // reaches 1300 ms, past the end at 1000 ms.
        clock.advance(100ms);
    }
    QCOMPARE(starts, 1);
    QVERIFY(flight.isRunning());
    for (const FlightOutcome& outcome : outcomes)
        QVERIFY(!outcome.done);

    clock.advance(1s);
    QVERIFY(!flight.isRunning());
    for (const FlightOutcome& outcome : outcomes) {
        QVERIFY(outcome.done);
        // The waiters offered 7, 8 and 9. Seeing 7 in every outcome proves that the later ones got
        // the first one's result and not their own.
        if (fail) {
            QVERIFY(!outcome.value);
            QCOMPARE(outcome.error, QStringLiteral("work failed 7"));
        } else {
            QCOMPARE(outcome.value, std::optional<int>(7));
            QVERIFY(outcome.error.isEmpty());
        }
    }
}

void TestSharedFlight::everyWaiterGetsTheWholeValue()
{
    // A value that moves (unlike an int) shows a waiter emptying the shared result for the
    // ones after it.
    FakeClock clock;
    ScopedClock scoped(clock);
    SharedFlight<QString> flight;
    int starts = 0;
    QString first;
    QString second;
    QString third;
    awaitTextInto(flight.run([&starts] { return slowText(&starts); }), &first);
    awaitTextInto(flight.run([&starts] { return slowText(&starts); }), &second);
    awaitTextInto(flight.run([&starts] { return slowText(&starts); }), &third);
    clock.advance(2s);
    QCOMPARE(starts, 1);
    QCOMPARE(first, QStringLiteral("room-service token"));
    QCOMPARE(second, QStringLiteral("room-service token"));
    QCOMPARE(third, QStringLiteral("room-service token"));
}

void TestSharedFlight::endedFlightIsNotJoined()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    SharedFlight<int> flight;
    int starts = 0;
    FlightOutcome failed, fresh;

    awaitInto(flight.run([&starts] { return slowWork(&starts, 1, true); }), &failed);
    clock.advance(2s);
    QVERIFY(failed.done && !failed.error.isEmpty());

    // A failure is not remembered: the next run does the work again.
    awaitInto(flight.run([&starts] { return slowWork(&starts, 2, false); }), &fresh);
    // Counted before the clock moves again: run() starts the work during the call itself.
    QCOMPARE(starts, 2);
    QVERIFY(!fresh.done);
    clock.advance(2s);
    QCOMPARE(fresh.value, std::optional<int>(2));
}

void TestSharedFlight::waiterMayRunAgainWhenResumed()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    SharedFlight<int> flight;
    int starts = 0;
    FlightOutcome first, second;

    awaitThenRunAgain(&flight, &starts, &first, &second);
    // Resumes the waiter, which calls run() again from inside that resumption. The flight must
    // count as ended by then; otherwise the second call would join it and `starts` would stay at
    // 1.
    clock.advance(1s);
    QCOMPARE(first.value, std::optional<int>(1));
    QCOMPARE(starts, 2);
    QVERIFY(flight.isRunning());
    clock.advance(1s);
    QCOMPARE(second.value, std::optional<int>(2));
    QVERIFY(!flight.isRunning());
}

void TestSharedFlight::workThatNeverSuspends()
{
    // No fake clock is needed, as this work never sleeps. The flight must be over when run()
    // returns; if it still counted as running, the second call would join it and yield 5 instead
    // of 6.
    SharedFlight<int> flight;
    int starts = 0;
    FlightOutcome a, b;
    awaitInto(flight.run([&starts] { return immediateWork(&starts, 5); }), &a);
    QVERIFY(!flight.isRunning());
    awaitInto(flight.run([&starts] { return immediateWork(&starts, 6); }), &b);
    QCOMPARE(starts, 2);
    QCOMPARE(a.value, std::optional<int>(5));
    QCOMPARE(b.value, std::optional<int>(6));
}

void TestSharedFlight::throwingStarterFailsOnlyThatFlight()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    SharedFlight<int> flight;
    int starts = 0;
    FlightOutcome refused, next;

    // This lambda is no coroutine, so it throws before any task exists, and run() has to turn that
    // into a failure its waiter can await. The return type is spelled out because a body without a
    // return statement would deduce void.
    awaitInto(flight.run([]() -> QCoro::Task<int> { throw std::logic_error("no work today"); }), &refused);
    QVERIFY(refused.done);
    QCOMPARE(refused.error, QStringLiteral("no work today"));
    QVERIFY(!flight.isRunning());

    awaitInto(flight.run([&starts] { return slowWork(&starts, 3, false); }), &next);
    clock.advance(1s);
    QCOMPARE(next.value, std::optional<int>(3));
}

void TestSharedFlight::voidFlight_data()
{
    QTest::addColumn<bool>("fail");
    QTest::newRow("completes") << false;
    QTest::newRow("fails") << true;
}

void TestSharedFlight::voidFlight()
{
    QFETCH(bool, fail);
    FakeClock clock;
    ScopedClock scoped(clock);
    SharedFlight<void> flight;
    int starts = 0;
    FlightOutcome a, b;

    awaitVoidInto(flight.run([&starts, fail] { return slowVoidWork(&starts, fail); }), &a);
    awaitVoidInto(flight.run([&starts, fail] { return slowVoidWork(&starts, fail); }), &b);
    QCOMPARE(starts, 1);
    QVERIFY(!a.done && !b.done);
    clock.advance(1s);
    QVERIFY(a.done && b.done);
    // An empty error together with `done` is how success shows here, since there is no value to
    // compare.
    const QString expected = fail ? QStringLiteral("void work failed") : QString();
    QCOMPARE(a.error, expected);
    QCOMPARE(b.error, expected);
}

void TestSharedFlight::ownerDestroyedMidFlight()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    // Held by pointer so that the test can destroy it while the flight is pending.
    auto owner = std::make_unique<Owner>();
    FlightOutcome a, b;
    awaitInto(owner->load(), &a);
    awaitInto(owner->load(), &b);
    // One timer for two loads: the second joined the first one's sleep.
    QCOMPARE(clock.activeTimerCount(), 1);

    owner.reset();
    clock.advance(1s);
    // Both waiters still get the flight's outcome; the work saw its owner gone and left it
    // alone (ASan would catch a touch of the freed owner).
    QCOMPARE(a.value, std::optional<int>(42));
    QCOMPARE(b.value, std::optional<int>(42));
}

QTEST_GUILESS_MAIN(TestSharedFlight)
#include "tst_shared_flight.moc"
