// A test program for tst_guarded_test_object to run, never run by CTest itself: some of its
// cases cannot go on (an awaited task that never finishes, an exception nobody expected), and
// the cases after them must run all the same.
#include "test_wait.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <stdexcept>

using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Waits for a timer nobody starts.
QCoro::Task<int> neverFinishes(QTimer* idle)
{
    co_await qCoro(idle, &QTimer::timeout);
    co_return 1;
}

QCoro::Task<int> finishesSoon()
{
    co_await QCoro::sleepFor(10ms);
    co_return 7;
}

} // namespace

class GuardedProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { qDebug("cleanup after %s", QTest::currentTestFunction()); }

    void awaitedTaskPassesItsBound()
    {
        QCOMPARE(awaitTask(neverFinishes(&m_idle), 200ms), 1);
        QFAIL("went on after the bound");
    }

    void nextCaseRuns() { QCOMPARE(awaitTask(finishesSoon()), 7); }

    void rowPassesItsBound_data()
    {
        QTest::addColumn<bool>("stalls");
        QTest::newRow("stalls") << true;
        QTest::newRow("finishes") << false;
    }

    void rowPassesItsBound()
    {
        QFETCH(bool, stalls);
        const int value = stalls ? awaitTask(neverFinishes(&m_idle), 200ms) : awaitTask(finishesSoon());
        QCOMPARE(value, 7);
    }

    void unexpectedExceptionFailsItsCase() { throw std::runtime_error("probe error"); }

    void lastCaseRuns()
    {
        QVERIFY(waitFor([] { return true; }));
    }

private:
    QTimer m_idle;
};

QTEST_GUILESS_MAIN(GuardedProbe)
#include "guarded_probe.moc"
