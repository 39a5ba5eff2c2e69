/*
 * Exercises timers and coroutine sleeps on a fake clock whose time moves when a test advances it,
 * so the expected times are exact and nothing waits for real. It also covers swapping the
 * process-wide clock for a scope, and compares the system clock's time of day with Qt's local time
 * in several zones.
 */
#include "fake_clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QTest>

#include <thread>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Both clock and stamps are used after the suspensions, so they must outlive the task.
QCoro::Task<> sleepTwiceAndRecord(Clock& clock, QList<qint64>* stamps)
{
    co_await clock.sleep(1000ms);
    stamps->append(clock.nowMs());
    co_await clock.sleep(500ms);
    stamps->append(clock.nowMs());
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timersFireInDueOrderAtTheirOwnTime();
    void repeatingTimerFiresOncePerInterval();
    void stoppedAndDestroyedTimersNeverFire();
    void sleepChainsResumeAtLogicalTimes();
    void processClockCanBeReplaced();
    void systemTimeOfDayIsTheLocalTime_data();
    void systemTimeOfDayIsTheLocalTime();
};

void TestClock::timersFireInDueOrderAtTheirOwnTime()
{
    FakeClock clock;
    const qint64 start = clock.nowMs();
    QList<std::pair<char, qint64>> fired;
    auto late = clock.createTimer();
    auto early = clock.createTimer();
    QObject::connect(late.get(), &Timer::timeout, [&] { fired.append({'L', clock.nowMs() - start}); });
    QObject::connect(early.get(), &Timer::timeout, [&] { fired.append({'E', clock.nowMs() - start}); });
    // The later timer is started first, so firing in start order would fail the test.
    late->start(2000ms);
    early->start(300ms);

    // One millisecond short of the early timer's 300.
    clock.advance(299ms);
    QVERIFY(fired.isEmpty());
    clock.advance(5000ms);
    // Each callback reads the clock as it fires, so one jump from 299 to 5299 must still show 300
    // and 2000, not the end of the jump.
    QCOMPARE(fired, (QList<std::pair<char, qint64>>{{'E', 300}, {'L', 2000}}));
    QCOMPARE(clock.nowMs() - start, 5299);
    QCOMPARE(clock.activeTimerCount(), 0);
}

void TestClock::repeatingTimerFiresOncePerInterval()
{
    FakeClock clock;
    int count = 0;
    auto timer = clock.createTimer();
    timer->setSingleShot(false);
    QObject::connect(timer.get(), &Timer::timeout, [&] { ++count; });
    timer->start(30s);
    clock.advance(95s);
    // It fires at 30, 60 and 90 seconds; the next would be at 120.
    QCOMPARE(count, 3);
    QVERIFY(timer->isActive());
}

void TestClock::stoppedAndDestroyedTimersNeverFire()
{
    FakeClock clock;
    int count = 0;
    auto stopped = clock.createTimer();
    QObject::connect(stopped.get(), &Timer::timeout, [&] { ++count; });
    stopped->start(10ms);
    stopped->stop();
    {
        // Goes out of scope while still running, before the clock moves.
        auto destroyed = clock.createTimer();
        QObject::connect(destroyed.get(), &Timer::timeout, [&] { ++count; });
        destroyed->start(10ms);
    }
    clock.advance(1s);
    QCOMPARE(count, 0);
}

void TestClock::sleepChainsResumeAtLogicalTimes()
{
    FakeClock clock;
    const qint64 start = clock.nowMs();
    QList<qint64> stamps;
    auto task = sleepTwiceAndRecord(clock, &stamps);
    // A single advance covers both sleeps: the second one starts at 1000, when the first resumes,
    // and so ends at 1500 rather than at 10500.
    clock.advance(10s);
    QCOMPARE(stamps.size(), 2);
    QCOMPARE(stamps[0] - start, 1000);
    QCOMPARE(stamps[1] - start, 1500);
}

void TestClock::processClockCanBeReplaced()
{
    FakeClock clock(QDateTime(QDate(2030, 1, 2), QTime(3, 4)));
    {
        ScopedClock scoped(clock);
        QCOMPARE(Clock::instance().now().date(), QDate(2030, 1, 2));
    }
    // Leaving the scope puts the system clock back.
    QVERIFY(&Clock::instance() == &Clock::system());
}

void TestClock::systemTimeOfDayIsTheLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("eight hours east") << QByteArray("Asia/Shanghai");
    QTest::newRow("a quarter hour off the hour") << QByteArray("Asia/Kathmandu");
    QTest::newRow("half an hour off, with daylight saving") << QByteArray("America/St_Johns");
    // POSIX zone strings count westward as positive, so this is eleven hours behind UTC.
    QTest::newRow("a fixed offset west") << QByteArray("<-11>11");
}

void TestClock::systemTimeOfDayIsTheLocalTime()
{
    QFETCH(QByteArray, zone);
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    QTime stamped;
    QTime local;
    // A thread of its own: the offset is kept per thread for a minute, so another zone's would
    // otherwise still stand.
    std::thread([&] {
        stamped = SystemClock().timeOfDay();
        local = QDateTime::currentDateTime().time();
    }).join();
    // Null means TZ was not set, so it is removed again rather than left as an empty value.
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    QVERIFY(stamped.isValid());
    // Taken one after the other: the local time is the same or a little later (past midnight,
    // a day later).
    const int ahead = (stamped.msecsTo(local) + 24 * 3600 * 1000) % (24 * 3600 * 1000);
    // With 23:59:59.900 stamped and 00:00:00.100 local, the difference is -86399800 ms, which
    // wraps to 200. A local time 1 ms behind would wrap to 86399999 and fail.
    QVERIFY2(ahead < 1000, qPrintable(stamped.toString(u"HH:mm:ss.zzz") + QStringLiteral(" against ")
                                      + local.toString(u"HH:mm:ss.zzz")));
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
