#include "fake_clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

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
    late->start(2000ms);
    early->start(300ms);

    clock.advance(299ms);
    QVERIFY(fired.isEmpty());
    clock.advance(5000ms);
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
    QVERIFY(&Clock::instance() == &Clock::system());
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
